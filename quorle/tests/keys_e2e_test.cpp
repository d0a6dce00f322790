// The real quorle program on private X servers, driven as a user's hands drive it: the editing
// keys of readline and dmenu, Tab, Shift+Enter and a click beside the popup typed through
// XTEST, each row of a table giving what is printed and the exit status; what the keys type
// under the server's layout and under the fixed US table; a click the moment the popup
// appears; run mode running a typed command line; and the monitor the popup opens on, among
// monitors set up with `xrandr --setmonitor`.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <quorle_testing/files.hpp>
#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>
#include <quorle_testing/xvfb.hpp>

#include "base/x_reply.hpp"
#include "popup_support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::Process;
using quorle_testing::ProcessOptions;
using quorle_testing::TempDir;
using quorle_testing::wait_until;
using quorle_testing::write_file;

// What the hands do, one step at a time: xdotool key names (`ctrl+u`), text to type, or a
// click at a point of the screen.
struct Step {
    enum class Kind { Keys, Text, Click } kind;
    std::string what;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

Step keys(std::string names) {
    return {Step::Kind::Keys, std::move(names)};
}
Step text(std::string typed) {
    return {Step::Kind::Text, std::move(typed)};
}
Step click(std::int16_t x, std::int16_t y) {
    return {Step::Kind::Click, {}, x, y};
}

// One private server with the test's own connection to it, and a scratch directory holding a
// PATH and a configuration for the launcher.
class Desk {
  public:
    explicit Desk(quorle_testing::XvfbOptions options = {}) {
        auto server = quorle_testing::Xvfb::start(options);
        EXPECT_TRUE(server) << server.error();
        if (!server) return;
        server_.emplace(std::move(*server));
        auto client = quorle_testing::XClient::open(server_->display());
        EXPECT_TRUE(client) << client.error();
        if (client) x_.emplace(std::move(*client));
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_symlink("/bin/sh", dir_ / "bin/sh");
        // Writes its arguments, each followed by |, where the test looks for them.
        write_file(dir_ / "bin/qargs", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$QUORLE_TEST_MARKER\"\n",
                   0755);
    }

    [[nodiscard]] bool ready() const { return server_.has_value() && x_.has_value(); }
    const quorle_testing::XClient& x() const { return *x_; }
    const std::string& display() const { return server_->display(); }
    std::filesystem::path marker() const { return dir_ / "marker"; }

    void configure(const std::string& ini) const {
        write_file(dir_ / "config/quorle/config.ini", ini);
    }

    // Runs a program of the X tools against this server.
    void run(const std::vector<std::string>& argv) const {
        auto r = quorle_testing::run_process(
            ProcessOptions{.argv = argv, .env = {{"DISPLAY", display()}}}, 60s);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->exit_code, 0) << argv.front() << ": " << r->err;
    }

    // Starts quorle with `args` (and `input` on its standard input) and waits until the popup
    // holds the keyboard and the pointer, has drawn its first frame and its window is viewable:
    // a click on it from then on is reported on it.
    Process start(std::vector<std::string> args, std::optional<std::string> input = {}) const {
        auto process = quorle::testing::start_popup(options(std::move(args), std::move(input)),
                                                    "First frame drawn");
        EXPECT_TRUE(wait_until(
            [&] {
                const auto found = x_->windows_named("quorle");
                return !found.empty() && x_->viewable(found.front());
            },
            30s));
        return process;
    }

    // Starts quorle as `start` does, without waiting for anything.
    Process launch(std::vector<std::string> args, std::optional<std::string> input = {}) const {
        auto spawned = Process::spawn(options(std::move(args), std::move(input)));
        EXPECT_TRUE(spawned) << spawned.error();
        // Without a child there is nothing to go on with: value() throws, which ends the test.
        return std::move(spawned).value();
    }

    void perform(const Step& step) const {
        switch (step.kind) {
            case Step::Kind::Keys:
                run({"xdotool", "key", "--clearmodifiers", step.what});
                break;
            case Step::Kind::Text:
                run({"xdotool", "type", "--delay", "1", step.what});
                break;
            case Step::Kind::Click:
                x_->move_pointer(step.x, step.y);
                x_->button(1, true);
                x_->button(1, false);
                x_->sync();
                break;
        }
    }

    // The popup's window, once it is there.
    std::optional<quorle_testing::XClient::Geometry> popup_geometry() const {
        std::optional<quorle_testing::XClient::Geometry> geometry;
        EXPECT_TRUE(wait_until(
            [&] {
                const auto found = x_->windows_named("quorle");
                if (found.empty()) return false;
                geometry = x_->geometry(found.front());
                return geometry.has_value();
            },
            30s));
        return geometry;
    }

