// Script mode with real scripts written into a scratch directory: the document they print, how
// failures read, and what becomes of the script process.
#include "modes/script.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "entry_support.hpp"
#include "logging.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/process.hpp"
#include "quorle_testing/wait.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quorle_testing::process_runs;
using quorle_testing::read_file;
using quorle_testing::TempDir;
using quorle_testing::wait_until;
using quorle_testing::write_file;

// Writes an executable sh script with `body` and gives its path.
std::string script(const TempDir& dir, const std::string& body,
                   const std::string& name = "script.sh") {
    const std::string path = dir / name;
    write_file(path, "#!/bin/sh\n" + body + "\n", 0755);
    return path;
}

// A script that prints `document` exactly.
std::string printing(const TempDir& dir, const std::string& document) {
    write_file(dir / "document.json", document);
    return script(dir, "cat '" + (dir / "document.json").string() + "'");
}

bool running(pid_t pid) {
    return kill(pid, 0) == 0;
}

// Waits for a process to disappear; reports whether it did.
bool gone(pid_t pid) {
    return wait_until([&] { return !running(pid); }, 30s);
}

// The pid a script has written to `file` once the line is complete, if it is now.
std::optional<pid_t> pid_written(const std::filesystem::path& file) {
    const std::string text = read_file(file);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return std::stoi(text);
}

// Waits for a script to write its pid to `file`; -1 when it never does.
pid_t pid_in(const std::filesystem::path& file) {
    std::optional<pid_t> pid;
    wait_until([&] { return (pid = pid_written(file)).has_value(); }, 30s);
    return pid.value_or(-1);
}

// The children of this process, from every thread's list.
std::multiset<pid_t> children() {
    std::multiset<pid_t> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        pid_t pid = 0;
        while (list >> pid) out.insert(pid);
    }
    return out;
}

// Starts the script and reads its whole document, as a listing without a window does.
Result<void> load_all(Mode& mode) {
    if (auto started = mode.load(); !started) return started;
    return finish_loading(mode);
}

Item item(std::string id, std::string name, std::optional<std::string> description = {},
          std::optional<std::string> icon = {}, json data = nullptr) {
    return Item{std::move(id), std::move(name), std::move(description), std::move(icon),
                std::move(data)};
}

// ---- The document ------------------------------------------------------------------------------

struct GoodCase {
    std::string document;
    std::vector<Item> items;
};

TEST(ScriptDocument, AcceptedForms) {
    const std::vector<GoodCase> cases = {
        {R"({"items": []})", {}},
        {" \n\t{\"items\": []}\n\n", {}},
        {R"({"items": [{"id": "a", "name": "A", "description": null}]})", {item("a", "A")}},
        {R"({"items": [{"id": "a", "name": "A", "description": "d", "icon": "i",
                        "data": {"k": [1, -2, 2.5]}}]})",
         {item("a", "A", "d", "i", json{{"k", {1, -2, 2.5}}})}},
        {R"({"items": [{"id": "a", "name": "A", "icon": null, "data": null}]})", {item("a", "A")}},
        {R"({"items": [{"id": "a", "name": "A", "extra": {"deep": [true]}, "id2": 5}],
             "version": 3})",
         {item("a", "A")}},
        {R"({"items": [{"id": "b", "name": "B"}, {"id": "a", "name": "A"}]})",
         {item("b", "B"), item("a", "A")}},
        // Positional records.
        {R"([[]])", {}},
        {R"([[["a", "A"]]])", {item("a", "A")}},
        {R"({"items": [["a", "A", "d", null, 7]]})", {item("a", "A", "d", {}, json(7))}},
        {R"({"items": [["a", "A", null, "i"]]})", {item("a", "A", {}, "i")}},
        {R"({"items": [["a", "A"], {"id": "b", "name": "B"}]})", {item("a", "A"), item("b", "B")}},
    };
    for (const auto& c : cases) {
        auto items = parse_script_items(c.document);
        ASSERT_TRUE(items) << c.document << "\n" << items.error().to_string();
        EXPECT_EQ(*items, c.items) << c.document;
    }
}

struct BadCase {
    std::string document;
    std::string fault;
};

