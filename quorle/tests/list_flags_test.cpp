// List mode's dmenu and rofi flags, end to end on a private X server: for each flag an input and
// the keys typed, then the bytes printed and the exit status. The same table runs against
// dmenu and `rofi -dmenu` where they are installed, for the rows where the flag means the same
// in both; and the scripts that ship with them (dmenu_run, pass's passmenu) run unchanged
// through a link named dmenu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <quorle_testing/files.hpp>
#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>
#include <quorle_testing/xvfb_client.hpp>

#include "popup_support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::Process;
using quorle_testing::ProcessOptions;
using quorle_testing::TempDir;
using quorle_testing::wait_until;
using quorle_testing::write_file;

// Which programs a row's flags mean the same thing in.
enum Peers : unsigned { quorle_only = 0, dmenu_too = 1, rofi_too = 2, both = 3 };

struct FlagRow {
    const char* label;
    std::vector<std::string> flags;
    std::string input;
    /// Keys in order: ":text" types text, anything else is an xdotool key name.
    std::vector<std::string> keys;
    std::string out;
    int status;
    unsigned peers;
};

// Test names print the row's label rather than its bytes.
void PrintTo(const FlagRow& row, std::ostream* os) {
    *os << row.label;
}

const std::string abc = "alpha\nbeta\ngamma\n";

// clang-format off
const std::vector<FlagRow> rows = {
    {"Enter", {}, abc, {"Return"}, "alpha\n", 0, both},
    {"Escape", {}, abc, {":al", "Escape"}, "", 1, both},
    {"TypedText", {}, abc, {":zzz", "Return"}, "zzz\n", 0, both},
    {"Prompt", {"-p", "Pick:"}, abc, {":bet", "Return"}, "beta\n", 0, both},
    {"CaseMatters", {}, abc, {":GAM", "Return"}, "GAM\n", 0, both},
    {"IgnoreCase", {"-i"}, abc, {":GAM", "Return"}, "gamma\n", 0, both},
    {"Lines", {"-l", "2"}, abc, {"Down", "Down", "Return"}, "gamma\n", 0, both},
    // rofi 1.7 wants -m as a name and refuses a number.
    {"Monitor", {"-m", "0"}, abc, {"Down", "Return"}, "beta\n", 0, dmenu_too},
    {"DmenuLook", {"-b", "-f", "-fn", "monospace:size=11", "-nb", "#222222", "-nf", "#bbbbbb",
                   "-sb", "#005577", "-sf", "#eeeeee"}, abc, {":ga", "Return"}, "gamma\n", 0,
     dmenu_too},
    {"Embed", {"-w", "0"}, abc, {"Return"}, "alpha\n", 0, quorle_only},
    {"RofiLines", {"-lines", "2"}, abc, {"Down", "Return"}, "beta\n", 0, rofi_too},
    {"Message", {"-mesg", "Choose one"}, abc, {"Down", "Return"}, "beta\n", 0, rofi_too},
    {"NoCustom", {"-no-custom"}, abc, {":zzz", "Return", "Escape"}, "", 1, rofi_too},
    {"OnlyMatch", {"-only-match"}, abc, {":zzz", "Return", "BackSpace", "BackSpace", "BackSpace",
                                         ":gam", "Return"}, "gamma\n", 0, rofi_too},
    {"FormatOfARow", {"-format", "i:d:q:f:F"}, abc, {"Down", "Return"}, "1:2:'beta'::''\n", 0,
     rofi_too},
    {"FormatOfTypedText", {"-format", "i d s F"}, abc, {":it's", "Return"},
     "-1 0 it's 'it'\\''s'\n", 0, rofi_too},
    {"Select", {"-select", "bet"}, abc, {"Return"}, "beta\n", 0, rofi_too},
    {"SelectedRow", {"-selected-row", "2"}, abc, {"Return"}, "gamma\n", 0, rofi_too},
    {"MultiSelect", {"-multi-select"}, abc, {"shift+Return", "Down", "shift+Return", "Return"},
     "alpha\ngamma\n", 0, rofi_too},
    {"MultiSelectNoneMarked", {"-multi-select"}, abc, {"Down", "Return"}, "beta\n", 0, rofi_too},
    {"Password", {"-password"}, abc, {":s3cret", "Return"}, "s3cret\n", 0, rofi_too},
    {"Separator", {"-sep", "|"}, "one|two x|three", {":two", "Return"}, "two x\n", 0, rofi_too},
    {"ActiveAndUrgent", {"-a", "0", "-u", "1:"}, abc, {"Down", "Return"}, "beta\n", 0, rofi_too},
    {"Filter", {"-filter", "gam"}, abc, {"Return"}, "gamma\n", 0, rofi_too},
    {"AutoSelect", {"-auto-select"}, abc, {":gam"}, "gamma\n", 0, rofi_too},
    {"MarkupRows", {"-markup-rows"}, "<b>bold</b>\nplain\n", {":bold", "Return"},
     "<b>bold</b>\n", 0, rofi_too},
    {"CustomKey", {"-kb-custom-1", "Control+y"}, abc, {"Down", "ctrl+y"}, "beta\n", 10, rofi_too},
    {"CustomKeyNineteen", {"-kb-custom-19", "Control+F5"}, abc, {"Down", "ctrl+F5"}, "beta\n", 28,
     rofi_too},
    {"DefaultCustomKey", {}, abc, {":zzz", "alt+2"}, "zzz\n", 11, rofi_too},
    {"ThemeFlags", {"-theme-str", "window { width: 50%; }", "-width", "50", "-sync"}, abc,
     {"Return"}, "alpha\n", 0, rofi_too},
};
// clang-format on

