// quorlectl as users and scripts start it: the command line, the request it sends, what it
// makes of each kind of reply, the start of the launcher when no daemon listens, and the
// sockets it must not use. Servers are real Unix sockets in a private runtime directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>

#include "fake_server.hpp"
#include "quorle_testing/files.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::ProcessOptions;
using quorle_testing::ProcessResult;
using quorle_testing::TempDir;
using quorlectl_test::FakeServer;

// Runs the built quorlectl as a child process and checks its exit status, its two output streams
// and the bytes it sent. A test makes a Sandbox, puts a server, a stale socket or nothing at the
// socket path, and starts the program through run_ctl with the sandbox's environment. Whatever
// listens must be in place before run_ctl, because quorlectl connects once. What a server
// received, or what the fake launcher wrote to its file, is then compared with the expected text.
std::string quorlectl_path() {
    return (quorle::testing::build_dir() / "bin/quorlectl").string();
}

// A private runtime directory (where the socket goes) and a bin directory for PATH.
struct Sandbox {
    // Must stay the first member: the paths below are built from it in declaration order.
    TempDir dir;
    std::filesystem::path runtime = dir / "runtime";
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path socket = runtime / "quorle.sock";

    // Binding a socket does not create its directory, so both directories have to exist before a
    // test puts anything in them.
    Sandbox() {
        std::filesystem::create_directories(runtime);
        std::filesystem::create_directories(bin);
    }

    // The sandbox's bin directory comes first, so its `quorle` is found before an installed one,
    // while the system directories still supply the tools that the fake launcher script calls.
    std::map<std::string, std::string> env() const {
        return {{"XDG_RUNTIME_DIR", runtime.string()}, {"PATH", bin.string() + ":/usr/bin:/bin"}};
    }

    // A `quorle` on PATH that writes its arguments, one a line, to `launched` (complete when
    // the file appears).
    std::filesystem::path launched = dir / "launched";
    // The script writes a temporary file and then renames it within the same directory, which is
    // why a test that sees `launched` can read it at once. The shell's printf repeats its format
    // for each argument, so `--mode drun` becomes two lines.
    void install_fake_launcher() const {
        quorle_testing::write_file(bin / "quorle",
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + launched.string() +
                                       ".tmp'\nmv '" + launched.string() + ".tmp' '" +
                                       launched.string() + "'\n",
                                   0755);
    }
};

// Runs quorlectl with `args`. `prefix` is a command that starts it in turn, such as setpriv or a
// shell; it is inserted second and so ends up in front of the program's path. DISPLAY is removed
// from the child's environment.
ProcessResult run_ctl(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                      std::vector<std::string> prefix = {}, std::filesystem::path cwd = {}) {
    args.insert(args.begin(), quorlectl_path());
    args.insert(args.begin(), prefix.begin(), prefix.end());
    auto result = quorle_testing::run_process(
        ProcessOptions{
            .argv = args, .env = std::move(env), .unset_env = {"DISPLAY"}, .cwd = std::move(cwd)},
        60s);
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value.
    // When the run failed, the caller gets a default result to go on with.
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result.value_or(ProcessResult{}).timed_out);
    return result.value_or(ProcessResult{});
}

// Joins the arguments with spaces, only to label a case in the failure output; arguments that
// contain spaces are not quoted.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

// --- Command line ---