  private:
    ProcessOptions options(std::vector<std::string> args, std::optional<std::string> input) const {
        args.insert(args.begin(), quorle::testing::quorle_program());
        auto env = quorle::testing::popup_environment(display(), dir_.path());
        env["LANG"] = "C.UTF-8";
        return ProcessOptions{.argv = std::move(args),
                              .env = std::move(env),
                              .unset_env = {"LC_ALL", "LC_CTYPE", "XCOMPOSEFILE"},
                              .stdin_data = std::move(input)};
    }

    std::optional<quorle_testing::Xvfb> server_;
    std::optional<quorle_testing::XClient> x_;
    TempDir dir_;
};

// ---- Keys in list mode: the bytes printed and the exit status ----

struct KeyRow {
    const char* label;
    std::vector<Step> steps;
    std::string out;
    int status;
};

void PrintTo(const KeyRow& row, std::ostream* os) {
    *os << row.label;
}

// The popup of a 1920×1080 screen lies at (660, 226) to (1260, 626).
const std::vector<KeyRow> key_rows = {
    {"ctrl_u_deletes_to_the_start",
     {text("zzz"), keys("ctrl+u"), text("gam"), keys("Return")},
     "gamma two\n",
     0},
    {"ctrl_a_and_ctrl_e",
     {text("lpha"), keys("ctrl+a"), text("a"), keys("ctrl+e"), text("zz"), keys("Return")},
     "alphazz\n",
     0},
    {"ctrl_k_deletes_to_the_end",
     {text("be zz"), keys("ctrl+Left"), keys("ctrl+k"), keys("Return")},
     "beta\n",
     0},
    {"ctrl_w_deletes_the_word_before",
     {text("gamma zz"), keys("ctrl+w"), keys("Return")},
     "gamma two\n",
     0},
    {"ctrl_backspace_deletes_the_word_before",
     {text("beta zz"), keys("ctrl+BackSpace"), keys("Return")},
     "beta\n",
     0},
    {"ctrl_right_moves_by_word",
     {text("zz alpha"), keys("Home"), keys("ctrl+Right"), keys("ctrl+u"), keys("Return")},
     "alpha\n",
     0},
    {"ctrl_n_ctrl_p_and_ctrl_m",
     {keys("ctrl+n"), keys("ctrl+n"), keys("ctrl+p"), keys("ctrl+m")},
     "beta\n",
     0},
    {"ctrl_j_is_enter", {keys("ctrl+n"), keys("ctrl+j")}, "beta\n", 0},
    {"ctrl_c_dismisses", {text("al"), keys("ctrl+c")}, "", 1},
    {"ctrl_g_dismisses", {keys("ctrl+g")}, "", 1},
    {"ctrl_bracket_dismisses", {keys("ctrl+bracketleft")}, "", 1},
    {"ctrl_with_another_letter_types_nothing",
     {text("be"), keys("ctrl+x"), keys("shift+Return")},
     "be\n",
     0},
    {"tab_completes_to_the_highlighted_line",
     {text("gam"), keys("Tab"), text("s"), keys("shift+Return")},
     "gamma twos\n",
     0},
    {"shift_enter_prints_the_typed_text_though_a_line_matches",
     {text("al"), keys("shift+Return")},
     "al\n",
     0},
    {"shift_enter_with_nothing_typed_prints_an_empty_line", {keys("shift+Return")}, "\n", 0},
    {"a_click_beside_the_popup_dismisses", {text("al"), click(100, 100)}, "", 1},
    {"a_click_on_a_row_still_chooses_it", {click(900, 226 + 54 + 30 + 15)}, "beta\n", 0},
};

class QuorleKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(QuorleKeys, PrintsAndExits) {
    const KeyRow& row = GetParam();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    auto quorle = desk.start({"-m", "dmenu"}, "alpha\nbeta\ngamma two\n");
    for (const Step& step : row.steps) desk.perform(step);
    const auto result = quorle.wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, row.status) << result.err;
    EXPECT_EQ(result.out, row.out);
}

INSTANTIATE_TEST_SUITE_P(Table, QuorleKeys, ::testing::ValuesIn(key_rows),
                         [](const auto& row) { return std::string(row.param.label); });

// ---- The keyboard layout: the server's, unless the configuration asks for the US table ----

