// `--dump` and `--filter` for every mode, as a script runs them: no display, the mode's entries
// (or the matching ones, best first, with their scores) as JSON lines on standard output, log
// lines on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include <quorle_testing/files.hpp>
#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>

#include "app.hpp"
#include "fake_vorn.hpp"
#include "history.hpp"
#include "modes/mode.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::ProcessOptions;
using quorle_testing::ProcessResult;
using quorle_testing::TempDir;
using quorle_testing::write_file;

// Runs the real program as a child process and judges it by exit code, standard output and
// standard error. quorle and quorle_to_full_disk just build an argument list and hand it to run,
// which sets up the environment; tests that need further variables or a wrapper program call run
// themselves. What a test writes under bin, share, state and run in dir_ is what the child finds
// there, so fixtures must be in place before the call.
class Headless : public ::testing::Test {
  protected:
    // quorle with `args`, no DISPLAY, a PATH, data home and runtime directory of the test's own.
    ProcessResult quorle(std::vector<std::string> args,
                         std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin(), quorle::testing::quorle_program());
        return run(std::move(args), std::move(input));
    }

    // The same with standard output on /dev/full, where every write fails.
    ProcessResult quorle_to_full_disk(std::vector<std::string> args, std::string input) {
        // The shell takes the program's path as $0 and the given arguments as "$@", so nothing in
        // them is parsed again. exec replaces the shell, which makes the exit code the program's
        // own. /bin/sh is spelled out because PATH holds just the test's bin directory.
        args.insert(args.begin(), {"/bin/sh", "-c", R"(exec "$0" "$@" >/dev/full)",
                                   quorle::testing::quorle_program()});
        return run(std::move(args), std::move(input));
    }

    ProcessResult run(std::vector<std::string> argv, std::optional<std::string> input,
                      std::map<std::string, std::string> extra_env = {}) {
        std::map<std::string, std::string> env = {{"PATH", (dir_ / "bin").string()},
                                                  {"XDG_DATA_HOME", (dir_ / "share").string()},
                                                  {"XDG_STATE_HOME", (dir_ / "state").string()},
                                                  {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                                  {"NO_COLOR", "1"}};
        // merge takes over only the keys that env lacks: extra_env can add XDG_CONFIG_HOME or
        // ASAN_OPTIONS, but a PATH given in it would be dropped in favour of the one above.
        env.merge(extra_env);
        // DISPLAY and QUORLE_LOG are removed so that values from the shell running the tests do
        // not reach the child. The time limit is generous because one listing holds 200,000
        // entries.
        auto result =
            quorle_testing::run_process(ProcessOptions{.argv = std::move(argv),
                                                       .env = std::move(env),
                                                       .unset_env = {"DISPLAY", "QUORLE_LOG"},
                                                       .stdin_data = std::move(input)},
                                        120s);
        // A run that gives no result is recorded as a failure here, and the caller still gets a
        // default ProcessResult, so no test has to check for absence before it reads the fields.
        EXPECT_TRUE(result.has_value());
        return result.value_or(ProcessResult{});
    }

    // The fake vorn binds its socket inside this directory, and binding fails when the directory
    // is missing.
    void SetUp() override { std::filesystem::create_directories(dir_ / "run"); }

    // GoogleTest builds a new fixture object for each test, so tests share no programs, history or
    // sockets.
    TempDir dir_;
};

// One command line and the exact output it must give.
struct ListingCase {
    const char* what;
    std::vector<std::string> args;
    // Absent and empty differ: without a value the child is given no input data, while an empty
    // string is an input of zero lines, as in the last dmenu case.
    std::optional<std::string> input;
    std::string out;
};

