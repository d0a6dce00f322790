// The popup's state without a display: key handling, filtering, paging and activation; and on a
// private X server, what the popup leaves behind when its loop ends.
#include "app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "base/x_lookup.hpp"
#include "entry_support.hpp"
#include "fixed_mode.hpp"
#include "history.hpp"
#include "logging.hpp"
#include "modes/run.hpp"
#include "modes/script.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/log_capture.hpp"
#include "quorle_testing/wait.hpp"
#include "quorle_testing/x11.hpp"
#include "quorle_testing/xvfb.hpp"
#include "support.hpp"
#include "text.hpp"

namespace quorle {
namespace {

using namespace std::chrono_literals;
using modes::Action;
using modes::Item;
using vorntk_x11::Key;
using vorntk_x11::KeyEvent;
using vorntk_x11::KeyKind;

using quorle::testing::FixedMode;

std::vector<Item> numbered(std::size_t n) {
    std::vector<Item> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = "item" + std::to_string(i);
        out.push_back(Item{.id = name, .name = name, .data = nullptr});
    }
    return out;
}

std::vector<Item> named(std::initializer_list<const char*> names) {
    std::vector<Item> out;
    for (const char* n : names) out.push_back(Item{.id = n, .name = n, .data = nullptr});
    return out;
}

App make_app(std::vector<Item> items, std::optional<Action> action = Action{Action::None{}}) {
    return App(std::make_unique<FixedMode>(std::move(items), std::move(action)));
}

KeyEvent press(KeyKind kind) {
    return KeyEvent{.key = Key::named(kind), .pressed = true};
}
KeyEvent press(char32_t c) {
    return KeyEvent{.key = Key::from_char(c), .pressed = true};
}

void type(App& app, std::string_view text) {
    for (const char c : text) app.handle_key(c == ' ' ? press(KeyKind::Space) : press(c));
}

// The names of a list of entries or of visible rows.
template <typename Range>
std::vector<std::string> names(const Range& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(std::string(item.name));
    return out;
}

// The names of the matching entries, best first.
std::vector<std::string> filtered_names(const App& app) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < app.filtered_items().size(); ++k) {
        out.push_back(app.filtered_item(k).name);
    }
    return out;
}

