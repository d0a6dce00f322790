// Entries, actions and the mode factory.
#include "modes/mode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include <quorle_testing/files.hpp>
#include <quorle_testing/wait.hpp>

#include "support.hpp"

namespace quorle::modes {
namespace {

using quorle::testing::TempDir;
using quorle_testing::read_file;

// Waits for a file a launched program writes; the launcher never waits for its children.
bool wait_for_file(const std::filesystem::path& path) {
    return quorle_testing::wait_until([&] { return std::filesystem::exists(path); },
                                      std::chrono::seconds(10));
}

TEST(CreateMode, KnowsItsModesExactly) {
    for (const std::string name : {"run", "drun", "window"}) {
        auto mode = create_mode(name);
        ASSERT_TRUE(mode) << name;
        EXPECT_EQ((*mode)->name(), name);
        EXPECT_TRUE((*mode)->entries().empty());
    }
    for (const std::string name : {"script", "Run", "", "bogus", "run "}) {
        auto mode = create_mode(name);
        ASSERT_FALSE(mode) << name;
        EXPECT_EQ(mode.error().message(), "Unknown mode: " + name);
    }
}

TEST(Item, JsonFormWritesAbsentFieldsAsNull) {
    const Item bare{.id = "a", .name = "A", .description = {}, .icon = {}, .data = nullptr};
    EXPECT_EQ(bare.to_json().dump(),
              R"({"data":null,"description":null,"icon":null,"id":"a","name":"A"})");
    const Item full{
        .id = "1", .name = "n", .description = "d", .icon = "i", .data = {{"k", {1, 2}}}};
    EXPECT_EQ(full.to_json().dump(),
              R"({"data":{"k":[1,2]},"description":"d","icon":"i","id":"1","name":"n"})");
}

TEST(ActionExecute, LaunchRunsTheShellWithoutWaiting) {
    TempDir dir;
    const auto release = dir / "release";
    const auto marker = dir / "marker";
    // The command cannot finish before the test releases it, so execute returning at all shows
    // that it does not wait for the child.
    const Action action{Action::Launch{
        "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done; echo done > '" +
        marker.string() + ".tmp'; mv '" + marker.string() + ".tmp' '" + marker.string() + "'"}};
    ASSERT_TRUE(action.execute());
    EXPECT_FALSE(std::filesystem::exists(marker));
    quorle::testing::write_file(release, "");
    ASSERT_TRUE(wait_for_file(marker));
    EXPECT_EQ(read_file(marker), "done\n");
}

TEST(ActionExecute, FailingOrUnparsableCommandsStillSucceed) {
    EXPECT_TRUE((Action{Action::Launch{"exit 3"}}.execute()));
    EXPECT_TRUE((Action{Action::Launch{"if then fi ((("}}.execute()));
}

TEST(ActionExecute, ChildGetsCleanSignalsAndOnlyTheStandardStreams) {
    TempDir dir;
    const auto marker = dir / "state";
    // We ignore SIGPIPE and hold an inheritable descriptor; neither may reach the child.
    std::signal(SIGPIPE, SIG_IGN);
    const int stray = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(stray, 3);
    const std::string tmp = marker.string() + ".tmp";
    // The masks are read by a program the shell starts, from its own status: the shell's own
    // mask changes for a moment while it forks, the one its programs start with does not.
    const Action action{Action::Launch{
        "{ sh -c \"exec grep -E '^Sig(Ign|Blk)' /proc/self/status\"; ls /proc/$$/fd; } > '" + tmp +
        "'; mv '" + tmp + "' '" + marker.string() + "'"}};
    ASSERT_TRUE(action.execute());
    close(stray);
    ASSERT_TRUE(wait_for_file(marker));
    const std::string state = read_file(marker);
    // The masks are hexadecimal with signal N at bit N-1.
    const auto mask = [&](const std::string& field) {
        const auto at = state.find(field + ":\t");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(state.substr(at + field.size() + 2), nullptr, 16);
    };
    EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << state;
    EXPECT_EQ(mask("SigBlk"), 0u) << state;
    // The stray descriptor is not among the shell's.
    EXPECT_EQ(state.find("\n" + std::to_string(stray) + "\n"), std::string::npos) << state;
}

TEST(ActionExecute, TheProgramGetsASessionOfItsOwn) {
    TempDir dir;
    const auto marker = dir / "stat";
    const std::string tmp = marker.string() + ".tmp";
    // The shell's own status line: "PID (COMM) STATE PPID PGRP SESSION ...".
    const Action action{Action::Launch{"cat /proc/$$/stat > '" + tmp + "'; mv '" + tmp + "' '" +
                                       marker.string() + "'"}};
    ASSERT_TRUE(action.execute());
    ASSERT_TRUE(wait_for_file(marker));
    const std::string stat = read_file(marker);
    const auto after_comm = stat.rfind(')');
    ASSERT_NE(after_comm, std::string::npos) << stat;
    std::istringstream fields(stat.substr(after_comm + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    ASSERT_TRUE(fields >> state >> parent >> group >> session) << stat;
    const pid_t shell = std::stoi(stat);
    EXPECT_EQ(session, shell) << stat;
    EXPECT_EQ(group, shell) << stat;
    EXPECT_NE(session, getsid(0)) << stat;
}

TEST(ActionExecute, NoneSwitchAndCustomRunNothing) {
    EXPECT_TRUE((Action{Action::None{}}.execute()));
    EXPECT_TRUE((Action{Action::SwitchMode{"run"}}.execute()));
    EXPECT_TRUE((Action{Action::Custom{{{"id", "x"}}}}.execute()));
}

}  // namespace
}  // namespace quorle::modes
