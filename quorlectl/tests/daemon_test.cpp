// quorlectl against the real launcher daemon, in a private runtime directory and without a
// display: the popups the daemon starts for show and toggle fail at once, which is harmless
// here; what counts is what quorlectl prints and its exit status.
#include <gtest/gtest.h>

#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>

#include "quorle_testing/files.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::ProcessOptions;
using quorle_testing::ProcessResult;
using quorle_testing::TempDir;

class QuorlectlWithDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        auto daemon = quorle_testing::Process::spawn(ProcessOptions{
            .argv = {(quorle::testing::build_dir() / "bin/quorle").string(), "--daemon"},
            .env = env(),
            .unset_env = {"DISPLAY"}});
        ASSERT_TRUE(daemon.has_value()) << daemon.error();
        daemon_.emplace(std::move(*daemon));
        ASSERT_TRUE(quorle_testing::wait_until(
            [&] { return std::filesystem::exists(socket_) || !daemon_->running(); }, 30s));
        ASSERT_TRUE(daemon_->running()) << daemon_->err_so_far();
    }

    std::map<std::string, std::string> env() const {
        // No quorle on PATH: a fallback start would fail loudly instead of passing unseen.
        return {{"XDG_RUNTIME_DIR", dir_.path().string()}, {"PATH", "/usr/bin:/bin"}};
    }

    ProcessResult ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(quorle::testing::build_dir() / "bin/quorlectl").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = quorle_testing::run_process(
            ProcessOptions{.argv = argv, .env = env(), .unset_env = {"DISPLAY"}}, 60s);
        EXPECT_TRUE(r.has_value());
        return r.value_or(ProcessResult{});
    }

    TempDir dir_;
    std::filesystem::path socket_ = dir_ / "quorle.sock";
    std::optional<quorle_testing::Process> daemon_;
};

TEST_F(QuorlectlWithDaemon, StatusPrintsThatTheDaemonRuns) {
    const auto r = ctl({"status"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"running\": true\n}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(QuorlectlWithDaemon, CommandsAreAcceptedSilently) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"show"},
                                               {"show", "-m", "run"},
                                               {"show", "-m", "script", "-s", "/bin/true"},
                                               {"hide"},
                                               {"toggle"},
                                               {"toggle", "-m", "run"}}) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[2] : args[0]);
        const auto r = ctl(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    // The daemon is still serving after them all.
    EXPECT_EQ(ctl({"status"}).out, "{\n  \"running\": true\n}\n");
}

}  // namespace