TEST(App, StartsWithEverythingInModeOrder) {
    App app = make_app(named({"b", "a", "c"}));
    EXPECT_EQ(filtered_names(app), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(app.state().query(), "");
    EXPECT_EQ(app.state().cursor(), 0u);
    EXPECT_EQ(app.state().max_visible(), 10u);
    EXPECT_FALSE(app.should_quit);
    EXPECT_FALSE(app.result_action);
}

TEST(App, PagingAndScrolling) {
    struct Step {
        KeyKind key;
        std::size_t selected;
        std::size_t scroll;
    };
    const std::vector<Step> steps = {
        {KeyKind::PageDown, 10, 1},  {KeyKind::PageDown, 20, 11}, {KeyKind::PageDown, 24, 15},
        {KeyKind::PageDown, 24, 15}, {KeyKind::PageUp, 14, 14},   {KeyKind::Up, 13, 13},
        {KeyKind::Down, 14, 13},     {KeyKind::PageUp, 4, 4},     {KeyKind::PageUp, 0, 0},
        {KeyKind::Up, 0, 0},
    };
    App app = make_app(numbered(25));
    for (const auto& step : steps) {
        app.handle_key(press(step.key));
        EXPECT_EQ(app.state().selected(), step.selected);
        EXPECT_EQ(app.state().scroll_offset(), step.scroll);
    }
}

TEST(App, DownFromTheLastVisibleRowScrollsOneRow) {
    App app = make_app(numbered(25));
    for (int i = 0; i < 9; ++i) app.handle_key(press(KeyKind::Down));
    EXPECT_EQ(app.state().selected(), 9u);
    EXPECT_EQ(app.state().scroll_offset(), 0u);
    app.handle_key(press(KeyKind::Down));
    EXPECT_EQ(app.state().selected(), 10u);
    EXPECT_EQ(app.state().scroll_offset(), 1u);
    const auto visible = app.visible_rows();
    EXPECT_EQ(visible.rows.size(), 10u);
    EXPECT_EQ(visible.rows.front().name, "item1");
    EXPECT_EQ(visible.selected_row, 9u);
}

TEST(App, VisibleRowsNearTheEnd) {
    App app = make_app(numbered(12));
    app.handle_key(press(KeyKind::PageDown));
    app.handle_key(press(KeyKind::PageDown));
    const auto visible = app.visible_rows();
    EXPECT_EQ(app.state().selected(), 11u);
    EXPECT_EQ(names(visible.rows).front(), "item2");
    EXPECT_EQ(visible.rows.size(), 10u);
    EXPECT_EQ(visible.selected_row, 9u);
}

TEST(App, WhichKeysRefilterAndResetTheSelection) {
    struct Case {
        std::vector<KeyEvent> keys;  // pressed after typing "it" and moving the selection down
        bool resets;
    };
    const std::vector<Case> cases = {
        {{press('e')}, true},
        {{press(KeyKind::Space)}, true},
        {{press(KeyKind::Backspace)}, true},
        {{press(KeyKind::Home), press(KeyKind::Delete)}, true},
        {{press(KeyKind::Left)}, false},
        {{press(KeyKind::Right)}, false},
        {{press(KeyKind::Home)}, false},
        {{press(KeyKind::End)}, false},
        {{press(KeyKind::Delete)}, false},                           // at the end: nothing
        {{press(KeyKind::Home), press(KeyKind::Backspace)}, false},  // at 0: nothing
        {{press(KeyKind::Tab)}, true},  // the query becomes the highlighted entry's name
        {{press(KeyKind::Insert)}, false},
        {{press(KeyKind::F5)}, false},
        {{KeyEvent{.key = Key::unknown(200), .pressed = true}}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        App app = make_app(numbered(25));
        type(app, "it");
        for (int d = 0; d < 12; ++d) app.handle_key(press(KeyKind::Down));
        ASSERT_EQ(app.state().selected(), 12u);
        for (const auto& key : cases[i].keys) app.handle_key(key);
        EXPECT_EQ(app.state().selected() == 0 && app.state().scroll_offset() == 0, cases[i].resets) << "case " << i;
    }
}

KeyEvent with(vorntk_x11::Modifiers modifiers, KeyEvent event) {
    event.modifiers = modifiers;
    return event;
}
KeyEvent ctrl(char32_t c) {
    return with({.ctrl = true}, press(c));
}
KeyEvent ctrl(KeyKind kind) {
    return with({.ctrl = true}, press(kind));
}
KeyEvent shift(KeyKind kind) {
    return with({.shift = true}, press(kind));
}

// The editing keys of readline and dmenu, from a query typed whole (the cursor at its end, the
// highlight on the second row): what each leaves of the query, the cursor and the highlight,
// and whether the popup closes and with what.
TEST(App, ReadlineAndDmenuKeys) {
    struct Case {
        const char* label;
        std::vector<KeyEvent> keys;
        std::string query;
        std::size_t cursor;
        std::size_t selected;
        bool dismissed = false;
        std::optional<Action> result = std::nullopt;
    };
    const Action chosen{Action::Launch{"chosen"}};
    const Action typed{Action::Print{"typed: o tw"}};
    // Stands for the highlighted entry's name (the cursor at its end).
    const std::string highlighted = "<highlighted>";
    const std::vector<Case> cases = {
        {"ctrl_a", {ctrl('a')}, "o tw", 0, 1},
        {"ctrl_e", {ctrl('a'), ctrl('e')}, "o tw", 4, 1},
        {"ctrl_b_f", {ctrl('b'), ctrl('b'), ctrl('f')}, "o tw", 3, 1},
        {"ctrl_u_at_end", {ctrl('u')}, "", 0, 0},
        {"ctrl_u_inside", {press(KeyKind::Left), press(KeyKind::Left), ctrl('u')}, "tw", 0, 0},
        {"ctrl_u_at_start", {ctrl('a'), ctrl('u')}, "o tw", 0, 1},
        {"ctrl_k_inside", {ctrl('a'), ctrl('f'), ctrl('k')}, "o", 1, 0},
        {"ctrl_k_at_end", {ctrl('k')}, "o tw", 4, 1},
        {"ctrl_w", {ctrl('w')}, "o ", 2, 0},
        {"ctrl_w_twice", {ctrl('w'), ctrl('w')}, "", 0, 0},
        {"ctrl_w_after_blank", {press(KeyKind::Space), ctrl('w')}, "o ", 2, 0},
        {"ctrl_w_inside_word", {press(KeyKind::Left), ctrl('w')}, "o w", 2, 0},
        {"ctrl_backspace", {ctrl(KeyKind::Backspace)}, "o ", 2, 0},
        {"ctrl_h", {ctrl('h')}, "o t", 3, 0},
        {"ctrl_d", {ctrl('a'), ctrl('d')}, " tw", 0, 0},
        {"ctrl_left", {ctrl(KeyKind::Left)}, "o tw", 2, 1},
        {"ctrl_left_twice", {ctrl(KeyKind::Left), ctrl(KeyKind::Left)}, "o tw", 0, 1},
        {"ctrl_right", {ctrl('a'), ctrl(KeyKind::Right)}, "o tw", 1, 1},
        {"ctrl_right_twice", {ctrl('a'), ctrl(KeyKind::Right), ctrl(KeyKind::Right)}, "o tw", 4, 1},
        {"ctrl_n", {ctrl('n')}, "o tw", 4, 2},
        {"ctrl_p", {ctrl('p')}, "o tw", 4, 0},
        {"ctrl_unbound_types_nothing", {ctrl('x'), ctrl('1'), ctrl(KeyKind::Space)}, "o tw", 4, 1},
        {"tab_completes", {press(KeyKind::Tab)}, highlighted, 0, 0},
        {"ctrl_i_completes", {ctrl('i')}, highlighted, 0, 0},
        {"escape", {press(KeyKind::Escape)}, "o tw", 4, 1, true},
        {"ctrl_c", {ctrl('c')}, "o tw", 4, 1, true},
        {"ctrl_g", {ctrl('g')}, "o tw", 4, 1, true},
        {"ctrl_bracket", {ctrl('[')}, "o tw", 4, 1, true},
        {"return", {press(KeyKind::Return)}, "o tw", 4, 1, false, chosen},
        {"ctrl_j", {ctrl('j')}, "o tw", 4, 1, false, chosen},
        {"ctrl_m", {ctrl('m')}, "o tw", 4, 1, false, chosen},
        {"shift_return_takes_the_query", {shift(KeyKind::Return)}, "o tw", 4, 1, false, typed},
    };
    for (const Case& c : cases) {
        auto mode =
            std::make_unique<FixedMode>(named({"one two", "o two", "zero two words"}), chosen);
        mode->on_query = [](std::string_view query) {
            return Action{Action::Print{"typed: " + std::string(query)}};
        };
        App app(std::move(mode));
        type(app, "o tw");
        app.handle_key(press(KeyKind::Down));
        ASSERT_EQ(app.filtered_items().size(), 3u);
        ASSERT_EQ(app.state().selected(), 1u);
        const std::string second = app.filtered_item(1).name;
        for (const KeyEvent& key : c.keys) app.handle_key(key);
        const bool completed = c.query == highlighted;
        EXPECT_EQ(app.state().query(), completed ? second : c.query) << c.label;
        EXPECT_EQ(app.state().cursor(), completed ? second.size() : c.cursor) << c.label;
        EXPECT_EQ(app.state().selected(), c.selected) << c.label;
        EXPECT_EQ(app.dismissed, c.dismissed) << c.label;
        EXPECT_EQ(app.should_quit, c.dismissed || c.result.has_value()) << c.label;
        EXPECT_EQ(app.result_action, c.result) << c.label;
    }
}

// Tab takes the highlighted entry's name; with nothing highlighted it does nothing. The name
// is what is completed to, not the entry's description or data.
TEST(App, TabCompletesToTheHighlightedName) {
    std::vector<Item> items = named({"firefox", "files"});
    items[1].description = "a file manager";
    App app = make_app(items);
    type(app, "fi");
    app.handle_key(press(KeyKind::Down));
    const std::string second = filtered_names(app)[1];
    app.handle_key(press(KeyKind::Tab));
    EXPECT_EQ(app.state().query(), second);
    EXPECT_EQ(app.state().cursor(), second.size());
    EXPECT_EQ(filtered_names(app).front(), second);
    type(app, "zzz");
    ASSERT_TRUE(app.filtered_items().empty());
    app.handle_key(press(KeyKind::Tab));
    EXPECT_EQ(app.state().query(), second + "zzz");
    EXPECT_FALSE(app.should_quit);
}

// Shift+Enter in a mode that takes no typed text leaves the popup open, though an entry
// matches.
TEST(App, ShiftEnterInAModeThatTakesNoTypedTextDoesNothing) {
    App app = make_app(named({"alpha"}), Action{Action::Launch{"never"}});
    type(app, "al");
    app.handle_key(shift(KeyKind::Return));
    EXPECT_FALSE(app.should_quit);
    EXPECT_FALSE(app.result_action);
}

// Run mode over a PATH of programs that each write their name and arguments, with the long
// names a fuzzy search for a whole command line picks (the row below the line): a line whose
// first word is a listed program runs as typed from its own row at the top, while Down and Tab
// still reach the matches; a single word, or a first word that names no program, is a search.
TEST(App, RunModeRunsTheTypedCommandLine) {
    const quorle_testing::TempDir dir;
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink("/bin/sh", bin / "sh");
    for (const char* name :
         {"man", "ls", "cat", "df", "top", "cp", "i3", "xclip", "du", "dpkg-mergechangelogs",
          "xclip-pastefile", "xclip-copyfile", "fc-list", "debconf-show", "lto-dump-12",
          "debconf-apt-progress", "i3-save-tree", "git-credential-gcloud.sh"}) {
        quorle_testing::write_file(
            bin / name,
            "#!/bin/sh\n{ printf '%s|' \"${0##*/}\" \"$@\"; echo; } > \"$QUORLE_TEST_MARKER\"\n",
            0755);
    }
    const quorle_testing::ScopedEnv path("PATH", bin.string());
    const auto marker = dir / "marker";
    const quorle_testing::ScopedEnv marked("QUORLE_TEST_MARKER", marker.string());
    struct Case {
        std::string typed;
        std::vector<KeyKind> keys;  ///< before Enter
        bool command_row;           ///< the typed line is the first row
        std::string below;          ///< the best match: the first row after the command line's
        std::string runs;           ///< what the program wrote: its name and arguments
    };
    const std::vector<Case> cases = {
        {"man ls", {}, true, "dpkg-mergechangelogs", "man|ls|"},
        {"cat file", {}, true, "xclip-pastefile", "cat|file|"},
        {"ls -l", {}, true, "fc-list", "ls|-l|"},
        {"df -h", {}, true, "debconf-show", "df|-h|"},
        {"top -d 1", {}, true, "lto-dump-12", "top|-d|1|"},
        {"xclip -o", {}, true, "xclip-copyfile", "xclip|-o|"},
        {"cp a b", {}, true, "debconf-apt-progress", "cp|a|b|"},
        {"i3 -v", {}, true, "i3-save-tree", "i3|-v|"},
        {"du -sh", {}, true, "git-credential-gcloud.sh", "du|-sh|"},
        {"  cat 'a b'  c  ", {}, true, "", "cat|a b|c|"},
        {"man ls", {KeyKind::Down}, true, "dpkg-mergechangelogs", "dpkg-mergechangelogs|"},
        {"man ls", {KeyKind::Tab}, true, "dpkg-mergechangelogs", "dpkg-mergechangelogs|"},
        // A single word is a search, a program's own name first.
        {"ls", {}, false, "ls", "ls|"},
        {"xclip", {}, false, "xclip", "xclip|"},
        {"mrgchg", {}, false, "dpkg-mergechangelogs", "dpkg-mergechangelogs|"},
        {"ls ", {}, false, "ls", "ls|"},
        // A first word that names no program leaves the line a search.
        {"fclst -l", {}, false, "fc-list", "fc-list|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.typed + "] then " + std::to_string(c.keys.size()) + " keys");
        auto mode = std::make_unique<modes::RunMode>();
        ASSERT_TRUE(mode->load());
        App app(std::move(mode));
        type(app, c.typed);
        const auto rows = app.visible_rows().rows;
        ASSERT_FALSE(rows.empty());
        const std::size_t first_match = c.command_row ? 1 : 0;
        if (c.command_row) {
            EXPECT_EQ(rows[0].name, c.typed);
            EXPECT_EQ(rows[0].description, "command");
            EXPECT_TRUE(rows[0].matched.empty());
        }
        if (c.below.empty()) {
            EXPECT_EQ(rows.size(), first_match);
        } else {
            ASSERT_GT(rows.size(), first_match);
            EXPECT_EQ(rows[first_match].name, c.below);
            EXPECT_FALSE(rows[first_match].description);
        }
        EXPECT_EQ(app.state().rows(), app.filtered_items().size() + first_match);
        for (const KeyKind key : c.keys) app.handle_key(press(key));
        app.handle_key(press(KeyKind::Return));
        ASSERT_TRUE(app.should_quit);
        const auto action = app.take_result_action();
        ASSERT_TRUE(action);
        std::filesystem::remove(marker);
        ASSERT_TRUE(action->execute());
        EXPECT_TRUE(quorle_testing::wait_until(
            [&] { return quorle_testing::read_file(marker).ends_with('\n'); }, 30s));
        EXPECT_EQ(quorle_testing::read_file(marker), c.runs + "\n");
    }
}

TEST(App, EditingInTheMiddle) {
    App app = make_app(named({"x"}));
    type(app, "abc");
    app.handle_key(press(KeyKind::Home));
    app.handle_key(press(KeyKind::Right));
    EXPECT_EQ(app.state().cursor(), 1u);
    app.handle_key(press('X'));
    EXPECT_EQ(app.state().query(), "aXbc");
    EXPECT_EQ(app.state().cursor(), 2u);
    app.handle_key(press(KeyKind::Delete));
    EXPECT_EQ(app.state().query(), "aXc");
    app.handle_key(press(KeyKind::Backspace));
    EXPECT_EQ(app.state().query(), "ac");
    EXPECT_EQ(app.state().cursor(), 1u);
    app.handle_key(press(KeyKind::End));
    EXPECT_EQ(app.state().cursor(), 2u);
    app.handle_key(press(KeyKind::Right));
    EXPECT_EQ(app.state().cursor(), 2u);
}

TEST(App, StepsOverWholeCharacters) {
    App app = make_app(named({"x"}));
    app.handle_key(press(U'é'));
    app.handle_key(press(U'中'));
    EXPECT_EQ(app.state().query(), "é中");
    EXPECT_EQ(app.state().cursor(), 5u);
    app.handle_key(press(KeyKind::Left));
    EXPECT_EQ(app.state().cursor(), 2u);
    app.handle_key(press(KeyKind::Backspace));
    EXPECT_EQ(app.state().query(), "中");
    EXPECT_EQ(app.state().cursor(), 0u);
    app.handle_key(press(KeyKind::Delete));
    EXPECT_EQ(app.state().query(), "");
}

TEST(App, FilteringAndEmptyingTheQuery) {
    App app = make_app(named({"zeta", "firefox", "alpha", "fire"}));
    type(app, "fire");
    EXPECT_EQ(filtered_names(app).size(), 2u);
    for (const auto& n : filtered_names(app)) EXPECT_NE(n.find("fire"), std::string::npos);
    type(app, "qqq");
    EXPECT_TRUE(app.filtered_items().empty());
    for (int i = 0; i < 7; ++i) app.handle_key(press(KeyKind::Backspace));
    EXPECT_EQ(filtered_names(app), (std::vector<std::string>{"zeta", "firefox", "alpha", "fire"}));
}

TEST(App, EmptyListKeysChangeNothing) {
    App app = make_app({}, Action{Action::Launch{"never"}});
    for (const auto key :
         {KeyKind::Return, KeyKind::Up, KeyKind::Down, KeyKind::PageUp, KeyKind::PageDown}) {
        app.handle_key(press(key));
        EXPECT_EQ(app.state().selected(), 0u);
        EXPECT_EQ(app.state().scroll_offset(), 0u);
        EXPECT_FALSE(app.should_quit);
        EXPECT_FALSE(app.result_action);
    }
}

TEST(App, ActivationByActionKind) {
    struct Case {
        std::optional<Action> action;  // absent: the activation fails
        bool quits;
        bool stored;
    };
    const std::vector<Case> cases = {
        {Action{Action::None{}}, true, false},
        {Action{Action::Launch{"xterm"}}, true, true},
        {Action{Action::Custom{{{"k", 1}}}}, true, true},
        {std::nullopt, false, false},
        {Action{Action::SwitchMode{"no such mode"}}, false, false},
    };
    for (const auto& c : cases) {
        App app = make_app(numbered(3), c.action);
        app.handle_key(press(KeyKind::Down));
        type(app, "item");
        app.handle_key(press(KeyKind::Return));
        EXPECT_EQ(app.should_quit, c.quits);
        EXPECT_EQ(app.result_action.has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(*app.result_action, *c.action);
        }
        // Whatever happened, the query and the list are as they were.
        EXPECT_EQ(app.state().query(), "item");
        EXPECT_EQ(app.filtered_items().size(), 3u);
        EXPECT_EQ(app.mode->name(), "fixed");
    }
}

TEST(App, SwitchModeReplacesTheEntriesAndClearsTheQuery) {
    App app = make_app(numbered(3), Action{Action::SwitchMode{"run"}});
    type(app, "item");
    app.handle_key(press(KeyKind::Return));
    EXPECT_FALSE(app.should_quit);
    EXPECT_EQ(app.mode->name(), "run");
    EXPECT_EQ(app.state().query(), "");
    EXPECT_EQ(app.state().cursor(), 0u);
    EXPECT_EQ(filtered_names(app), names(testing::items_of(*app.mode)));
}

TEST(App, AFailedFrameIsLoggedWithItsCause) {
    App app = make_app(numbered(3));
    const quorle_testing::LoggerCapture log(logging::logger("quorle"));
    // Without a view every frame fails; the loop goes on, and the failure is in the log.
    EXPECT_FALSE(app.on_render());
    EXPECT_TRUE(log.contains(spdlog::level::err, "Cannot draw the popup: the popup has no view"));
}

TEST(App, EscapeQuitsWithNothingToExecute) {
    App app = make_app(numbered(3), Action{Action::Launch{"xterm"}});
    app.handle_key(press(KeyKind::Escape));
    EXPECT_TRUE(app.should_quit);
    EXPECT_FALSE(app.take_result_action());
}

TEST(App, CloseRequestQuitsAndReleasesAreIgnored) {
    App app = make_app(numbered(3));
    app.on_event(
        vorntk_x11::Event::key_event(KeyEvent{.key = Key::from_char('x'), .pressed = false}));
    EXPECT_EQ(app.state().query(), "");
    EXPECT_TRUE(app.on_event(vorntk_x11::Event::key_event(press('x'))));
    EXPECT_EQ(app.state().query(), "x");
    EXPECT_FALSE(app.quit_requested());
    app.on_event(vorntk_x11::Event::of(vorntk_x11::EventKind::CloseRequested));
    EXPECT_TRUE(app.quit_requested());
}

TEST(App, WheelMovesTheHighlightAndMotionDoesNothing) {
    using vorntk_x11::Event;
    using vorntk_x11::MouseButton;
    using vorntk_x11::MouseEvent;
    const auto wheel = [](std::int32_t delta) {
        return Event::scroll_event(vorntk_x11::ScrollEvent{.x = 300, .y = 100, .delta_y = delta});
    };
    struct Step {
        Event event;
        bool redraw;
        std::size_t selected;
    };
    const std::vector<Step> steps = {
        {wheel(1), true, 1},
        {wheel(1), true, 2},
        {Event::mouse_move(MouseEvent{.x = 300, .y = 70}), false, 2},
        {wheel(-1), true, 1},
        {wheel(0), false, 1},
        // Without a view there are no rows to click on.
        {Event::button_press(MouseEvent{.x = 300, .y = 70, .button = MouseButton::from_x11(1)}),
         false, 1},
        {wheel(-1), true, 0},
        {wheel(-1), true, 0},
    };
    App app = make_app(numbered(3), Action{Action::Launch{"xterm"}});
    for (const Step& step : steps) {
        EXPECT_EQ(app.on_event(step.event), step.redraw);
        EXPECT_EQ(app.state().selected(), step.selected);
    }
    EXPECT_FALSE(app.should_quit);
    EXPECT_FALSE(app.take_result_action());
}

TEST(App, VisibleRowsCarryTheMatchedBytesOfTheirNames) {
    // "Web" matches in its description only: it is not kept.
    std::vector<Item> items = named({"Firefox", "Files", "Web"});
    items[2].description = "firefox";
    App app = make_app(std::move(items));
    EXPECT_TRUE(app.visible_rows().rows.front().matched.empty());
    type(app, "ffx");
    const auto visible = app.visible_rows();
    ASSERT_EQ(visible.rows.size(), 1u);
    EXPECT_EQ(visible.rows[0].name, "Firefox");
    EXPECT_EQ(visible.rows[0].matched,
              (std::vector<fuzzy::ByteRange>{{0, 1}, {4, 5}, {6, 7}}));
}

// ---- A list that comes after the popup opened: a script's ----

class AppOverAScript : public ::testing::Test {
  protected:
    // A popup over a script that prints `document` once the test lets it (and `silent` before),
    // with the history of `file` (the script's entries "b" used twice).
    App open(const std::string& document) {
        const auto go = tmp / "go";
        const auto printed = tmp / "document.json";
        quorle_testing::write_file(printed, document);
        quorle_testing::write_file(tmp / "script",
                                   "#!/bin/sh\nwhile [ ! -e '" + go.string() +
                                       "' ]; do sleep 0.01; done\ncat '" + printed.string() + "'\n",
                                   0755);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(history::record_use(file, "script", "b", now));
        }
        auto mode = std::make_unique<modes::ScriptMode>((tmp / "script").string(), 120s);
        EXPECT_TRUE(mode->load());
        return App(std::move(mode),
                   history::History::open(
                       {.enabled = true, .file = file, .now = [this] { return now; }}, "script"));
    }

    // Lets the script print, and plays the event loop's part until its list has come (or failed
    // to): the descriptor read as it becomes ready, then the frame.
    void let_it_print(App& app) {
        quorle_testing::write_file(tmp / "go", "");
        while (app.awaiting_list() && !app.should_quit) {
            pollfd ready{app.watched_fd(), POLLIN, 0};
            ASSERT_GE(::poll(&ready, 1, -1), 0);
            app.on_fd_ready();
        }
        app.on_frame();
    }

    static bool key(App& app, KeyEvent event) {
        return app.on_event(vorntk_x11::Event::key_event(event));
    }

    static std::string chosen_id(App& app) {
        const auto action = app.take_result_action();
        if (!action) return "nothing";
        return std::get<Action::Custom>(action->kind).value.at("item").at("id");
    }

    quorle_testing::TempDir tmp;
    std::filesystem::path file = tmp / "history";
    std::chrono::sys_seconds now{std::chrono::seconds(1'800'000'000)};
    const std::string entries =
        R"({"items": [{"id": "o", "name": "other"}, {"id": "a", "name": "zzq alpha"},
                      {"id": "b", "name": "zzq beta"}]})";
};