TEST(ScriptDocument, RejectedForms) {
    const std::vector<BadCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"entries": []})", "missing field `items` at line 1 column 15"},
        {R"({"items": [{"name": "A"}]})", "missing field `id` at line 1 column 24"},
        {R"({"items": [{"id": "a"}]})", "missing field `name` at line 1 column 22"},
        {R"({"items": [{"id": 5, "name": "A"}]})",
         "invalid type: integer `5`, expected a string at line 1 column 19"},
        {R"({"items": [{"id": "a", "name": null}]})",
         "invalid type: null, expected a string at line 1 column 35"},
        {R"({"items": [{"id": "a", "name": "A", "icon": 1.5}]})",
         "invalid type: floating point `1.5`, expected a string at line 1 column 47"},
        {R"({"items": [{"id": "a", "name": "A", "description": []}]})",
         "invalid type: sequence, expected a string at line 1 column 53"},
        {R"({"items": {}})", "invalid type: map, expected a sequence at line 1 column 12"},
        {R"({"items": [3]})",
         "invalid type: integer `3`, expected struct ScriptItem at line 1 column 12"},
        {R"("items")",
         "invalid type: string \"items\", expected struct ScriptItems at line 1 column 7"},
        {R"({"items": [], "items": []})", "duplicate field `items` at line 1 column 21"},
        {R"({"items": [{"id": "a", "id": "b", "name": "A"}]})",
         "duplicate field `id` at line 1 column 27"},
        {"{\"items\": []} x", "trailing characters at line 1 column 15"},
        {"{\"items\": []}\n{\"items\": []}", "trailing characters at line 2 column 1"},
        // A bare list of entries is not a document.
        {R"([{"id": "a", "name": "A"}])",
         "invalid type: map, expected a sequence at line 1 column 25"},
        {R"([])",
         "invalid length 0, expected struct ScriptItems with 1 element at line 1 column 2"},
        {R"([[], []])",
         "invalid length 2, expected struct ScriptItems with 1 element at line 1 column 8"},
        {R"({"items": [["a"]]})",
         "invalid length 1, expected struct ScriptItem with 2 to 5 elements at line 1 column 16"},
        {R"({"items": [["a", "A", null, null, null, 6]]})",
         "invalid length 6, expected struct ScriptItem with 2 to 5 elements at line 1 column 42"},
        {R"({"items": [[1, "A"]]})",
         "invalid type: integer `1`, expected a string at line 1 column 13"},
    };
    for (const auto& c : cases) {
        auto items = parse_script_items(c.document);
        ASSERT_FALSE(items) << c.document;
        EXPECT_EQ(items.error().to_string(), c.fault) << c.document;
    }
}

// ---- Loading -----------------------------------------------------------------------------------

TEST(ScriptLoad, ListsThePrintedEntriesAndLogsTheCount) {
    const TempDir tmp;
    const auto path = printing(tmp, R"({"items": [{"id": "a", "name": "Alpha", "data": [1]},
                                                 {"id": "b", "name": "Beta", "icon": "b.png"}]})");
    const quorle_testing::LoggerCapture log(logging::logger("quorle::modes::script"));
    ScriptMode mode(path);
    EXPECT_EQ(mode.name(), "script");
    EXPECT_TRUE(mode.entries().empty());
    ASSERT_TRUE(load_all(mode));
    const std::vector<Item> expected = {item("a", "Alpha", {}, {}, json::array({1})),
                                        item("b", "Beta", {}, "b.png")};
    EXPECT_EQ(testing::items_of(mode), expected);
    EXPECT_TRUE(
        log.contains(spdlog::level::info, "Loaded 2 items from script " + quorle::quoted(path)));
}

TEST(ScriptLoad, EmptyListLoads) {
    const TempDir tmp;
    ScriptMode mode(printing(tmp, R"({"items": []})"));
    ASSERT_TRUE(load_all(mode));
    EXPECT_TRUE(mode.entries().empty());
}

TEST(ScriptLoad, ExitStatusIsNotLookedAt) {
    const TempDir tmp;
    ScriptMode mode(script(tmp, R"(echo '{"items": [{"id": "a", "name": "A"}]}'; exit 3)"));
    ASSERT_TRUE(load_all(mode));
    EXPECT_EQ(mode.entries().size(), 1u);
}

struct FailureCase {
    std::string output;
    std::string cause;
};