// The fixtures every case below sees.
void write_fixtures(const TempDir& dir) {
    write_file(dir / "bin/zzq-alpha", "", 0755);
    write_file(dir / "bin/zzq-beta", "", 0755);
    write_file(dir / "bin/other", "", 0755);
    // Lacks the execute permission, so the run listing must leave it out: the first case expects
    // just other, zzq-alpha and zzq-beta.
    write_file(dir / "bin/not-executable", "", 0644);
    // The %F in Exec must not reach the listing: the drun case expects the command as zzqedit
    // alone.
    write_file(dir / "share/applications/zzq-editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Zzq Editor\nComment=Edits text\n"
               "Icon=zzq-edit\nExec=zzqedit %F\n");
    write_file(dir / "share/applications/zzq-hidden.desktop",
               "[Desktop Entry]\nType=Application\nName=Zzq Hidden\nExec=x\nNoDisplay=true\n");
    // The first entry has data but no description or icon, the second the reverse, so between them
    // they show that an absent member is listed as null. The quotes inside the first name must
    // come back escaped.
    write_file(dir / "entries.sh",
               "#!/bin/sh\necho '{\"items\": [{\"id\": \"1\", \"name\": \"first \\\"one\\\"\", "
               "\"data\": {\"k\": [1, 2]}}, {\"id\": \"2\", \"name\": \"second\", "
               "\"description\": \"café\", \"icon\": \"i\"}]}'\n",
               0755);
}

TEST_F(Headless, ListsEveryModeAsJsonLines) {
    write_fixtures(dir_);
    const std::string bin = (dir_ / "bin").string();
    const std::string script = (dir_ / "entries.sh").string();
    const std::string desktop = (dir_ / "share/applications/zzq-editor.desktop").string();
    // Outputs are compared byte for byte, so they also fix the order of the members and the
    // scores; score comes last and appears with --filter but not with --dump. The dmenu input
    // "b\n\na\xff\nlast" must give four entries: the empty line counts, and so does the last one
    // without a newline. The byte 0xff is not valid UTF-8, so id and name carry a replacement
    // character while data keeps the original bytes, 97 and 255.
    const std::vector<ListingCase> cases = {
        {"run, everything in name order",
         {"-m", "run", "--dump"},
         {},
         R"({"data":{"path":")" + bin +
             R"(/other"},"description":null,"icon":null,"id":"other","name":"other"})"
             "\n"
             R"({"data":{"path":")" +
             bin +
             R"(/zzq-alpha"},"description":null,"icon":null,"id":"zzq-alpha","name":"zzq-alpha"})"
             "\n"
             R"({"data":{"path":")" +
             bin +
             R"(/zzq-beta"},"description":null,"icon":null,"id":"zzq-beta","name":"zzq-beta"})"
             "\n"},
        {"run, the matching ones with their scores",
         {"-m", "run", "--filter", "zzqb"},
         {},
         R"({"data":{"path":")" + bin +
             R"(/zzq-beta"},"description":null,"icon":null,"id":"zzq-beta","name":"zzq-beta","score":109})"
             "\n"},
        {"run, nothing matches", {"-m", "run", "--filter", "nothing-like-it"}, {}, ""},
        {"drun, the data home's application",
         {"--filter", "zzq"},
         {},
         R"({"data":{"exec":"zzqedit","path":")" + desktop +
             R"("},"description":"Edits text","icon":"zzq-edit","id":"zzq-editor","name":"Zzq Editor","score":88})"
             "\n"},
        {"script, escapes and non-ASCII text as JSON writes them",
         {"-m", "script", "-s", script, "--dump"},
         {},
         R"({"data":{"k":[1,2]},"description":null,"icon":null,"id":"1","name":"first \"one\""})"
         "\n"
         R"({"data":null,"description":"café","icon":"i","id":"2","name":"second"})"
         "\n"},
        {"script, a description lifts nothing in",
         {"-m", "script", "-s", script, "--filter", "cafe"},
         {},
         ""},
        {"window, without vorn: nothing", {"-m", "window", "--dump"}, {}, ""},
        {"dmenu, every line, empty and unterminated ones too",
         {"-m", "dmenu", "--dump"},
         std::string("b\n\na\xff\nlast"),
         R"({"data":null,"description":null,"icon":null,"id":"b","name":"b"})"
         "\n"
         R"({"data":null,"description":null,"icon":null,"id":"","name":""})"
         "\n"
         R"({"data":{"bytes":[97,255]},"description":null,"icon":null,"id":"a�","name":"a�"})"
         "\n"
         R"({"data":null,"description":null,"icon":null,"id":"last","name":"last"})"
         "\n"},
        {"dmenu, best first",
         {"-m", "dmenu", "--filter", "ab"},
         std::string("xaxb\nab\ncab\n"),
         R"({"data":null,"description":null,"icon":null,"id":"ab","name":"ab","score":62})"
         "\n"
         R"({"data":null,"description":null,"icon":null,"id":"cab","name":"cab","score":36})"
         "\n"
         R"({"data":null,"description":null,"icon":null,"id":"xaxb","name":"xaxb","score":29})"
         "\n"},
        {"dmenu, no input", {"-m", "dmenu", "--dump"}, std::string(), ""},
    };
    for (const ListingCase& c : cases) {
        const auto r = quorle(c.args, c.input);
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        // As the whole output has to match, a single log line that strayed to standard output
        // would fail the case.
        EXPECT_EQ(r.out, c.out) << c.what;
        // The log lines went to standard error.
        EXPECT_NE(r.err.find("Starting quorle in "), std::string::npos) << c.what << r.err;
    }
}