// The query typed meanwhile shows at once and filters the entries when they come; Enter and
// the keys after it wait for them and apply in order; the history orders them as it would have
// from the start (the used "zzq beta" first, so Down goes to "zzq alpha").
TEST_F(AppOverAScript, KeysTypedBeforeTheListCameApplyToIt) {
    App app = open(entries);
    ASSERT_TRUE(app.awaiting_list());
    for (const char32_t c : std::u32string_view(U"zzq")) EXPECT_TRUE(key(app, press(c)));
    EXPECT_FALSE(key(app, press(KeyKind::Down)));
    EXPECT_FALSE(key(app, press(KeyKind::Return)));
    EXPECT_FALSE(key(app, press('x')));
    EXPECT_EQ(app.state().query(), "zzq");
    EXPECT_TRUE(app.filtered_items().empty());
    EXPECT_FALSE(app.should_quit);
    let_it_print(app);
    EXPECT_TRUE(app.should_quit);
    EXPECT_FALSE(app.dismissed);
    EXPECT_EQ(app.state().query(), "zzq");  // the key after Enter came too late to count
    EXPECT_EQ(chosen_id(app), "a");
    EXPECT_FALSE(app.failure);
}

TEST_F(AppOverAScript, EscapeActsAtOnceWhileTheListIsAwaited) {
    App app = open(entries);
    EXPECT_FALSE(key(app, press(KeyKind::Return)));
    EXPECT_TRUE(key(app, press(KeyKind::Escape)));
    EXPECT_TRUE(app.should_quit);
    EXPECT_TRUE(app.dismissed);
    EXPECT_TRUE(app.awaiting_list());
    EXPECT_EQ(chosen_id(app), "nothing");
}

