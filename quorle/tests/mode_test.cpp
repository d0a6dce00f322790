// Entries, actions and the mode factory.
#include "modes/mode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include <quorle_testing/files.hpp>
#include <quorle_testing/log_capture.hpp>
#include <quorle_testing/wait.hpp>

#include "logging.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

using quorle_testing::read_file;
using quorle_testing::TempDir;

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

// The daemon's check of a show before it answers: what making the mode would say, without
// making it. (Script sources are checked against loads in script_test.)
TEST(CheckMode, RefusesWhatMakingTheModeWouldRefuseWithItsWords) {
    const struct {
        std::string name;
        std::optional<std::string> source;
        std::optional<std::string> error;
    } cases[] = {
        {"run", std::nullopt, std::nullopt},
        {"drun", std::nullopt, std::nullopt},
        {"window", std::nullopt, std::nullopt},
        {"dmenu", std::nullopt, std::nullopt},
        {"run", "/ignored", std::nullopt},
        {"script", "/bin/sh", std::nullopt},
        {"script", std::nullopt, "Script mode requires --source argument"},
        {"nosuchmode", std::nullopt, "Unknown mode: nosuchmode"},
        {"Run", std::nullopt, "Unknown mode: Run"},
        {"", "/bin/sh", "Unknown mode: "},
    };
    for (const auto& c : cases) {
        const auto checked = check_mode(c.name, c.source);
        const auto made = create_mode_with_source(c.name, c.source);
        EXPECT_EQ(checked.has_value(), made.has_value()) << c.name;
        if (!c.error) {
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().one_line();
            continue;
        }
        ASSERT_FALSE(checked.has_value()) << c.name;
        EXPECT_EQ(checked.error().one_line(), *c.error);
        EXPECT_EQ(made.error().one_line(), *c.error);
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
    quorle_testing::write_file(release, "");
    ASSERT_TRUE(wait_for_file(marker));
    EXPECT_EQ(read_file(marker), "done\n");
}

TEST(ActionExecute, FailingOrUnparsableCommandsStillSucceed) {
    EXPECT_TRUE((Action{Action::Launch{"exit 3"}}.execute()));
    EXPECT_TRUE((Action{Action::Launch{"if then fi ((("}}.execute()));
}

// A desktop file can hold a command line longer than the system takes for one argument (128
// KiB): starting the shell fails, and the error says for which entry. The log line announcing
// the launch quotes the command line by its start.
TEST(ActionExecute, ALaunchThatCannotStartNamesTheEntryAndLogsTheCommandByItsStart) {
    const std::string huge = "true " + std::string(200 * 1024, 'x');
    const std::string start = "\"true " + std::string(base::excerpt_bytes - 5, 'x') + "\"... (" +
                              std::to_string(huge.size()) + " bytes)";
    struct Case {
        Action::Launch launch;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{huge, "Huge App"}, "Failed to launch \"Huge App\""},
        {{huge, std::string(1000, 'n')},
         "Failed to launch \"" + std::string(base::excerpt_bytes, 'n') + "\"... (1000 bytes)"},
        // Without a name, the command line stands for it.
        {{huge}, "Failed to launch " + start},
    };
    for (const auto& c : cases) {
        const quorle_testing::LoggerCapture log(logging::logger("quorle::modes"));
        const auto done = Action{c.launch}.execute();
        ASSERT_FALSE(done) << c.message;
        EXPECT_EQ(done.error().message(), c.message);
        EXPECT_EQ(done.error().causes(),
                  std::vector<std::string>{"Argument list too long (os error 7)"});
        EXPECT_EQ(log.starting_with("Launching: "),
                  std::vector<std::string>{"Launching: " + start});
    }
    // A command line of ordinary length is logged whole.
    const quorle_testing::LoggerCapture log(logging::logger("quorle::modes"));
    ASSERT_TRUE((Action{Action::Launch{"exit 0", "Nothing"}}.execute()));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Launching: \"exit 0\""));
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