// `--filter` ranks as the popup does, history included: over the same entries, query and history
// file, the listing is the popup's order line for line.
TEST_F(Headless, FilterListsThePopupsOrderWithTheHistory) {
    // Names the queries below match alike, so the history decides among them, and one each that
    // matches better or worse.
    for (const char* name : {"zzq-a", "zzq-b", "zzq-c", "zzq-d", "zzq-e", "zzq", "x-z-z-q"}) {
        write_file(dir_ / "bin" / name, "", 0755);
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // After the header, a line holds the scope, the entry, its number of uses and a time in
    // seconds since the epoch. zzq-a, zzq-c and zzq have no line at all, and zzq-e was used once,
    // 30 days ago.
    write_file(dir_ / "state/quorle/history",
               fmt::format("quorle-history 1\nrun\tzzq-d\t5\t{0}\nrun\tzzq-b\t2\t{0}\n"
                           "run\tx-z-z-q\t9\t{0}\nrun\tzzq-e\t1\t{1}\n",
                           now, now - 30 * 24 * 3600));
    write_file(dir_ / "history.ini", "[history]\nenabled = true\n");
    const std::string state = (dir_ / "state").string();

    // Works out the expected order inside the test process, from the same classes the popup uses.
    // PATH and XDG_STATE_HOME have to be set before the mode is loaded and the history opened, so
    // that both read the files the child process will read.
    const auto popup_order = [&](std::string_view query) {
        const quorle_testing::ScopedEnv path("PATH", (dir_ / "bin").string());
        const quorle_testing::ScopedEnv state_home("XDG_STATE_HOME", state);
        auto mode = quorle::modes::create_mode("run");
        EXPECT_TRUE(mode && (*mode)->load());
        quorle::App app(std::move(*mode),
                        quorle::history::History::open({.enabled = true},
                                                       quorle::history::scope_of("run", {})));
        // The query is typed one key press at a time, as a user would, instead of being set whole.
        // An empty query sends no key and leaves the list as it was on opening.
        for (const char c : query) {
            app.handle_key(vorntk_x11::KeyEvent{.key = vorntk_x11::Key::from_char(c), .pressed = true});
        }
        std::vector<std::string> names;
        for (std::size_t k = 0; k < app.filtered_items().size(); ++k) {
            names.push_back(app.filtered_item(k).name);
        }
        return names;
    };
    // Gets the order from the program itself: the listing has one JSON object per line, so the
    // names read line by line are in ranking order. The configuration file passed with -c turns
    // the history on, matching the enabled option in popup_order.
    const auto listed_order = [&](const std::string& query) {
        const auto r = run({quorle::testing::quorle_program(), "-m", "run", "-c",
                            (dir_ / "history.ini").string(), "--filter", query},
                           std::nullopt);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> names;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            names.push_back(nlohmann::json::parse(line).at("name").get<std::string>());
        }
        return names;
    };
    // The empty query keeps all the entries. "zzq-" needs a hyphen after the q, which drops zzq
    // and x-z-z-q, the latter despite its nine uses, and leaves the five names whose order is
    // spelled out below.
    for (const std::string query : {"zzq", "", "zq", "z-q", "zzq-"}) {
        EXPECT_EQ(listed_order(query), popup_order(query)) << "query \"" << query << "\"";
    }
    // The history did decide: the used entries lead their equals.
    EXPECT_EQ(listed_order("zzq-"),
              (std::vector<std::string>{"zzq-d", "zzq-b", "zzq-e", "zzq-a", "zzq-c"}));
}