// A private home and a PATH whose dmenu is quorle, on the test's X server.
class ListMenus : public quorle_testing::XvfbClientTest {
  protected:
    void SetUp() override {
        XvfbClientTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_symlink(quorle::testing::quorle_program(), dir_ / "bin/dmenu");
        for (const char* sub : {"config", "cache", "data", "runtime"}) {
            std::filesystem::create_directories(dir_ / sub);
        }
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    }

    // A private home for every program: the peers keep their caches and history there.
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", display()},
                {"NO_COLOR", "1"},
                {"HOME", dir_.path().string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_STATE_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()}};
    }

    // Whether some other client holds the keyboard: the menu is up and takes the keys.
    bool keyboard_taken() const {
        if (!x_->grab_keyboard()) return true;
        x_->ungrab_keyboard();
        x_->sync();
        return false;
    }

    // Runs `argv` over the row's input, types its keys once the keyboard is taken, and returns
    // how it ended.
    quorle_testing::ProcessResult run_row(std::vector<std::string> argv, const FlagRow& row) {
        auto env = environment();
        env["QUORLE_LOG"] = "debug";
        auto process = Process::spawn(
            ProcessOptions{.argv = std::move(argv), .env = env, .stdin_data = row.input});
        EXPECT_TRUE(process) << process.error();
        if (!process) return {};
        EXPECT_TRUE(wait_until([&] { return keyboard_taken() || !process->running(); }, 60s))
            << process->err_so_far();
        for (const std::string& key : row.keys) {
            if (key.starts_with(':')) {
                xdotool({"type", "--delay", "20", key.substr(1)});
            } else {
                xdotool({"key", key});
            }
        }
        auto result = process->wait(60s);
        // A menu that wants another key is over when its Escape comes.
        EXPECT_FALSE(result.timed_out) << result.err;
        // Nothing holds the keyboard for the next run.
        EXPECT_TRUE(wait_until([&] { return !keyboard_taken(); }, 30s));
        return result;
    }

    void expect_row(const std::string& who, std::vector<std::string> argv, const FlagRow& row) {
        argv.insert(argv.end(), row.flags.begin(), row.flags.end());
        const auto result = run_row(argv, row);
        EXPECT_EQ(result.out, row.out) << who << "\n" << result.err.substr(0, 4000);
        EXPECT_EQ(result.exit_code, row.status) << who << "\n" << result.err.substr(0, 4000);
    }

    static std::optional<std::string> installed(const std::string& program) {
        for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
            const auto path = std::filesystem::path(dir) / program;
            if (::access(path.c_str(), X_OK) == 0) return path.string();
        }
        return std::nullopt;
    }

    TempDir dir_;
};

class ListFlags : public ListMenus, public ::testing::WithParamInterface<FlagRow> {};

TEST_P(ListFlags, QuorleAsRofiSpellsIt) {
    const FlagRow& row = GetParam();
    expect_row("quorle -dmenu", {quorle::testing::quorle_program(), "-dmenu"}, row);
}