TEST(ScriptLoad, InvalidOutputFailsWithTheOutputQuotedAndTheReadersFault) {
    const std::vector<FailureCase> cases = {
        {"{\"other\": 1}\n", "missing field `items` at line 1 column 12"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"items\": [{\"id\": 1, \"name\": \"A\"}]}",
         "invalid type: integer `1`, expected a string at line 1 column 19"},
        {"not json", "expected ident at line 1 column 2"},
    };
    for (const auto& c : cases) {
        const TempDir tmp;
        ScriptMode mode(printing(tmp, c.output));
        const auto loaded = load_all(mode);
        ASSERT_FALSE(loaded) << c.output;
        EXPECT_EQ(loaded.error().message(),
                  "Failed to parse script items: " + quorle::quoted(c.output));
        EXPECT_EQ(loaded.error().causes(), std::vector<std::string>{c.cause}) << c.output;
        EXPECT_TRUE(mode.entries().empty());
    }
}

// The error goes to standard error and, under the daemon, into its log: a script that prints
// megabytes is quoted by its first few hundred bytes.
TEST(ScriptLoad, LongInvalidOutputIsQuotedByItsStartAndItsLength) {
    const TempDir tmp;
    ScriptMode mode(script(tmp, "printf 'not json '; head -c 10485760 /dev/zero | tr '\\0' x"));
    const auto loaded = load_all(mode);
    ASSERT_FALSE(loaded);
    const std::string start = "not json " + std::string(base::excerpt_bytes - 9, 'x');
    EXPECT_EQ(loaded.error().message(),
              "Failed to parse script items: \"" + start + "\"... (10485769 bytes)");
    EXPECT_EQ(loaded.error().causes(),
              std::vector<std::string>{"expected ident at line 1 column 2"});
}

TEST(ScriptLoad, OutputThatIsNotUtf8Fails) {
    const TempDir tmp;
    ScriptMode mode(script(tmp, R"(printf '{"items": [{"id": "\377", "name": "A"}]}')"));
    const auto loaded = load_all(mode);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "stream did not contain valid UTF-8");
}

// Scripts that run away or die half-way fail the load with an error saying so, and leave no
// process behind.
TEST(ScriptLoad, RunawayAndKilledScriptsFailWithAClearError) {
    struct Case {
        std::string body;
        std::string message;  // with SCRIPT for the quoted path
    };
    const std::vector<Case> cases = {
        {"head -c 100000000 /dev/zero | tr '\\0' x", "Script SCRIPT printed more than " +
                                                         std::to_string(max_script_output_bytes) +
                                                         " bytes and was killed"},
        {"exec yes", "Script SCRIPT printed more than " + std::to_string(max_script_output_bytes) +
                         " bytes and was killed"},
        {"printf '{\"items\": [{\"id\": '\nkill -KILL $$", "Script SCRIPT ended with SIGKILL"},
    };
    for (const Case& c : cases) {
        const TempDir tmp;
        const std::string path = script(tmp, c.body);
        const auto before = children();
        // Time enough to read the cap on a loaded machine: the cap, not the clock, must end it.
        ScriptMode mode(path, 120s);
        const auto loaded = load_all(mode);
        ASSERT_FALSE(loaded) << c.body;
        std::string message = c.message;
        if (const auto at = message.find("SCRIPT"); at != std::string::npos) {
            message.replace(at, 6, quorle::quoted(path));
        }
        EXPECT_EQ(loaded.error().message(), message) << c.body;
        EXPECT_TRUE(wait_until([&] { return children() == before; }, 60s)) << c.body;
        EXPECT_TRUE(mode.entries().empty());
    }
}

TEST(ScriptLoad, AFailedLoadKeepsThePreviousEntries) {
    const TempDir tmp;
    // Valid on the first run, broken on every later one.
    const auto path =
        script(tmp, "if [ -e '" + (tmp / "ran").string() +
                        "' ]; then echo broken;"
                        " else touch '" +
                        (tmp / "ran").string() +
                        "';"
                        " echo '{\"items\": [{\"id\": \"a\", \"name\": \"A\"}]}'; fi");
    ScriptMode mode(path);
    ASSERT_TRUE(load_all(mode));
    ASSERT_FALSE(load_all(mode));
    EXPECT_EQ(testing::items_of(mode), std::vector<Item>{item("a", "A")});
}