// A list's `--filter` keeps the input's order with history on, as its popup does, and ranks with
// the history its caller names: that name's alone, never the uses recorded under another.
TEST_F(Headless, FilterOfAListRanksWithTheHistoryItsCallerNamesOnly) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // b has nine uses under plain dmenu and c three under the name menu, so each possible mix-up
    // of the two scopes would move a different entry to the top.
    write_file(dir_ / "state/quorle/history",
               fmt::format("quorle-history 1\ndmenu\tb\t9\t{0}\ndmenu:menu\tc\t3\t{0}\n", now));
    write_file(dir_ / "history.ini", "[history]\nenabled = true\n");
    struct Case {
        std::vector<std::string> flags;
        std::string names;
    };
    // Without a name the input order a, b, c stands although b has recorded uses. With menu, c
    // moves to the front and a and b keep their order behind it. The name other has no records, so
    // again nothing moves.
    for (const Case& c : {Case{{}, "a b c "}, Case{{"-history", "menu"}, "c a b "},
                          Case{{"-history", "other"}, "a b c "}}) {
        // The empty filter matches all three lines with nothing to tell them apart, which leaves
        // the history as the one thing that can change the order. It must directly follow
        // --filter, so the extra flags are appended after it.
        std::vector<std::string> argv = {quorle::testing::quorle_program(), "-m", "dmenu", "-c",
                                         (dir_ / "history.ini").string(), "--filter", ""};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        const auto r = run(argv, "a\nb\nc\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string names;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            names += nlohmann::json::parse(line).at("name").get<std::string>() + " ";
        }
        EXPECT_EQ(names, c.names) << testing::PrintToString(c.flags);
    }
}

// Without -m the program lists drun mode. Just the data home is redirected to the test's
// directory, so the test searches for the one line it knows instead of comparing the whole output.
TEST_F(Headless, DrunDumpHoldsTheShownApplicationsOnly) {
    write_fixtures(dir_);
    const auto r = quorle({"--dump"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(R"("id":"zzq-editor","name":"Zzq Editor"})"
                         "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Zzq Hidden"), std::string::npos) << r.out;
}

// With the example configuration, the listings name entries and find them as its popup does:
// generic names shown, keywords matched, actions listed.
TEST_F(Headless, DrunListingsFollowTheExampleConfiguration) {
    // copy creates the applications directory itself but not its parent, so share has to exist
    // first.
    std::filesystem::create_directories(dir_ / "share");
    std::filesystem::copy(QUORLE_DEBIAN_APPLICATIONS, dir_ / "share/applications");
    // The config directory is never created, so a run without --config finds no configuration file
    // there. LC_ALL fixes the locale, on which the names taken from desktop files can depend.
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                                    {"LC_ALL", "C.UTF-8"}};
    // Returns the listed entries keyed by name, so the ranking is lost, and of several entries
    // with the same name the first one listed is kept.
    const auto names = [&](std::vector<std::string> args) {
        args.insert(args.begin(), quorle::testing::quorle_program());
        const auto r = run(std::move(args), std::nullopt, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::map<std::string, nlohmann::json> listed;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            auto value = nlohmann::json::parse(line);
            listed.emplace(value.at("name").get<std::string>(), std::move(value));
        }
        return listed;
    };
    const std::string example = QUORLE_EXAMPLE_CONFIG;

    const auto process = names({"--filter", "process", "--config", example});
    EXPECT_TRUE(process.contains("Htop \u2014 Process Viewer"));
    const auto editor = names({"--filter", "editor", "--config", example});
    // L3afpad is listed without a generic name, and its own name does not contain the query's
    // letters, so it can be here only through something else that was matched, such as its
    // keywords.
    for (const char* name : {"Mousepad \u2014 Text Editor", "Vim \u2014 Text Editor", "L3afpad"}) {
        EXPECT_TRUE(editor.contains(name)) << name;
    }
    const auto dump = names({"--dump", "--config", example});
    // at() throws for a missing key, so the test has to end here if the action is not listed.
    ASSERT_TRUE(dump.contains("Mousepad: Mousepad Preferences"));
    // An action is an entry of its own: its id is the desktop file's id, a colon and the action's
    // name, and its data has the action's command but still the path of the application's file.
    EXPECT_EQ(dump.at("Mousepad: Mousepad Preferences"),
              (nlohmann::json{{"id", "org.xfce.mousepad:preferences"},
                              {"name", "Mousepad: Mousepad Preferences"},
                              {"description", nullptr},
                              {"icon", "org.xfce.mousepad"},
                              {"data",
                               {{"exec", "mousepad --preferences"},
                                {"path", (dir_ / "share/applications/org.xfce.mousepad.desktop")
                                             .string()},
                                {"action", "preferences"}}}}));

    // Without a configuration file, none of it.
    for (const auto& [name, entry] : names({"--filter", "process"})) {
        EXPECT_FALSE(name.starts_with("Htop")) << name;
    }
    const auto plain = names({"--dump"});
    EXPECT_TRUE(plain.contains("Mousepad"));
    EXPECT_FALSE(plain.contains("Mousepad: Mousepad Preferences"));
}