TEST_P(ListFlags, QuorleLinkedAsDmenu) {
    const FlagRow& row = GetParam();
    if ((row.peers & dmenu_too) == 0) GTEST_SKIP() << "not one of dmenu's flags";
    expect_row("quorle as dmenu", {(dir_ / "bin/dmenu").string()}, row);
}

TEST_P(ListFlags, DmenuAgrees) {
    const FlagRow& row = GetParam();
    if ((row.peers & dmenu_too) == 0) GTEST_SKIP() << "not one of dmenu's flags";
    const auto dmenu = installed("dmenu");
    if (!dmenu) GTEST_SKIP() << "dmenu is not installed";
    expect_row("dmenu", {*dmenu}, row);
}

TEST_P(ListFlags, RofiAgrees) {
    const FlagRow& row = GetParam();
    if ((row.peers & rofi_too) == 0) GTEST_SKIP() << "not one of rofi's flags";
    const auto rofi = installed("rofi");
    if (!rofi) GTEST_SKIP() << "rofi is not installed";
    // Reading the whole input before the window opens, so the first key finds every row.
    expect_row("rofi -dmenu", {*rofi, "-dmenu", "-sync"}, row);
}

INSTANTIATE_TEST_SUITE_P(Table, ListFlags, ::testing::ValuesIn(rows),
                         [](const auto& row_info) { return std::string(row_info.param.label); });

// ---- The history: a list keeps its input's order unless its caller names a history ----

// A power menu chosen from twice with history switched on in the configuration: the first popup
// takes "Shutdown" (Down, Enter), the second only Enter. A list keeps its input's order, for
// -selected-row and -format i too, unless its caller names a history of its own; two names never
// share one; a -password popup neither reads nor records one, whatever is asked.
struct HistoryRow {
    const char* label;
    std::vector<std::string> first;   ///< flags of the popup that chooses Shutdown
    std::vector<std::string> second;  ///< flags of the popup that then takes Enter
    std::string out;                  ///< what the second printed
    /// The history file's lines after both, in file order, each without its last-use field;
    /// none: there is no file.
    std::vector<std::string> recorded;
    bool rofi_too;  ///< rofi -dmenu, run the same way, prints the same
};

void PrintTo(const HistoryRow& row, std::ostream* os) {
    *os << row.label;
}

const std::string power_menu = "Cancel\nShutdown\nReboot\n";

// clang-format off
const std::vector<HistoryRow> history_rows = {
    {"InputOrderKept", {}, {}, "Cancel\n", {}, true},
    {"SelectedRowAndIndexCountTheInput", {}, {"-selected-row", "0", "-format", "i"}, "0\n", {},
     true},
    {"NamedHistoryPutsTheChoiceFirst", {"-history", "power"}, {"-history", "power"},
     "Shutdown\n", {"dmenu:power\tShutdown\t2"}, false},
    {"NamedHistoryIndexIsStillTheInputs", {"-history", "power"},
     {"-history", "power", "-format", "i"}, "1\n", {"dmenu:power\tShutdown\t2"}, false},
    {"AnotherNameIsAnotherHistory", {"-history", "power"}, {"-history", "session"}, "Cancel\n",
     {"dmenu:power\tShutdown\t1", "dmenu:session\tCancel\t1"}, false},
    {"PasswordNeverRecords", {"-history", "power", "-password"}, {"-history", "power"},
     "Cancel\n", {"dmenu:power\tCancel\t1"}, false},
    {"PasswordNeverReads", {"-history", "power"}, {"-history", "power", "-password"},
     "Cancel\n", {"dmenu:power\tShutdown\t1"}, false},
};
// clang-format on

class ListHistory : public ListMenus, public ::testing::WithParamInterface<HistoryRow> {
  protected:
    // Runs the row's two popups, each `menu` followed by its flags, and gives what the second
    // printed.
    std::string choose_twice(const std::vector<std::string>& menu) {
        const HistoryRow& row = GetParam();
        write_file(dir_ / "config/quorle/config.ini", "[history]\nenabled = true\n");
        const auto run = [&](const std::vector<std::string>& flags,
                             std::vector<std::string> keys) {
            std::vector<std::string> argv = menu;
            argv.insert(argv.end(), flags.begin(), flags.end());
            return run_row(argv, FlagRow{row.label, {}, power_menu, std::move(keys), "", 0,
                                         quorle_only});
        };
        const auto first = run(row.first, {"Down", "Return"});
        EXPECT_EQ(first.out, "Shutdown\n") << first.err.substr(0, 4000);
        const auto second = run(row.second, {"Return"});
        EXPECT_EQ(second.exit_code, 0) << second.err.substr(0, 4000);
        return second.out;
    }