// The daemon checks a source before it answers the show: the check and the load say the same.
TEST(ScriptLoad, ScriptsThatCannotStart) {
    const TempDir tmp;
    write_file(tmp / "not-executable", "#!/bin/sh\necho '{\"items\": []}'\n", 0644);
    write_file(tmp / "bin/only-readable", "#!/bin/sh\necho '{\"items\": []}'\n", 0644);
    write_file(tmp / "bin/runs", "#!/bin/sh\necho '{\"items\": []}'\n", 0755);
    std::filesystem::create_directory(tmp / "bin/a-directory");
    const quorle_testing::ScopedEnv path("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    const struct {
        std::string source;
        std::optional<std::string> cause;  // none: it starts
    } cases[] = {
        {(tmp / "missing").string(), "No such file or directory (os error 2)"},
        {(tmp / "not-executable").string(), "Permission denied (os error 13)"},
        {(tmp / "bin").string(), "Permission denied (os error 13)"},
        {"quorle-no-such-program-on-path", "No such file or directory (os error 2)"},
        // Found on PATH, but not to be run: said so rather than "not found".
        {"only-readable", "Permission denied (os error 13)"},
        {"a-directory", "Permission denied (os error 13)"},
        {"", "No such file or directory (os error 2)"},
        {(tmp / "bin/runs").string(), std::nullopt},
        {"runs", std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptMode mode(c.source);
        const auto loaded = load_all(mode);
        const auto checked = check_script_source(c.source);
        if (!c.cause) {
            EXPECT_TRUE(loaded.has_value()) << c.source << ": " << loaded.error().one_line();
            EXPECT_TRUE(checked.has_value()) << c.source << ": " << checked.error().one_line();
            continue;
        }
        ASSERT_FALSE(loaded) << c.source;
        ASSERT_FALSE(checked) << c.source;
        for (const Error& error : {loaded.error(), checked.error()}) {
            EXPECT_EQ(error.message(), "Failed to start script: " + quorle::quoted(c.source));
            EXPECT_EQ(error.causes(), std::vector<std::string>{*c.cause}) << c.source;
        }
    }
}

// A script that failed says why by its exit status (or the signal that ended it) first, where
// a fault in the document it never printed would send the user looking in the wrong place.
TEST(ScriptLoad, AFailedScriptWithoutADocumentFailsWithItsExitStatusFirst) {
    const struct {
        std::string body;
        std::string message;  // with SCRIPT for the quoted path
        std::vector<std::string> causes;
    } cases[] = {
        {"exit 3", "Script SCRIPT ended with status 3", {}},
        {"echo 'usage: menu' >&2; exit 64", "Script SCRIPT ended with status 64", {}},
        {"kill -TERM $$", "Script SCRIPT ended with SIGTERM", {}},
        // Its output closes a moment, or a long while, before it exits.
        {"exec >&-; sleep 0.3; exit 5", "Script SCRIPT ended with status 5", {}},
        {"echo oops; exit 2",
         "Script SCRIPT ended with status 2",
         {"Failed to parse script items: \"oops\\n\"", "expected ident at line 1 column 1"}},
        // Nothing printed and a success: the document's fault is all there is to say.
        {"exit 0",
         "Failed to parse script items: \"\"",
         {"EOF while parsing a value at line 1 column 0"}},
    };
    for (const auto& c : cases) {
        const TempDir tmp;
        const std::string path = script(tmp, c.body);
        ScriptMode mode(path);
        const auto loaded = load_all(mode);
        ASSERT_FALSE(loaded) << c.body;
        std::string message = c.message;
        if (const auto at = message.find("SCRIPT"); at != std::string::npos) {
            message.replace(at, 6, quorle::quoted(path));
        }
        EXPECT_EQ(loaded.error().message(), message) << c.body;
        EXPECT_EQ(loaded.error().causes(), c.causes) << c.body;
    }
}

TEST(ScriptLoad, ASourceWithSpacesIsOneProgramName) {
    const TempDir tmp;
    const auto path =
        script(tmp, R"(echo '{"items": [{"id": "s", "name": "Spaced"}]}')", "my script \"v2\"");
    ScriptMode mode(path);
    ASSERT_TRUE(load_all(mode));
    EXPECT_EQ(testing::items_of(mode)[0].name, "Spaced");
    ScriptMode missing(path + " --flag");
    const auto loaded = load_all(missing);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(),
              "Failed to start script: " + quorle::quoted(path + " --flag"));
}