TEST_F(Headless, WindowModeListsVornsWindows) {
    using quorle::testing::FakeReply;
    // Must be listening at vorn.sock in the directory XDG_RUNTIME_DIR names before the program
    // starts, since that is where the client looks.
    quorle::testing::FakeVorn vorn(dir_ / "run/vorn.sock");
    // Prepared before the run, because the fake answers an unprepared command with a bare success
    // that carries no windows. The second window has no class, which must not keep it from being
    // listed.
    vorn.on(
        "get_windows",
        FakeReply::line(R"({"success":true,"data":[)"
                        R"({"id":7,"title":"Shell","class":"Term","workspace":1,"focused":true},)"
                        R"({"id":42,"title":"Notes","workspace":2,"focused":false}]})"));
    // The lower-case query finds the title "Notes" and leaves "Shell" out. The numeric id 42
    // becomes a string as the entry's id but stays a number in its data.
    const auto r = quorle({"-m", "window", "--filter", "notes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        R"({"data":{"focused":false,"window_id":42,"workspace":2},"description":"Window 42 [WS 2]","icon":null,"id":"42","name":"Notes","score":)" +
            std::string("140}\n"));
}

TEST_F(Headless, ErrorsExitOneWithNothingOnStandardOutput) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string error;
    };
    // The texts are searched for within standard error, since log lines may surround them. The
    // last one stops after the colon because what follows depends on the system's reason.
    const std::vector<Case> cases = {
        {"unknown mode", {"-m", "bogus", "--dump"}, "Error: Unknown mode: bogus\n"},
        {"script without a source",
         {"-m", "script", "--dump"},
         "Error: Script mode requires --source argument\n"},
        {"script that cannot start",
         {"-m", "script", "-s", (dir_ / "missing").string(), "--filter", "x"},
         "Error: Failed to start script: "},
    };
    for (const Case& c : cases) {
        const auto r = quorle(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << "\n" << r.err;
    }
}

TEST_F(Headless, OneListingAtATimeAndNotWithTheDaemon) {
    // Two listings at once, a listing with the daemon, and a filter without its text are mistakes
    // in the command line itself, which exit with 2, unlike the failures above, which exit with 1.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--dump", "--filter", "x"}, {"--daemon", "--dump"}, {"--filter"}}) {
        const auto r = quorle(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_EQ(r.out, "");
    }
}

// `count` lines of about 200 bytes, none holding a "q": a list whose JSON form is large.
std::string long_lines(std::size_t count) {
    std::string lines;
    const std::string filler(180, 'a');
    for (std::size_t i = 0; i < count; ++i) {
        // The number makes each line distinct. For i = 0 it is 11 + 1 + 1 + 180 = 193 characters
        // and a newline; six-digit numbers make it 198.
        lines += "/usr/share/" + std::to_string(i) + "/" + filler + "\n";
    }
    return lines;
}

TEST_F(Headless, ALongListingIsWrittenAsItGoesNotHeldInMemory) {
    // A line appears twice in its JSON object, as id and as name, so a six-digit one takes 2 * 198
    // + 63 = 459 bytes. The whole listing comes to about 89,000 KiB, far more than the margin
    // allowed at the end.
    constexpr std::size_t lines = 200'000;
    const std::string input = long_lines(lines);
    // Freed blocks held back by AddressSanitizer would count as resident.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::map<std::string, std::string> env = {
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1"}};
    // The same entries loaded, once with nothing to print and once printed in full, each under
    // GNU time, which reports the peak of the process it starts (a process started from this
    // one would be charged this one's memory too).
    const auto peak_kib = [&](const std::vector<std::string>& args, ProcessResult& result) {
        const std::string figure = (dir_ / "peak").string();
        // %M is the peak resident size in KiB. -o sends the figure to a file, which keeps it out
        // of the standard error the test reads.
        std::vector<std::string> argv = {
            "/usr/bin/time", "-f", "%M", "-o", figure, quorle::testing::quorle_program()};
        argv.insert(argv.end(), args.begin(), args.end());
        result = run(argv, input, env);
        // The leading zero turns an empty file into 0 instead of an exception from stol; a real
        // figure is unchanged, as the base stays ten. The check of loaded_kib below then catches
        // the 0.
        return std::stol("0" + quorle_testing::read_file(figure));
    };
    ProcessResult loaded_only;
    ProcessResult dumped;
    // No line holds a q, so this run loads all the entries and prints none: its peak is the cost
    // of the entries alone.
    const long loaded_kib = peak_kib({"-m", "dmenu", "--filter", "qqq"}, loaded_only);
    const long dumped_kib = peak_kib({"-m", "dmenu", "--dump"}, dumped);
    ASSERT_EQ(loaded_only.exit_code, 0) << loaded_only.err;
    ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
    EXPECT_EQ(loaded_only.out, "");
    ASSERT_EQ(std::count(dumped.out.begin(), dumped.out.end(), '\n'), lines);
    EXPECT_TRUE(dumped.out.starts_with(
        R"({"data":null,"description":null,"icon":null,"id":"/usr/share/0/aaa)"));
    EXPECT_TRUE(dumped.out.ends_with("aaaa\"}\n"));
    // The listing is over 80 MB; writing it costs a buffer, not its size.
    const long listing_kib = static_cast<long>(dumped.out.size() / 1024);
    // Makes sure the comparison below can tell the difference: at more than 81,920 KiB, a listing
    // held whole in memory would go well past the 16,384 KiB of slack.
    ASSERT_GT(listing_kib, 80 * 1024);
    ASSERT_GT(loaded_kib, 0);
    EXPECT_LT(dumped_kib, loaded_kib + 16 * 1024)
        << "loaded only: " << loaded_kib << " KiB, listing: " << listing_kib << " KiB";
}

TEST_F(Headless, AFailedWriteIsAnErrorWhereverItHappens) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    };
    // Two lines fit into a buffer, so their failure shows when it is flushed at the end. 5,000
    // lines give more than 2 MB, which fails while entries are still being written; the filter "a"
    // matches all of them, so its output is just as long.
    const std::vector<Case> cases = {
        {"a short dump, written at the end", {"-m", "dmenu", "--dump"}, "a\nb\n"},
        {"a long dump, failing at its first block", {"-m", "dmenu", "--dump"}, long_lines(5'000)},
        {"a filter", {"-m", "dmenu", "--filter", "a"}, long_lines(5'000)},
    };
    for (const Case& c : cases) {
        const auto r = quorle_to_full_disk(c.args, c.input);
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("Error: Failed to write standard output\n"), std::string::npos)
            << c.what << "\n"
            << r.err;
    }
}

}  // namespace