    // The history file's lines without the header and each line's last use.
    std::optional<std::vector<std::string>> recorded() const {
        const auto file = dir_ / "data/quorle/history";
        if (!std::filesystem::exists(file)) return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream text(quorle_testing::read_file(file));
        std::string line;
        std::getline(text, line);
        EXPECT_EQ(line, "quorle-history 1");
        while (std::getline(text, line)) lines.push_back(line.substr(0, line.rfind('\t')));
        return lines;
    }
};

TEST_P(ListHistory, QuorleKeepsTheInputOrderUnlessAHistoryIsNamed) {
    const HistoryRow& row = GetParam();
    EXPECT_EQ(choose_twice({quorle::testing::quorle_program(), "-dmenu"}), row.out);
    const auto lines = recorded();
    if (row.recorded.empty()) {
        EXPECT_FALSE(lines) << testing::PrintToString(*lines);
    } else {
        EXPECT_EQ(lines, row.recorded);
    }
}

TEST_P(ListHistory, RofiAgrees) {
    const HistoryRow& row = GetParam();
    if (!row.rofi_too) GTEST_SKIP() << "-history is quorle's own";
    const auto rofi = installed("rofi");
    if (!rofi) GTEST_SKIP() << "rofi is not installed";
    EXPECT_EQ(choose_twice({*rofi, "-dmenu", "-sync"}), row.out);
}

INSTANTIATE_TEST_SUITE_P(Table, ListHistory, ::testing::ValuesIn(history_rows),
                         [](const auto& row_info) { return std::string(row_info.param.label); });

// What is typed with -password is printed as the choice and nowhere else: not in any log line
// at the most verbose level.
TEST_F(ListMenus, APasswordIsInNoLogLine) {
    auto env = environment();
    const auto argv =
        std::vector<std::string>{quorle::testing::quorle_program(), "-dmenu", "-password"};
    for (const char* level : {"trace"}) {
        auto process = Process::spawn(ProcessOptions{.argv = argv,
                                                     .env =
                                                         [&] {
                                                             auto e = env;
                                                             e["QUORLE_LOG"] = level;
                                                             return e;
                                                         }(),
                                                     .stdin_data = abc});
        ASSERT_TRUE(process) << process.error();
        ASSERT_TRUE(wait_until([&] { return keyboard_taken() || !process->running(); }, 60s));
        xdotool({"type", "--delay", "20", "Zq9secret"});
        xdotool({"key", "Return"});
        const auto result = process->wait(60s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "Zq9secret\n");
        // The log was written (its level took effect), and none of its lines has the password.
        EXPECT_NE(result.err.find("DEBUG"), std::string::npos) << result.err.substr(0, 2000);
        EXPECT_EQ(result.err.find("Zq9"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("secret"), std::string::npos) << result.err;
        EXPECT_TRUE(wait_until([&] { return !keyboard_taken(); }, 30s));
    }
}

// Where the popup opens: -b puts it at the bottom of the 1920 × 1080 monitor; a monitor that
// is not there leaves it on the primary one, with a warning.
TEST_F(ListMenus, BottomAndAMissingMonitor) {
    struct Case {
        std::vector<std::string> flags;
        std::int32_t y;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {{"-b"}, 1080 - 400, nullptr},
        {{"-m", "0", "-b"}, 1080 - 400, nullptr},
        {{"-m", "7"}, (1080 - 400) / 3, "No monitor 7 (1 found): the primary monitor is used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        std::vector<std::string> argv = {quorle::testing::quorle_program(), "-dmenu"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        auto process =
            Process::spawn(ProcessOptions{.argv = argv, .env = environment(), .stdin_data = abc});
        ASSERT_TRUE(process) << process.error();
        // The keyboard is taken before the window exists: wait for both.
        ASSERT_TRUE(wait_until(
            [&] {
                return (keyboard_taken() && !x_->windows_named("quorle").empty()) ||
                       !process->running();
            },
            60s));
        const auto windows = x_->windows_named("quorle");
        ASSERT_FALSE(windows.empty());
        const auto geometry = x_->geometry(windows.front());
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->x, (1920 - 600) / 2);
        EXPECT_EQ(geometry->y, c.y);
        xdotool({"key", "Escape"});
        const auto result = process->wait(60s);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        if (c.warning) {
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
        }
        EXPECT_TRUE(wait_until([&] { return !keyboard_taken(); }, 30s));
    }
}

// dmenu_run, as its package ships it, lists PATH through dmenu and runs the choice: with quorle
// linked as dmenu first on PATH, the program chosen runs.
TEST_F(ListMenus, DmenuRunStartsTheChosenProgram) {
    const auto dmenu_run = installed("dmenu_run");
    if (!dmenu_run || !installed("dmenu_path")) GTEST_SKIP() << "dmenu_run is not installed";
    const auto marker = dir_ / "marker";
    write_file(dir_ / "bin/qzmarkprog", "#!/bin/sh\necho ran > \"$QUORLE_TEST_MARKER\"\n", 0755);
    auto env = environment();
    env["PATH"] = (dir_ / "bin").string() + ":/usr/bin:/bin";
    env["SHELL"] = "/bin/sh";
    env["QUORLE_TEST_MARKER"] = marker.string();
    auto script = Process::spawn(ProcessOptions{.argv = {*dmenu_run}, .env = env});
    ASSERT_TRUE(script) << script.error();
    ASSERT_TRUE(wait_until([&] { return keyboard_taken(); }, 60s)) << script->err_so_far();
    xdotool({"type", "--delay", "20", "qzmarkprog"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }, 60s));
    EXPECT_EQ(quorle_testing::read_file(marker), "ran\n");
    EXPECT_TRUE(wait_until([&] { return !keyboard_taken(); }, 30s));
}