// A list that fails to come ends the popup with the failure, as a load that fails before the
// popup opens does; nothing waiting for it is applied.
TEST_F(AppOverAScript, AListThatFailsToComeEndsThePopupWithTheFailure) {
    App app = open("not json");
    EXPECT_FALSE(key(app, press(KeyKind::Return)));
    let_it_print(app);
    EXPECT_TRUE(app.should_quit);
    EXPECT_FALSE(app.dismissed);
    ASSERT_TRUE(app.failure);
    EXPECT_EQ(app.failure->message(), "Failed to parse script items: \"not json\"");
    EXPECT_EQ(chosen_id(app), "nothing");
    EXPECT_FALSE(app.awaiting_list());
}

class AppOnDisplay : public quorle_testing::XvfbTest {};

TEST_F(AppOnDisplay, TheKeyboardIsFreeBeforeTheChosenProgramStarts) {
    constexpr std::uint8_t return_key = 36;
    const quorle_testing::TempDir dir;
    quorle_testing::write_file(dir / "bin/qtool", "", 0755);
    const quorle_testing::ScopedEnv path("PATH", (dir / "bin").string());
    auto app = App::create("run", std::nullopt, std::nullopt);
    ASSERT_TRUE(app) << app.error().report();
    auto x = quorle_testing::XClient::open(display());
    ASSERT_TRUE(x) << x.error();
    EXPECT_FALSE(x->grab_keyboard());  // the popup holds it

    x->tap(return_key);
    ASSERT_TRUE((*app)->run());
    // The popup's window and connection are still open, and nothing has been started yet: only
    // the popup's own ungrab can have freed the keyboard by now.
    EXPECT_FALSE(x->windows_named("quorle").empty());
    EXPECT_TRUE(x->grab_keyboard());
    x->ungrab_keyboard();
    EXPECT_EQ((*app)->take_result_action(), (Action{Action::Launch{"qtool", "qtool"}}));
}