TEST(QuorlectlCommandLine, HelpAndUsageErrorsEndWithTheirStatus) {
    // `mentions` holds pieces of text that must all occur, in no particular order, so the layout
    // of the help can change without breaking the test.
    struct Case {
        std::vector<std::string> args;
        int status;
        bool help_on_stdout;  // else the text is on standard error and standard output is empty
        std::vector<std::string> mentions;
    };
    const std::vector<std::string> program = {
        "Control quorle",      "show",   "Show the launcher",   "hide",
        "Hide the launcher",   "toggle", "Toggle the launcher", "status",
        "Get launcher status", "help"};
    const std::vector<std::string> show = {"quorlectl show",
                                           "Show the launcher",
                                           "-m",
                                           "--mode",
                                           "MODE",
                                           "drun",
                                           "Mode to show",
                                           "-s",
                                           "--source",
                                           "SOURCE",
                                           "Script source for script mode",
                                           "--help"};
    // Help that was asked for goes to standard output with status 0. A call without a subcommand
    // shows the same program help, but on standard error with status 2, like the usage errors. In
    // the last case the byte 0xFF can never occur in UTF-8, so the value is refused before it
    // could reach a JSON string.
    const std::vector<Case> cases = {
        {{}, 2, false, program},
        {{"--help"}, 0, true, program},
        {{"-h"}, 0, true, program},
        {{"help"}, 0, true, program},
        {{"show", "--help"}, 0, true, show},
        {{"help", "show"}, 0, true, show},
        {{"toggle", "-h"}, 0, true, {"quorlectl toggle", "--mode", "MODE", "Mode to toggle"}},
        {{"status", "--help"}, 0, true, {"quorlectl status", "Get launcher status"}},
        {{"bogus"}, 2, false, {"error: ", "bogus"}},
        {{"--mode", "run"}, 2, false, {"error: "}},
        {{"show", "--bogus"}, 2, false, {"error: ", "--bogus"}},
        {{"show", "-m"}, 2, false, {"error: ", "--mode"}},
        {{"toggle", "--source", "x"}, 2, false, {"error: ", "--source"}},
        {{"hide", "extra"}, 2, false, {"error: ", "extra"}},
        // Listed as written.
        {{"show", "a", "b", "c"},
         2,
         false,
         {"error: The following arguments were not expected: a b c\n", "quorlectl show"}},
        {{"toggle", "one", "-m", "run", "two"},
         2,
         false,
         {"error: The following arguments were not expected: one two\n"}},
        {{"status", "x"}, 2, false, {"error: The following argument was not expected: x\n"}},
        {{"show", "hide"}, 2, false, {"error: "}},
        {{"help", "bogus"}, 2, false, {"error: ", "bogus"}},
        {{"show", "-m", "\xff"}, 2, false, {"error: ", "UTF-8"}},
    };
    Sandbox sandbox;
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const auto r = run_ctl(c.args, sandbox.env());
        EXPECT_EQ(r.exit_code, c.status);
        const std::string& text = c.help_on_stdout ? r.out : r.err;
        // The other stream must stay empty, so that a script reading standard output never gets an
        // error text as data.
        EXPECT_TRUE((c.help_on_stdout ? r.err : r.out).empty());
        for (const auto& m : c.mentions)
            EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
    }
    // No server was asked anything on the way.
    EXPECT_FALSE(std::filesystem::exists(sandbox.socket));
}

TEST(QuorlectlCommandLine, HelpSubcommandPrintsWhatTheOptionPrints) {
    Sandbox sandbox;
    for (const std::string name : {"show", "hide", "toggle", "status"}) {
        EXPECT_EQ(run_ctl({"help", name}, sandbox.env()).out,
                  run_ctl({name, "--help"}, sandbox.env()).out)
            << name;
    }
    // The same holds without a subcommand name: `help` alone and `--help` print the same program
    // help.
    EXPECT_EQ(run_ctl({"help"}, sandbox.env()).out, run_ctl({"--help"}, sandbox.env()).out);
}

// --- Requests ---