struct LayoutRow {
    const char* label;
    const char* layout;  ///< loaded into the server with setxkbmap
    std::string config;  ///< the configuration file; empty: none
    std::vector<Step> steps;
    std::string out;
};

void PrintTo(const LayoutRow& row, std::ostream* os) {
    *os << row.label;
}

// xdotool types a text with the keys the server's map gives its characters, as a user of that
// layout would press them. The dead key composes through the compose table of the (UTF-8)
// locale; the fixed US table has no dead keys.
const std::vector<LayoutRow> layout_rows = {
    {"french_types_what_its_keys_show",
     "fr",
     "",
     {text("amazon"), keys("shift+Return")},
     "amazon\n"},
    {"us_types_as_before", "us", "", {text("amazon"), keys("shift+Return")}, "amazon\n"},
    {"layout_us_keeps_the_fixed_table_under_french",
     "fr",
     "[keyboard]\nlayout = us\n",
     {text("amazon"), keys("shift+Return")},
     "q;qwon\n"},
    {"layout_server_as_the_default_says",
     "fr",
     "[keyboard]\nlayout = server\n",
     {text("amazon"), keys("shift+Return")},
     "amazon\n"},
    {"a_dead_key_then_a_letter_composes",
     "fr",
     "",
     {keys("dead_circumflex"), keys("e"), text("t"), keys("shift+Return")},
     "êt\n"},
};

class QuorleLayout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(QuorleLayout, TypesWhatTheLayoutGives) {
    const LayoutRow& row = GetParam();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    desk.run({"setxkbmap", "-layout", row.layout});
    if (!row.config.empty()) desk.configure(row.config);
    auto quorle = desk.start({"-m", "dmenu"}, "être\nfête\n");
    for (const Step& step : row.steps) desk.perform(step);
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, row.out);
}

INSTANTIATE_TEST_SUITE_P(Table, QuorleLayout, ::testing::ValuesIn(layout_rows),
                         [](const auto& row) { return std::string(row.param.label); });

// ---- A click the moment the popup appears ----

// The popup holds the pointer from before its window is on screen: a click the server takes
// right after mapping the window (the test clicks as soon as it hears of the map) is the
// popup's, beside it as on it, and never reaches the window under the pointer. The test's own
// window at (0, 0), 200×100, stands for a terminal.
TEST(QuorleClick, AClickAsThePopupAppearsIsThePopups) {
    struct Case {
        const char* label;
        std::int16_t x, y;
        std::string out;
        int status;
    };
    const std::vector<Case> cases = {
        {"beside_the_popup_dismisses", 100, 50, "", 1},
        {"on_a_row_chooses_it", 900, 226 + 54 + 30 + 15, "beta\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Desk desk;
        ASSERT_TRUE(desk.ready());
        const auto& x = desk.x();
        const xcb_window_t terminal = x.focused_window(XCB_EVENT_MASK_BUTTON_PRESS);
        // Maps of top-level windows from now on.
        const std::uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x.raw(), x.root(), XCB_CW_EVENT_MASK, &substructure);
        x.move_pointer(c.x, c.y);
        x.sync();
        auto quorle = desk.launch({"-m", "dmenu"}, "alpha\nbeta\ngamma two\n");
        std::vector<std::uint8_t> terminal_events;
        const auto take_events = [&](bool until_map) {
            while (const base::x::Reply<xcb_generic_event_t> event{xcb_poll_for_event(x.raw())}) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_BUTTON_PRESS &&
                    reinterpret_cast<const xcb_button_press_event_t*>(event.get())->event ==
                        terminal) {
                    terminal_events.push_back(type);
                }
                if (until_map && type == XCB_MAP_NOTIFY &&
                    reinterpret_cast<const xcb_map_notify_event_t*>(event.get())
                        ->override_redirect) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(wait_until([&] { return take_events(true); }, 30s, 1ms))
            << "the popup was never mapped";
        x.button(1, true);
        x.button(1, false);
        x.sync();
        const auto result = quorle.wait(30s);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        x.sync();
        take_events(false);
        EXPECT_TRUE(terminal_events.empty()) << "the click reached the window beneath";
    }
}
// ---- Run mode: what matches nothing is a command line for sh -c ----