struct RowsCase {
    const char* label;
    std::uint32_t height;
    std::size_t rows;         // as configured
    std::size_t max_visible;  // as used: the configured rows, or what fits if fewer
};

// Rows beyond what the popup's height holds are not used, so the highlight never leaves the
// screen: with rows = 50 the list scrolls at the tenth row, as with the default. Row k spans
// y = 54 + 30k to 84 + 30k, and the count line takes the last 12 + about 17 pixels.
TEST_F(AppOnDisplay, RowsAreLimitedToWhatTheHeightHolds) {
    constexpr std::uint32_t selected_background = 0x45475a;
    const std::vector<RowsCase> cases = {
        {"default", 400, 10, 10},      {"more than fit", 400, 50, 10},
        {"fewer than fit", 400, 3, 3}, {"taller popup", 800, 50, 23},
        {"shortest popup", 100, 5, 1},
    };
    const quorle_testing::TempDir dir;
    for (int i = 0; i < 40; ++i) {
        quorle_testing::write_file(dir / "bin" / fmt::format("tool{:02}", i), "", 0755);
    }
    const quorle_testing::ScopedEnv path("PATH", (dir / "bin").string());
    auto x = quorle_testing::XClient::open(display());
    ASSERT_TRUE(x) << x.error();
    constexpr std::size_t downs = 30;
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.label);
        config::Config config;
        config.popup.height = c.height;
        config.popup.rows = c.rows;
        auto app = App::create("run", std::nullopt, std::nullopt, config);
        ASSERT_TRUE(app) << app.error().report();
        App& a = **app;
        EXPECT_EQ(a.state().max_visible(), c.max_visible);
        for (std::size_t k = 0; k < downs; ++k) a.handle_key(press(KeyKind::Down));
        EXPECT_EQ(a.state().selected(), downs);
        EXPECT_EQ(a.state().scroll_offset(), downs + 1 - std::min(downs + 1, c.max_visible));
        const auto visible = a.visible_rows();
        EXPECT_EQ(visible.rows.size(), c.max_visible);
        EXPECT_EQ(visible.selected_row, c.max_visible - 1);
        EXPECT_EQ(visible.rows[visible.selected_row].name, fmt::format("tool{:02}", downs));

        // On screen, the highlighted row is the last one of the list.
        ASSERT_TRUE(a.render());
        base::x::round_trip(a.popup->window().connection().raw());
        const auto row_middle = static_cast<std::int16_t>(54 + 30 * visible.selected_row + 15);
        const auto pixel = x->image(a.popup->window().id(), 300, row_middle, 1, 1);
        ASSERT_TRUE(pixel) << pixel.error();
        EXPECT_EQ(pixel->pixel(0, 0) & 0xffffff, selected_background);
        EXPECT_EQ(a.popup->row_at(300, row_middle), visible.selected_row);
    }
}