TEST(QuorlectlRequest, EachSubcommandSendsItsLine) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The expected lines are compared byte for byte, so they fix the order of members (`args`
    // before `command`), the default mode `drun` and the null source. Options may come in either
    // order and in the `--mode=script` form. Neither an unknown mode nor a source outside script
    // mode is refused on this side; judging them is left to the daemon. Quotes and backslashes are
    // escaped, while other UTF-8 text goes out as it is.
    const std::vector<Case> cases = {
        {{"show"}, R"({"args":{"mode":"drun","source":null},"command":"show"})"},
        {{"show", "-m", "run"}, R"({"args":{"mode":"run","source":null},"command":"show"})"},
        {{"show", "--mode=script", "--source", "/opt/my script.sh"},
         R"({"args":{"mode":"script","source":"/opt/my script.sh"},"command":"show"})"},
        {{"show", "-s", "gen", "--mode", "script"},
         R"({"args":{"mode":"script","source":"gen"},"command":"show"})"},
        {{"show", "-s", "x"}, R"({"args":{"mode":"drun","source":"x"},"command":"show"})"},
        {{"show", "-m", "w\xc3\xa9\"\\"},
         "{\"args\":{\"mode\":\"w\xc3\xa9\\\"\\\\\",\"source\":null},\"command\":\"show\"}"},
        {{"hide"}, R"({"command":"hide"})"},
        {{"toggle"}, R"({"args":{"mode":"drun"},"command":"toggle"})"},
        {{"toggle", "--mode", "window"}, R"({"args":{"mode":"window"},"command":"toggle"})"},
        {{"toggle", "-m", "no such mode"},
         R"({"args":{"mode":"no such mode"},"command":"toggle"})"},
        {{"status"}, R"({"command":"status"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Sandbox sandbox;
        // A FakeServer answers a single connection, so each case needs its own. It already listens
        // when the constructor returns, hence the client cannot come too early.
        FakeServer server(sandbox.socket, "{\"success\":true}\n");
        const auto r = run_ctl(c.args, sandbox.env());
        // received() waits for the server's thread to finish, so the request is complete when it
        // is compared. The newline that ends the request is part of what is checked.
        EXPECT_EQ(server.received(), c.line + "\n");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(QuorlectlRequest, EmptyRuntimeDirectoryMeansTheWorkingDirectory) {
    Sandbox sandbox;
    FakeServer server(sandbox.runtime / "quorle.sock", "{\"success\":true}\n");
    auto env = sandbox.env();
    // Set but empty, which is not the same as unset: the socket path then becomes the relative
    // `quorle.sock`.
    env["XDG_RUNTIME_DIR"] = "";
    // The runtime directory, where the server listens, is the child's working directory here, so
    // the relative path leads to that same socket.
    const auto r = run_ctl({"hide"}, env, {}, sandbox.runtime);
    EXPECT_EQ(server.received(), "{\"command\":\"hide\"}\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The daemon runs a script from its own working directory: a source named by a relative path
// goes out absolute, made so against the directory quorlectl runs in.
TEST(QuorlectlRequest, ARelativeSourceGoesOutAbsolute) {
    // A case without `under_cwd` expects the source to go out exactly as typed.
    struct Case {
        std::string source;
        std::optional<std::string> under_cwd;  // sent as the working directory joined with this
    };
    // Only a relative path that contains a slash is changed. `.` parts and doubled slashes are
    // dropped, so `.//./menu.sh` ends in `menu.sh`, but `..` is kept, since removing it could name
    // another file when a directory is a symbolic link. A bare `menu.sh` stays a name to be looked
    // up.
    const std::vector<Case> cases = {
        {"./menu.sh", "menu.sh"},           {"dir/menu.sh", "dir/menu.sh"},
        {"../up/menu.sh", "../up/menu.sh"}, {".//./menu.sh", "menu.sh"},
        {"menu.sh", std::nullopt},          {"/abs/menu.sh", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Sandbox sandbox;
        const auto cwd = sandbox.dir / "work";
        std::filesystem::create_directories(cwd);
        // The system reports a process's working directory with symbolic links resolved, so the
        // expected path has to be resolved as well, in case the temporary directory lies behind a
        // link.
        const std::string sent =
            c.under_cwd ? (std::filesystem::canonical(cwd) / *c.under_cwd).string() : c.source;
        FakeServer server(sandbox.socket, "{\"success\":true}\n");
        const auto r = run_ctl({"show", "-m", "script", "-s", c.source}, sandbox.env(), {}, cwd);
        // The path is pasted into the JSON unescaped, which works as long as no case contains a
        // quote or a backslash.
        EXPECT_EQ(server.received(), R"({"args":{"mode":"script","source":")" + sent +
                                         R"("},"command":"show"})"
                                         "\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// --- Replies ---

TEST(QuorlectlReply, OutputAndStatusFollowTheReply) {
    // `out` and `err` are the complete streams, compared exactly, not pieces to search for.
    struct Case {
        std::string name;
        std::string reply;  // sent as is, then the server closes
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"plain success", "{\"success\":true}\n", 0, "", ""},
        {"status data", "{\"success\":true,\"data\":{\"running\":true}}\n", 0,
         "{\n  \"running\": true\n}\n", ""},
        {"nested data", "{\"success\":true,\"data\":[1,{\"b\":\"\xc3\xa9\",\"a\":[],\"c\":{}}]}\n",
         0, "[\n  1,\n  {\n    \"a\": [],\n    \"b\": \"\xc3\xa9\",\n    \"c\": {}\n  }\n]\n", ""},
        {"null data", "{\"data\":null}\n", 0, "null\n", ""},
        {"failure reply", "{\"success\":false,\"error\":\"Unknown command: Show\"}\n", 1, "",
         "Error: Unknown command: Show\n"},
        {"error wins over data", "{\"success\":true,\"data\":1,\"error\":\"boom\"}\n", 1, "",
         "Error: boom\n"},
        {"error that is not text", "{\"error\":5,\"data\":\"x\"}\n", 0, "\"x\"\n", ""},
        {"success false, no error", "{\"success\":false}\n", 0, "", ""},
        {"array", "[1,2]\n", 0, "", ""},
        {"string", "\"error\"\n", 0, "", ""},
        {"number", "42\n", 0, "", ""},
        {"no newline before close", "{\"data\":true}", 0, "true\n", ""},
        {"only the first line counts", "{\"success\":true}\n{\"error\":\"x\"}\n", 0, "", ""},
        {"carriage return", "{\"data\":2}\r\n", 0, "2\n", ""},
        {"closed without reply", "", 1, "",
         "Error: EOF while parsing a value at line 1 column 0\n"},
        {"empty line", "\n", 1, "", "Error: EOF while parsing a value at line 2 column 0\n"},
        {"cut inside an object", "{\"success\":true", 1, "",
         "Error: EOF while parsing an object at line 1 column 15\n"},
        {"cut inside a list", "[1,", 1, "",
         "Error: EOF while parsing a value at line 1 column 3\n"},
        {"not JSON", "nope\n", 1, "", "Error: expected ident at line 1 column 2\n"},
        {"a member given twice", "{\"data\":1,\"data\":2}\n", 1, "",
         "Error: duplicate field `data` at line 1 column 16\n"},
        {"two values", "{} {}\n", 1, "", "Error: trailing characters at line 1 column 4\n"},
        {"not UTF-8", "{\"data\":\"\xff\"}\n", 1, "",
         "Error: stream did not contain valid UTF-8\n"},
        {"too deep", std::string(200, '[') + std::string(200, ']') + "\n", 1, "",
         "Error: recursion limit exceeded at line 1 column 129\n"},
        {"over-long line", std::string(16 * 1024 * 1024 + 1, ' '), 1, "",
         "Error: the reply is longer than 16777216 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        FakeServer server(sandbox.socket, c.reply);
        const auto r = run_ctl({"status"}, sandbox.env());
        // The request is the same whatever the reply turns out to be. With the over-long reply the
        // client stops reading early; the server's send then fails and its thread still ends, so
        // this call returns.
        EXPECT_EQ(server.received(), "{\"command\":\"status\"}\n");
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// --- No daemon ---

TEST(QuorlectlFallback, ShowAndToggleStartTheLauncherWhenNoDaemonListens) {
    // `launched` is the launcher's expected argument list, one argument a line.
    struct Case {
        bool stale;  // a socket file with nobody listening, else no file at all
        std::vector<std::string> args;
        std::string launched;
    };
    // A missing file makes connect fail with ENOENT and a stale one with ECONNREFUSED; both must
    // lead to the launcher. `--source` is passed only when a source was given, and the value `a b`
    // must arrive as one argument, which shows that no shell splits it.
    const std::vector<Case> cases = {
        {false, {"show"}, "--mode\ndrun\n"},
        {false,
         {"show", "-m", "script", "-s", "/path/to/script"},
         "--mode\nscript\n--source\n/path/to/script\n"},
        {false, {"toggle"}, "--mode\ndrun\n"},
        {true, {"show", "-m", "run"}, "--mode\nrun\n"},
        {true, {"show", "--source=a b", "--mode=script"}, "--mode\nscript\n--source\na b\n"},
        {true, {"toggle", "-m", "window"}, "--mode\nwindow\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args) + (c.stale ? " (stale socket)" : " (no socket)"));
        Sandbox sandbox;
        sandbox.install_fake_launcher();
        if (c.stale) quorlectl_test::make_stale_socket(sandbox.socket);
        const auto r = run_ctl(c.args, sandbox.env());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // The launcher is a separate process and may write its file after quorlectl has exited, so
        // the test waits for the file. It is an ASSERT because there is nothing to read below if
        // the file never comes.
        ASSERT_TRUE(quorle_testing::wait_until(
            [&] { return std::filesystem::exists(sandbox.launched); }, 30s));
        EXPECT_EQ(quorle_testing::read_file(sandbox.launched), c.launched);
    }
}

// Started here, the launcher would find a relative source too; it gets the same absolute one
// the daemon would.
TEST(QuorlectlFallback, TheLauncherGetsARelativeSourceAbsolute) {
    Sandbox sandbox;
    sandbox.install_fake_launcher();
    const auto cwd = sandbox.dir / "work";
    std::filesystem::create_directories(cwd);
    const auto r = run_ctl({"show", "-m", "script", "-s", "./menu.sh"}, sandbox.env(), {}, cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(
        quorle_testing::wait_until([&] { return std::filesystem::exists(sandbox.launched); }, 30s));
    // The path is made absolute before the exchange is tried, so the request and the fallback
    // start use the same value.
    EXPECT_EQ(quorle_testing::read_file(sandbox.launched),
              "--mode\nscript\n--source\n" +
                  (std::filesystem::canonical(cwd) / "menu.sh").string() + "\n");
}

// Without a working directory there is nothing to make a relative source absolute against:
// an error, and nothing sent or started.
TEST(QuorlectlFallback, ARelativeSourceWithoutAWorkingDirectoryIsAnError) {
    Sandbox sandbox;
    sandbox.install_fake_launcher();
    const auto cwd = sandbox.dir / "work";
    std::filesystem::create_directories(cwd);
    // The shell removes its own working directory and then becomes quorlectl through exec, which
    // keeps the deleted directory as the current one. The last `sh` only fills `$0`, so that `$@`
    // holds quorlectl and its arguments. rmdir needs the directory to be empty, so nothing may be
    // put into `work` first.
    const auto r =
        run_ctl({"show", "-m", "script", "-s", "./menu.sh"}, sandbox.env(),
                {"sh", "-c", "here=$(pwd -P) && rmdir \"$here\" && exec \"$@\"", "sh"}, cwd);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: cannot make the source \"./menu.sh\" absolute: No such file or directory "
              "(os error 2)\n");
    // The fake launcher is installed and no daemon listens, so a missing check of the source would
    // start it and leave this file.
    EXPECT_FALSE(std::filesystem::exists(sandbox.launched));
}

TEST(QuorlectlFallback, MissingRuntimeDirectoryCountsAsNoDaemon) {
    Sandbox sandbox;
    sandbox.install_fake_launcher();
    auto env = sandbox.env();
    // Connecting to a path whose directory is missing fails with ENOENT, just like a missing
    // socket file, so the launcher is started here too.
    env["XDG_RUNTIME_DIR"] = (sandbox.dir / "gone").string();
    const auto r = run_ctl({"toggle", "-m", "run"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(
        quorle_testing::wait_until([&] { return std::filesystem::exists(sandbox.launched); }, 30s));
    EXPECT_EQ(quorle_testing::read_file(sandbox.launched), "--mode\nrun\n");
}

// These two have nothing to start, so they end with status 1. The text is the plain sentence,
// without the `Error: ` that other failures begin with.
TEST(QuorlectlFallback, HideAndStatusReportThatNoDaemonRuns) {
    for (const bool stale : {false, true}) {
        for (const std::string command : {"hide", "status"}) {
            SCOPED_TRACE(command + (stale ? " (stale socket)" : " (no socket)"));
            Sandbox sandbox;
            if (stale) quorlectl_test::make_stale_socket(sandbox.socket);
            const auto r = run_ctl({command}, sandbox.env());
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "quorle daemon not running\n");
        }
    }
}

TEST(QuorlectlFallback, ALauncherThatCannotStartIsAnError) {
    struct Case {
        std::string name;
        // With mode 0644 the file is found but cannot be executed, which gives error 13 instead of
        // error 2.
        std::optional<mode_t> launcher;  // a `quorle` file with these bits, or none on PATH
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no quorle on PATH", std::nullopt, "Error: No such file or directory (os error 2)\n"},
        {"quorle not executable", 0644, "Error: Permission denied (os error 13)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        if (c.launcher)
            quorle_testing::write_file(sandbox.bin / "quorle", "#!/bin/sh\n", *c.launcher);
        auto env = sandbox.env();
        // Only the sandbox's bin directory is left on PATH, so that an installed `quorle` cannot
        // be started by mistake.
        env["PATH"] = sandbox.bin.string();
        const auto r = run_ctl({"show", "-m", "run"}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        // Error 2 is also what a missing socket gives, but the failed start is reported directly
        // and does not count as an absent daemon again.
        EXPECT_EQ(r.err, c.err);
    }
}

// --- Sockets that must not be used ---

struct Nobody {
    uid_t uid;
    gid_t gid;
};

// Uses the ids from the user database, or 65534 for both when it has no such entry.
Nobody nobody() {
    const passwd* pw = getpwnam("nobody");
    return pw != nullptr ? Nobody{pw->pw_uid, pw->pw_gid} : Nobody{65534, 65534};
}

// Runs quorlectl as nobody: tests run as root, and root ignores permission bits.
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups", "--"};

TEST(QuorlectlSocketAccess, PermissionBitsAndThePeerDecideWhoIsTalkedTo) {
    // Changing to another user takes root, for setpriv here as for the forked server in the next
    // test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    struct Case {
        std::string name;
        // Connecting to a Unix socket needs write permission on its file; 0700 denies that to
        // everyone but the owner and root.
        mode_t socket_mode;
        bool client_as_nobody;
        std::vector<std::string> args;
        int status;
        std::string err;
        bool reaches_server;
    };
    // A denied connection is an error and not an absent daemon, so `show` must report it and not
    // start the launcher. In the last case the server's process runs as root, which a client of
    // any user accepts.
    const std::vector<Case> cases = {
        {"socket others may not open",
         0700,
         true,
         {"show", "-m", "run"},
         1,
         "Error: Permission denied (os error 13)\n",
         false},
        {"same denial for status",
         0700,
         true,
         {"status"},
         1,
         "Error: Permission denied (os error 13)\n",
         false},
        {"root's server may serve another user", 0777, true, {"status"}, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.install_fake_launcher();
        // The other user must be able to pass through every directory on the way, so that the mode
        // of the socket itself decides the outcome.
        std::filesystem::permissions(sandbox.dir.path(), std::filesystem::perms(0755));
        std::filesystem::permissions(sandbox.runtime, std::filesystem::perms(0755));
        std::filesystem::permissions(sandbox.bin, std::filesystem::perms(0755));
        // Held by pointer so that it can be destroyed early when no client gets through;
        // received() would otherwise wait for the 30 s deadline.
        auto server = std::make_unique<FakeServer>(sandbox.socket, "{\"success\":true}\n");
        // Possible only now, because the constructor creates the socket file.
        ASSERT_EQ(chmod(sandbox.socket.c_str(), c.socket_mode), 0);
        const auto r = run_ctl(c.args, sandbox.env(),
                               c.client_as_nobody ? as_nobody : std::vector<std::string>{});
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        if (c.reaches_server) {
            // The expected line is fixed to the status request, so a new case that reaches the
            // server must use `status` or bring its own line.
            EXPECT_EQ(server->received(), "{\"command\":\"status\"}\n");
        } else {
            server.reset();  // stops it waiting for a client that was never let in
        }
    }
}

TEST(QuorlectlSocketAccess, AServerOfAnotherUserIsRefusedAndSentNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // `show` and `toggle` matter most here: a refusal mistaken for an absent daemon would make
    // them start the launcher and exit with 0.
    for (const std::string command : {"status", "show", "toggle", "hide"}) {
        SCOPED_TRACE(command);
        Sandbox sandbox;
        sandbox.install_fake_launcher();
        const Nobody other = nobody();
        // The child listens under the other user's ids, and those are what the client sees as its
        // peer, although the test itself created the socket file as root.
        quorlectl_test::ForeignServer server(sandbox.socket, other.uid, other.gid);
        const auto r = run_ctl({command}, sandbox.env());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: the control socket is served by a process of another user (uid " +
                             std::to_string(other.uid) + "); refusing to use it\n");
        // The connection was made and closed without a byte.
        EXPECT_EQ(server.received(), std::optional<std::string>(""));
    }
}

}  // namespace