// pass's passmenu, unchanged: the entries of a throwaway store through dmenu, and the chosen
// entry's password on the clipboard.
TEST_F(ListMenus, PassmenuPutsTheChosenPasswordOnTheClipboard) {
    const std::filesystem::path passmenu = "/usr/share/doc/pass/examples/dmenu/passmenu";
    if (!installed("pass") || !installed("gpg") || !installed("xclip") ||
        !std::filesystem::exists(passmenu)) {
        GTEST_SKIP() << "pass, gnupg or xclip is not installed";
    }
    // gpg-agent's socket path must stay short: the key lives in a directory of its own.
    TempDir gnupg;
    std::filesystem::permissions(gnupg.path(), std::filesystem::perms::owner_all);
    auto env = environment();
    env["PATH"] = (dir_ / "bin").string() + ":/usr/bin:/bin";
    env["GNUPGHOME"] = gnupg.path().string();
    env["PASSWORD_STORE_DIR"] = (dir_ / "store").string();
    env["PASSWORD_STORE_CLIP_TIME"] = "120";
    const auto run = [&](std::vector<std::string> argv, std::optional<std::string> input = {}) {
        auto r = quorle_testing::run_process(
            ProcessOptions{.argv = std::move(argv), .env = env, .stdin_data = std::move(input)},
            120s);
        EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    };
    run({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
         "quorle test <quorle-test@example.invalid>", "future-default", "default", "never"});
    run({"pass", "init", "quorle-test@example.invalid"});
    run({"pass", "insert", "--echo", "web/site"}, "Hunter2-pw\n");
    run({"pass", "insert", "--echo", "mail"}, "other-pw\n");

    // With history on, what passmenu lists is still nobody's record.
    write_file(dir_ / "config/quorle/config.ini", "[history]\nenabled = true\n");
    auto script = Process::spawn(ProcessOptions{.argv = {"bash", passmenu.string()}, .env = env});
    ASSERT_TRUE(script) << script.error();
    ASSERT_TRUE(wait_until([&] { return keyboard_taken(); }, 60s)) << script->err_so_far();
    xdotool({"type", "--delay", "20", "web/site"});
    xdotool({"key", "Return"});
    const auto ended = script->wait(120s);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    std::string clipboard;
    EXPECT_TRUE(wait_until(
        [&] {
            auto r = quorle_testing::run_process(
                ProcessOptions{.argv = {"xclip", "-o", "-selection", "clipboard"}, .env = env},
                30s);
            clipboard = r ? r->out : "";
            return clipboard == "Hunter2-pw";
        },
        60s, 100ms))
        << clipboard;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data/quorle/history"));
    run({"gpgconf", "--kill", "gpg-agent"});
}

}  // namespace