TEST(ScriptLoad, AScriptReadingItsInputSeesEndOfInput) {
    const TempDir tmp;
    // Both would wait for ever on an open, silent input; a short bound turns that into a failure.
    for (const std::string reader : {"cat >/dev/null", "read line || true"}) {
        ScriptMode mode(script(tmp, reader + "\necho '{\"items\": []}'"), 5s);
        EXPECT_TRUE(load_all(mode)) << reader;
    }
}

// ---- The script process ------------------------------------------------------------------------

TEST(ScriptProcess, AScriptThatKeepsRunningIsKilledWithTheMode) {
    const TempDir tmp;
    const auto pid_file = tmp / "pid";
    const auto path = script(tmp, "echo $$ > '" + pid_file.string() +
                                      "'\necho '{\"items\": []}'\nexec >&-\nexec sleep 30");
    pid_t pid = -1;
    {
        auto mode = create_script_mode(path);
        ASSERT_TRUE(load_all(*mode));
        pid = pid_in(pid_file);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(running(pid));
        // Activation leaves the script alone.
        ASSERT_TRUE(mode->activate(item("a", "A")));
        EXPECT_TRUE(running(pid));
    }
    EXPECT_TRUE(gone(pid));
}

TEST(ScriptProcess, AScriptThatNeverFinishesIsKilledAfterTheBound) {
    const TempDir tmp;
    const auto pid_file = tmp / "pid";
    const auto path =
        script(tmp, "echo $$ > '" + pid_file.string() + "'\necho '{\"items\": []}'\nexec sleep 30");
    const auto before = children();
    ScriptMode mode(path, 300ms);
    const auto loaded = load_all(mode);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(),
              "Script " + quorle::quoted(path) +
                  " did not finish its output within 300 ms and was killed");
    // On a busy machine the shell may be killed before it gets to write its pid; either way it
    // has been killed and reaped by the time the load returns.
    EXPECT_EQ(children(), before);
    if (const auto pid = pid_written(pid_file)) {
        EXPECT_FALSE(running(*pid));
    }
    EXPECT_TRUE(mode.entries().empty());
}

TEST(ScriptProcess, ABackgroundChildHoldingTheOutputDoesNotDelayTheLoad) {
    const TempDir tmp;
    const auto pid_file = tmp / "pid";
    // The background sleep inherits the output pipe and outlives the bound by far.
    const auto path = script(tmp, "sleep 60 &\necho $! > '" + pid_file.string() +
                                      "'\necho '{\"items\": [{\"id\": \"a\", \"name\": \"A\"}]}'");
    ScriptMode mode(path, 20s);
    const auto started = std::chrono::steady_clock::now();
    const auto loaded = load_all(mode);
    const auto took = std::chrono::steady_clock::now() - started;
    const pid_t background = pid_in(pid_file);
    if (background > 0) kill(background, SIGKILL);
    ASSERT_TRUE(loaded) << loaded.error().report();
    EXPECT_EQ(mode.entries().size(), 1u);
    // Not a speed check: waiting for the pipe to close would take the whole minute.
    EXPECT_LT(took, 20s);
}

