// List mode's row options (TEXT NUL KEY US VALUE …): the icon, hidden search text and rows that
// cannot be chosen, read from a real pipe and driven through the popup's state as keys are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app.hpp"
#include "modes/dmenu.hpp"
#include "ui/popup.hpp"

namespace quorle {
namespace {

using vorntk_x11::Key;
using vorntk_x11::KeyEvent;
using vorntk_x11::KeyKind;

// A loaded list mode over `input`, fed through a pipe that is then closed.
std::unique_ptr<modes::DmenuMode> list_of(const std::string& input) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    // The mode does not own its descriptor; a test leaves it open until the process ends.
    auto mode = std::make_unique<modes::DmenuMode>(fds[0]);
    EXPECT_TRUE(mode->load());
    EXPECT_TRUE(modes::finish_loading(*mode));
    return mode;
}

std::vector<std::string> shown(App& app) {
    std::vector<std::string> names;
    for (const ui::Row& row : app.visible_rows().rows) {
        names.emplace_back(row.name);
        EXPECT_FALSE(row.description) << "a row shows its hidden text: " << row.name;
    }
    return names;
}

void type(App& app, std::string_view text) {
    for (const char c : text) app.handle_key({.key = Key::from_char(c), .pressed = true});
}

using namespace std::string_literals;

struct OptionsCase {
    std::string line;
    std::string text;
    std::optional<std::string> icon;
    std::optional<std::string> meta;
    bool selectable;
};

TEST(RowOptions, AreReadAfterTheNulAndNeverPartOfTheText) {
    const std::vector<OptionsCase> cases = {
        {"plain", "plain", {}, {}, true},
        {"with icon\0icon\x1f"
         "folder"s,
         "with icon",
         "folder",
         {},
         true},
        {"both\0icon\x1f/x/a.png\x1fmeta\x1f"
         "b c"s,
         "both", "/x/a.png", "b c", true},
        {"meta first\0meta\x1fm\x1ficon\x1fi"s, "meta first", "i", "m", true},
        {"header\0nonselectable\x1ftrue"s, "header", {}, {}, false},
        {"not quite\0nonselectable\x1f"
         "false"s,
         "not quite",
         {},
         {},
         true},
        {"unknown keys\0info\x1fx\x1ficon\x1fk\x1flone"s, "unknown keys", "k", {}, true},
        {"\0icon\x1f"
         "empty"s,
         "",
         "empty",
         {},
         true},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    const auto mode = list_of(input);
    const modes::Entries& entries = mode->entries();
    ASSERT_EQ(entries.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const OptionsCase& c = cases[k];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(entries.name(k), c.text);
        EXPECT_EQ(entries.icon(k), c.icon);
        // The meta text is searched with the row's own words, and never drawn.
        EXPECT_EQ(entries.description(k), std::nullopt);
        EXPECT_EQ(entries.keywords(k),
                  c.meta ? std::optional<std::string>(std::string(c.text) + ' ' + *c.meta)
                         : std::nullopt);
        const auto action = mode->activate_entry(k);
        ASSERT_EQ(action.has_value(), c.selectable);
        if (c.selectable) {
            EXPECT_EQ(*action, (modes::Action{modes::Action::Print{c.text}}));
            const auto from_item = mode->activate(mode->item(k));
            ASSERT_TRUE(from_item);
            EXPECT_EQ(*from_item, *action);
        } else {
            EXPECT_FALSE(mode->activate(mode->item(k)));
        }
    }
}

TEST(RowOptions, InvalidTextIsPrintedAsReadWithoutItsOptions) {
    const auto mode = list_of(
        "caf\xe9\0icon\x1f"
        "cup\n"s);
    ASSERT_EQ(mode->entries().size(), 1u);
    EXPECT_EQ(mode->entries().name(0), "caf\xef\xbf\xbd");
    EXPECT_EQ(mode->entries().icon(0), "cup");
    const auto action = mode->activate_entry(0);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, (modes::Action{modes::Action::Print{"caf\xe9"}}));
}

TEST(RowOptions, HiddenTextAdmitsARowTheNameDoesNotMatchAndIsNeverShown) {
    const std::string input =
        "Firefox\0meta\x1f"
        "browser web\nTerminal\0meta\x1f"
        "shell\n"
        "browse notes\n"s;
    App by_meta(list_of(input));
    type(by_meta, "browser");
    EXPECT_EQ(shown(by_meta), (std::vector<std::string>{"Firefox"}));
    by_meta.handle_key({.key = Key::named(KeyKind::Return), .pressed = true});
    EXPECT_EQ(by_meta.take_result_action(), (modes::Action{modes::Action::Print{"Firefox"}}));

    // Matched by its name or by its hidden text, either way a row is listed.
    App either(list_of(input));
    type(either, "brows");
    auto names = shown(either);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Firefox", "browse notes"}));
}

TEST(RowOptions, EnterOnARowThatCannotBeChosenDoesNothing) {
    App app(list_of("Section\0nonselectable\x1ftrue\nitem one\n"s));
    app.handle_key({.key = Key::named(KeyKind::Return), .pressed = true});
    EXPECT_FALSE(app.should_quit);
    EXPECT_FALSE(app.take_result_action());
    // The highlight moves onto the next row as usual, and that one is chosen.
    app.handle_key({.key = Key::named(KeyKind::Down), .pressed = true});
    app.handle_key({.key = Key::named(KeyKind::Return), .pressed = true});
    EXPECT_TRUE(app.should_quit);
    EXPECT_EQ(app.take_result_action(), (modes::Action{modes::Action::Print{"item one"}}));
}

}  // namespace
}  // namespace quorle