// Rows that do not fit and a font family that is not installed are problems of the file as
// much as a bad value: a WARN line with file and line, and the popup's notice. A font that
// list mode's -fn names, drawn instead of the file's, is warned about as its colours are.
TEST_F(AppOnDisplay, RowsThatDoNotFitAndAMissingFontAreReported) {
    struct Case {
        const char* label;
        std::string file;
        std::vector<std::string> reported;  // "line: reason", in file order
        std::optional<std::string> font_flag = {};
        std::vector<std::string> warned = {};  // the WARN lines about -fn
    };
    const std::vector<Case> cases = {
        {"rows that fit", "[popup]\nrows = 3\n", {}},
        {"too many rows",
         "[popup]\nrows = 20\n",
         {"2: rows in [popup]: 20 rows do not fit the popup's height; 10 are shown"}},
        {"too many rows for a shorter popup",
         "[popup]\nheight = 200\nrows = 10\n",
         {"3: rows in [popup]: 10 rows do not fit the popup's height; 3 are shown"}},
        // Unset, the rows are whatever fits.
        {"default rows", "[popup]\nheight = 200\n", {}},
        {"an installed font", "[theme]\nfont_family = DejaVu Serif\n", {}},
        {"a generic family", "[theme]\nfont_family = monospace\n", {}},
        {"a missing font",
         "[theme]\nfont_family = No Such Family 7q\n[popup]\nrows = 30\n",
         {"2: font_family in [theme]: no installed font is \"No Such Family 7q\"; SUBSTITUTE is "
          "drawn instead",
          "4: rows in [popup]: 30 rows do not fit the popup's height; 10 are shown"}},
        {"-fn naming a missing font",
         "",
         {},
         "No Such Family 7q:size=12",
         {"-fn \"No Such Family 7q:size=12\": no installed font is \"No Such Family 7q\"; "
          "SUBSTITUTE is drawn instead"}},
        {"-fn naming an installed font", "", {}, "DejaVu Serif-12"},
        // The file's family is not drawn, so it is no problem.
        {"-fn over a missing font_family",
         "[theme]\nfont_family = No Such Family 7q\n",
         {},
         "DejaVu Serif"},
    };
    // Which font stands in is the machine's; that one is named is what counts.
    const auto without_substitute = [](std::string reason) {
        if (const auto at = reason.find("; \""); at != std::string::npos) {
            const auto end = reason.find('"', at + 3);
            EXPECT_NE(end, std::string::npos) << reason;
            if (end != std::string::npos) reason.replace(at + 2, end + 1 - (at + 2), "SUBSTITUTE");
        }
        return reason;
    };
    const quorle_testing::TempDir dir;
    quorle_testing::write_file(dir / "bin/qtool", "", 0755);
    const quorle_testing::ScopedEnv path("PATH", (dir / "bin").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        quorle_testing::write_file(dir / "config.ini", c.file);
        auto config = config::load(dir / "config.ini");
        ASSERT_TRUE(config) << config.error().report();
        ASSERT_TRUE(config->problems.empty());
        const quorle_testing::LoggerCapture log(logging::logger("quorle::config"));
        const quorle_testing::LoggerCapture flags_log(logging::logger("quorle"));
        auto app = App::create("run", std::nullopt, std::nullopt, *config, {},
                               ListOptions{.font = c.font_flag});
        ASSERT_TRUE(app) << app.error().report();
        const App& a = **app;
        std::vector<std::string> reported;
        std::vector<std::string> logged;
        for (const auto& problem : a.config.problems) {
            reported.push_back(fmt::format("{}: {}", problem.line.value_or(0),
                                           without_substitute(problem.reason)));
            logged.push_back(fmt::format("Configuration file {}, line {}: {}",
                                         quorle::quoted((dir / "config.ini").string()),
                                         problem.line.value_or(0), problem.reason));
        }
        EXPECT_EQ(reported, c.reported);
        // Logged as they are found, which need not be the order of the file.
        auto logged_lines = log.starting_with("Configuration file ");
        std::sort(logged_lines.begin(), logged_lines.end());
        std::sort(logged.begin(), logged.end());
        EXPECT_EQ(logged_lines, logged);
        EXPECT_EQ(a.popup->notice(), a.config.notice());
        if (!c.reported.empty()) {
            EXPECT_TRUE(a.popup->notice().has_value());
        }
        std::vector<std::string> warned;
        for (const auto& line : flags_log.lines()) {
            if (line.level == spdlog::level::warn && line.message.starts_with("-fn ")) {
                warned.push_back(without_substitute(line.message));
            }
        }
        EXPECT_EQ(warned, c.warned);
    }
}

}  // namespace
}  // namespace quorle