// However the script is stopped, its whole process group ends with it: here a program it
// started in the background, which records its pid and the script's, and in one case ignores
// SIGTERM.
TEST(ScriptProcess, StoppingTheScriptEndsItsWholeGroup) {
    struct Case {
        std::string label;
        std::string background;  // started in the background first
        std::string rest;        // what the script does after recording the pids
        std::chrono::milliseconds bound;
        // The load is awaited and then succeeds (true) or fails (false); absent: the mode is
        // released while the script runs.
        std::optional<bool> loads;
    };
    const std::string sleeper = "sleep 600 >/dev/null";
    const std::vector<Case> cases = {
        {"released while the script runs", sleeper, "exec sleep 600", 60s, std::nullopt},
        {"released after a load", sleeper, "echo '{\"items\": []}'\nexec >&-\nexec sleep 600", 60s,
         true},
        {"the document is broken", sleeper, "echo broken", 60s, false},
        {"the time is up", sleeper, "exec sleep 600", 3s, false},
        {"a member ignores SIGTERM", "sh -c 'trap \"\" TERM; exec sleep 600' >/dev/null",
         "exec sleep 600", 60s, std::nullopt},
    };
    for (const Case& c : cases) {
        const TempDir tmp;
        const auto pids = tmp / "pids";
        const auto path =
            script(tmp, c.background + " &\necho \"$$ $!\" > '" + pids.string() + "'\n" + c.rest);
        const auto before = children();
        pid_t leader = -1;
        pid_t member = -1;
        {
            ScriptMode mode(path, c.bound);
            ASSERT_TRUE(mode.load()) << c.label;
            // Nothing stops the script before its output is read.
            ASSERT_TRUE(wait_until([&] { return pid_written(pids).has_value(); }, 30s));
            std::istringstream(read_file(pids)) >> leader >> member;
            // The member has got as far as the sleep (past its trap).
            EXPECT_TRUE(wait_until(
                [&] { return read_file("/proc/" + std::to_string(member) + "/comm") == "sleep\n"; },
                30s))
                << c.label;
            if (c.loads) {
                const auto loaded = finish_loading(mode);
                EXPECT_EQ(loaded.has_value(), *c.loads) << c.label;
            }
        }
        EXPECT_EQ(children(), before) << c.label;
        EXPECT_TRUE(wait_until([&] { return !process_runs(member) && !process_runs(leader); }, 30s))
            << c.label;
        if (process_runs(member)) kill(member, SIGKILL);
    }
}

// Stopping a group sends SIGTERM first and gives the group the time it needs to act on it: the
// script itself, or a member that outlives it.
TEST(ScriptProcess, AStoppedGroupGetsSigtermAndTimeToEnd) {
    const std::string member_body =
        "trap 'echo term > \"$MARK\"; exit 0' TERM\necho > \"$READY\"\n"
        "while :; do sleep 0.05; done 2>/dev/null";
    for (const bool leader_exits : {false, true}) {
        const TempDir tmp;
        const auto mark = tmp / "mark";
        const auto ready = tmp / "ready";
        const quorle_testing::ScopedEnv mark_env("MARK", mark.string());
        const quorle_testing::ScopedEnv ready_env("READY", ready.string());
        write_file(tmp / "member", "#!/bin/sh\n" + member_body + "\n", 0755);
        const auto path = script(tmp, leader_exits ? "'" + (tmp / "member").string() + "' &"
                                                   : "exec '" + (tmp / "member").string() + "'");
        auto child = ChildProcess::start({path});
        ASSERT_TRUE(child) << child.error().report();
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }, 30s));
        if (leader_exits) {
            ASSERT_TRUE(wait_until([&] { return child->exited(); }, 30s));
        }
        child->stop(120s);
        EXPECT_EQ(child->pid(), -1);
        EXPECT_EQ(read_file(mark), "term\n") << leader_exits;
    }
}

TEST(ScriptProcess, LargeOutputIsReadWhole) {
    const TempDir tmp;
    std::string document = R"({"items": [)";
    for (int i = 0; i < 5000; ++i) {
        if (i > 0) document += ",";
        document += R"({"id": ")" + std::to_string(i) + R"(", "name": "entry number )" +
                    std::to_string(i) + R"("})";
    }
    document += "]}";
    ScriptMode mode(printing(tmp, document));
    ASSERT_TRUE(load_all(mode));
    ASSERT_EQ(mode.entries().size(), 5000u);
    EXPECT_EQ(testing::items_of(mode)[4999].name, "entry number 4999");
}

// ---- Activation --------------------------------------------------------------------------------

TEST(ScriptActivate, CarriesTheEntryAndTheScript) {
    const ScriptMode mode("/tmp/s");
    const auto action = mode.activate(item("a", "A", {}, {}, json{{"x", 1}}));
    const json expected = {{"item",
                            {{"id", "a"},
                             {"name", "A"},
                             {"description", nullptr},
                             {"icon", nullptr},
                             {"data", {{"x", 1}}}}},
                           {"script", "/tmp/s"}};
    EXPECT_EQ(action, Action{Action::Custom{expected}});
    const auto full = mode.activate(item("b", "B", "desc", "icon.png"));
    ASSERT_TRUE(full);
    const auto& value = std::get<Action::Custom>(full->kind).value;
    EXPECT_EQ(value.at("item").at("description"), "desc");
    EXPECT_EQ(value.at("item").at("icon"), "icon.png");
    EXPECT_EQ(value.at("item").at("data"), nullptr);
}

}  // namespace
}  // namespace quorle::modes
