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

// What a popup could not open for is refused before the daemon answers: the user sees why and
// the status says it, where an answer of success would leave nothing on screen and the reason
// in the daemon's log alone.
TEST_F(QuorlectlWithDaemon, CommandsAreAcceptedSilentlyOrRefusedWithTheReason) {
    quorle_testing::write_file(dir_ / "readable.sh", "#!/bin/sh\n", 0644);
    quorle_testing::write_file(dir_ / "menu.sh", "#!/bin/sh\n", 0755);
    const std::string missing = (dir_ / "missing.sh").string();
    const std::string readable = (dir_ / "readable.sh").string();
    const std::string no_such_file = "No such file or directory (os error 2)";
    const std::string denied = "Permission denied (os error 13)";
    const struct {
        std::vector<std::string> args;
        std::string err;  // empty: accepted, status 0
    } cases[] = {
        {{"show"}, ""},
        {{"show", "-m", "run"}, ""},
        {{"show", "-m", "script", "-s", "/bin/true"}, ""},
        {{"show", "-m", "script", "-s", (dir_ / "menu.sh").string()}, ""},
        {{"show", "-m", "script", "-s", "true"}, ""},  // on the daemon's PATH
        {{"hide"}, ""},
        {{"toggle"}, ""},
        {{"toggle", "-m", "run"}, ""},
        {{"show", "-m", "nosuchmode"}, "Error: Unknown mode: nosuchmode\n"},
        {{"toggle", "-m", "nosuchmode"}, "Error: Unknown mode: nosuchmode\n"},
        {{"show", "-m", "Run"}, "Error: Unknown mode: Run\n"},
        {{"show", "-m", "script"}, "Error: Script mode requires --source argument\n"},
        {{"toggle", "-m", "script"}, "Error: Script mode requires --source argument\n"},
        {{"show", "-m", "script", "-s", missing},
         "Error: Failed to start script: \"" + missing + "\": " + no_such_file + "\n"},
        {{"show", "-m", "script", "-s", readable},
         "Error: Failed to start script: \"" + readable + "\": " + denied + "\n"},
        {{"show", "-m", "script", "-s", dir_.path().string()},
         "Error: Failed to start script: \"" + dir_.path().string() + "\": " + denied + "\n"},
        {{"show", "-m", "script", "-s", "quorle-no-such-script"},
         "Error: Failed to start script: \"quorle-no-such-script\": " + no_such_file + "\n"},
    };
    for (const auto& c : cases) {
        std::string named;
        for (const auto& a : c.args) named += " " + a;
        SCOPED_TRACE(named);
        const auto r = ctl(c.args);
        EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // The daemon is still serving after them all.
    EXPECT_EQ(ctl({"status"}).out, "{\n  \"running\": true\n}\n");
}

}  // namespace
