// The quorle program as a user starts it: help, usage errors, the early script-mode check and
// the log line format, with no display needed.
#include <gtest/gtest.h>

#include <quorle_testing/process.hpp>

#include "quorle_testing/files.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::ProcessOptions;
using quorle_testing::ProcessResult;

// Runs the built program with args after its path, env added to its environment and unset removed
// from it. DISPLAY is always among those removed, so no test can open a window on the desktop it
// runs from.
ProcessResult run_quorle(const std::vector<std::string>& args,
                         std::map<std::string, std::string> env = {},
                         std::vector<std::string> unset = {}) {
    std::vector<std::string> argv{quorle::testing::quorle_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    unset.push_back("DISPLAY");
    auto result = quorle_testing::run_process(
        ProcessOptions{.argv = argv, .env = std::move(env), .unset_env = std::move(unset)}, 30s);
    EXPECT_TRUE(result.has_value());
    // A run that could not be completed is recorded as a failure above. The empty result then lets
    // the caller go on to its own checks instead of throwing on value().
    return result.value_or(ProcessResult{});
}

TEST(QuorleProgram, HelpListsTheOptionsAndExitsZero) {
    const auto r = run_quorle({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const auto* text :
         {"--mode", "Mode to launch in", "--prompt", "Custom prompt text", "--source",
          "Script source for script mode", "--daemon", "Run as daemon (listen for IPC commands)"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

TEST(QuorleProgram, PrintConfigPrintsTheExampleFileAndExitsZero) {
    const std::string example = quorle_testing::read_file(QUORLE_EXAMPLE_CONFIG);
    // Without this an example file that could not be read might be compared as an empty text.
    ASSERT_FALSE(example.empty());
    // Other options change nothing: the text is all it prints.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--print-config"}, {"--print-config", "--mode", "run", "--config", "/nonexistent"}}) {
        // The debug filter would bring out log lines if any were written, and the nonexistent
        // --config would be an error if it were loaded. The empty standard error shows that
        // printing comes before both.
        const auto r = run_quorle(args, {{"QUORLE_LOG", "debug"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, example);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(run_quorle({"--help"}).out.find("--print-config"), std::string::npos);
    // A write that fails is an error, not a silent half file.
    const auto full = quorle_testing::run_process(
        ProcessOptions{.argv = {"/bin/sh", "-c", R"(exec "$0" --print-config >/dev/full)",
                                quorle::testing::quorle_program()}},
        30s);
    // The shell receives the program's path as $0, so the path needs no quoting inside the script.
    // With exec the program replaces the shell and the status seen is its own. Writes to /dev/full
    // fail as on a full disk.
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->exit_code, 1);
    EXPECT_NE(full->err.find("Error: Failed to write standard output"), std::string::npos)
        << full->err;
}

TEST(QuorleProgram, UsageErrorsExitTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--bogus"}, {"-m"}}) {
        const auto r = run_quorle(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(QuorleProgram, ScriptModeWithoutSourceFailsBeforeTouchingTheDisplay) {
    // NO_COLOR keeps escape sequences out of the log line, which is searched for as plain text.
    const auto r = run_quorle({"-m", "script"}, {{"NO_COLOR", "1"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: Script mode requires --source argument\n");
    EXPECT_NE(r.out.find(" INFO quorle: Starting quorle in script mode"), std::string::npos)
        << r.out;
}

TEST(QuorleProgram, StartUpLineFollowsTheFilterAndColourRules) {
    // unset removes variables the test run may have inherited, which would otherwise decide the
    // case.
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        bool shown;
        bool coloured;
    };
    // An empty NO_COLOR counts as not set. A filter that cannot be read falls back to showing the
    // line. One that names only quorle::modes does not cover the quorle line, and in
    // "warn,quorle=info" the entry for quorle outranks the general level.
    const std::vector<Case> cases = {
        {{}, {"QUORLE_LOG", "NO_COLOR"}, true, true},
        {{{"NO_COLOR", ""}}, {"QUORLE_LOG"}, true, true},
        {{{"NO_COLOR", "1"}}, {"QUORLE_LOG"}, true, false},
        {{{"NO_COLOR", "1"}, {"QUORLE_LOG", "warn"}}, {}, false, false},
        {{{"NO_COLOR", "1"}, {"QUORLE_LOG", "no such level!"}}, {}, true, false},
        {{{"NO_COLOR", "1"}, {"QUORLE_LOG", "quorle::modes=debug"}}, {}, false, false},
        {{{"NO_COLOR", "1"}, {"QUORLE_LOG", "warn,quorle=info"}}, {}, true, false},
    };
    for (const auto& c : cases) {
        const auto r = run_quorle({"-m", "script"}, c.env, c.unset);
        EXPECT_EQ(r.exit_code, 1);
        const bool shown = r.out.find("Starting quorle in script mode") != std::string::npos;
        EXPECT_EQ(shown, c.shown) << r.out;
        // Colour can be judged only on a line that was written. "\x1b[" begins a terminal escape
        // sequence.
        if (shown) {
            EXPECT_EQ(r.out.find("\x1b[") != std::string::npos, c.coloured) << r.out;
        }
    }
}

// List mode is a filter in a pipeline: its standard error stays quiet unless something goes
// wrong or the user asks for more. Without a display it fails, after the start-up line would
// have been written.
TEST(QuorleProgram, ListModeLogsWarningsOnlyUnlessTheFilterIsSet) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool shown;
    };
    // An unreadable filter falls back to each mode's own default, so list mode stays quiet where
    // script mode, tested above, shows the line. The run case shows that the quiet default is not
    // shared by other modes.
    const std::vector<Case> cases = {
        {{"-m", "dmenu"}, {}, false},
        {{"-m", "dmenu"}, {{"QUORLE_LOG", "no such level!"}}, false},
        {{"-m", "dmenu"}, {{"QUORLE_LOG", "info"}}, true},
        {{"-m", "dmenu"}, {{"QUORLE_LOG", "quorle=debug"}}, true},
        {{"-m", "run"}, {}, true},
    };
    for (const auto& c : cases) {
        auto env = c.env;
        env["NO_COLOR"] = "1";
        std::vector<std::string> unset;
        if (!c.env.contains("QUORLE_LOG")) unset.push_back("QUORLE_LOG");
        const auto r = run_quorle(c.args, env, unset);
        EXPECT_EQ(r.exit_code, 1) << c.args[1];
        // args[1] is the mode. List mode logs to standard error because its standard output
        // carries the choice; run mode logs to standard output.
        const std::string& log = c.args[1] == "dmenu" ? r.err : r.out;
        EXPECT_EQ(log.find(" INFO quorle: Starting quorle in " + c.args[1] + " mode") !=
                      std::string::npos,
                  c.shown)
            << c.args[1] << " / " << (c.env.empty() ? "(unset)" : c.env.begin()->second) << "\n"
            << log;
        // The failure itself is reported all the same.
        EXPECT_TRUE(r.err.find("Error: ") != std::string::npos) << r.err;
        if (c.args[1] == "dmenu") {
            // Even a failed run must print nothing here, or the next program in the pipeline would
            // take it for a choice.
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
}

TEST(QuorleProgram, UnexpectedArgumentsAreListedInTheOrderGiven) {
    const auto r = run_quorle({"--frob", "-z", "10"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(
        r.err.starts_with("error: The following arguments were not expected: --frob -z 10\n"))
        << r.err;
}

// Checked before anything else is done: no display is needed to see it.
TEST(QuorleProgram, AMissingNamedConfigurationFileExitsOne) {
    // Also serves as the runtime directory, so the socket looked for at the end could only come
    // from these runs.
    const quorle_testing::TempDir dir;
    const std::string missing = (dir / "none.ini").string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-m", "run", "--config", missing}, {"-c", missing, "--daemon"}}) {
        const auto r = run_quorle(args, {{"XDG_RUNTIME_DIR", dir.path().string()}});
        EXPECT_EQ(r.exit_code, 1) << args[2];
        EXPECT_EQ(r.err, "Error: Configuration file not found: \"" + missing +
                             "\"\n\nCaused by:\n    No such file or directory (os error 2)\n");
    }
    // The second command line asks for a daemon: it must fail before it creates its socket.
    EXPECT_FALSE(std::filesystem::exists(dir / "quorle.sock"));
}

TEST(QuorleProgram, UnknownModeFailsWithExitOne) {
    // The mode's name passes the command line parser, so this is a failure with status 1 and not a
    // usage error with status 2.
    const auto r = run_quorle({"-m", "bogus"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
}

}  // namespace