// Enter with nothing matching runs the typed command line, and so does Enter on the command
// line's own row, there because its first word is a program (both words of "qargs s" are in
// "qargs", which a search would run without arguments); Shift+Enter runs the text as typed
// whatever matches. qargs marks each argument it gets, followed by '|'.
TEST(QuorleRunTyped, TheTypedCommandLineRunsThroughTheShell) {
    struct Case {
        const char* label;
        const char* typed;
        const char* key;
        const char* arguments;
    };
    for (const Case& c : {Case{"enter_nothing_matching", "qargs 'one two' three", "Return",
                               "one two|three|"},
                          Case{"enter_on_the_command_line_though_it_matches", "qargs s",
                               "Return", "s|"},
                          Case{"shift_enter_though_matching", "qargs a", "shift+Return", "a|"}}) {
        SCOPED_TRACE(c.label);
        Desk desk;
        ASSERT_TRUE(desk.ready());
        auto quorle = desk.start({"-m", "run"});
        desk.perform(text(c.typed));
        desk.perform(keys(c.key));
        const auto result = quorle.wait(30s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(wait_until(
            [&] { return quorle_testing::read_file(desk.marker()).ends_with("|"); }, 30s));
        EXPECT_EQ(quorle_testing::read_file(desk.marker()), c.arguments);
    }
}

// ---- The monitor the popup opens on ----

struct MonitorRow {
    const char* label;
    std::string monitor;  ///< the value of [popup] monitor; empty: not set
    std::pair<std::int16_t, std::int16_t> pointer;
    bool active_window_on_left = false;
    // The monitor expected: its place and size.
    std::int32_t x, y;
    std::uint32_t width, height;
};

void PrintTo(const MonitorRow& row, std::ostream* os) {
    *os << row.label;
}

// Left (0, 0, 960×1080), Right (960, 0, 960×1080, primary, so first in the list) and Small
// (1400, 700, 400×300, smaller than the popup).
const std::vector<MonitorRow> monitor_rows = {
    {"unset_is_primary", "", {100, 100}, true, 960, 0, 960, 1080},
    {"primary", "primary", {100, 100}, true, 960, 0, 960, 1080},
    {"pointer", "pointer", {100, 100}, false, 0, 0, 960, 1080},
    {"focused_follows_the_active_window", "focused", {1000, 100}, true, 0, 0, 960, 1080},
    {"focused_without_an_active_window_is_the_pointers",
     "focused",
     {100, 100},
     false,
     0,
     0,
     960,
     1080},
    {"index_0_is_the_primary", "0", {100, 100}, false, 960, 0, 960, 1080},
    {"index_1", "1", {1000, 100}, false, 0, 0, 960, 1080},
    {"name", "Left", {1000, 100}, false, 0, 0, 960, 1080},
    {"unknown_name_is_primary", "Nowhere", {100, 100}, false, 960, 0, 960, 1080},
    {"too_small_shrinks_the_popup", "Small", {100, 100}, false, 1400, 700, 400, 300},
};

class QuorleMonitor : public ::testing::TestWithParam<MonitorRow> {};

TEST_P(QuorleMonitor, ThePopupIsCentredOnTheChosenMonitor) {
    const MonitorRow& row = GetParam();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    desk.run({"xrandr", "--setmonitor", "Left", "960/254x1080/286+0+0", "screen"});
    desk.run({"xrandr", "--setmonitor", "*Right", "960/254x1080/286+960+0", "none"});
    desk.run({"xrandr", "--setmonitor", "Small", "400/100x300/75+1400+700", "none"});
    if (!row.monitor.empty()) desk.configure("[popup]\nmonitor = " + row.monitor + "\n");
    const auto& x = desk.x();
    if (row.active_window_on_left) {
        // A window at (0, 0), 200×100, named the active one as a window manager names it.
        const xcb_window_t window = x.focused_window();
        xcb_change_property(x.raw(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window);
    }
    x.move_pointer(row.pointer.first, row.pointer.second);
    x.sync();
    auto quorle = desk.start({"-m", "dmenu"}, "one\n");
    const auto geometry = desk.popup_geometry();
    ASSERT_TRUE(geometry);
    const std::uint32_t width = std::min(600u, row.width);
    const std::uint32_t height = std::min(400u, row.height);
    EXPECT_EQ(geometry->width, width);
    EXPECT_EQ(geometry->height, height);
    EXPECT_EQ(geometry->x, row.x + static_cast<std::int32_t>(row.width - width) / 2);
    EXPECT_EQ(geometry->y, row.y + static_cast<std::int32_t>(row.height - height) / 3);
    desk.perform(keys("Escape"));
    EXPECT_EQ(quorle.wait(30s).exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, QuorleMonitor, ::testing::ValuesIn(monitor_rows),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
