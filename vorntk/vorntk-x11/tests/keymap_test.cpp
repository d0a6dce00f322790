// Keys through the server's own keyboard map: with a German map loaded into the private Xvfb,
// the server layout types what the German keys show (AltGr included) and the US layout keeps
// its fixed table, for keys typed while the loop runs as for keys typed before it existed
// (each read with its own modifiers and group); a map changed while the loop exists takes
// effect for the keys after it. Dead keys compose through the compose table of the locale. A
// binary of its own, since it changes the keyboard map of its server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quorle_testing/process.hpp"
#include "quorle_testing/wait.hpp"
#include "vorntk_x11/event_loop.hpp"
#include "recorder.hpp"
#include "vorntk_x11/window.hpp"
#include "watchdog.hpp"
#include "x11_fixture.hpp"

namespace vorntk_x11 {
namespace {

constexpr std::uint8_t kEscape = 9;
constexpr std::uint8_t kShiftL = 50;
constexpr std::uint8_t kAltGr = 108;  // right Alt: ISO_Level3_Shift in the German map
constexpr std::uint8_t kZ = 52;       // z on a US keyboard, y on a German one

class KeymapTest : public X11Test {
  protected:
    void SetUp() override {
        X11Test::SetUp();
        if (HasFatalFailure()) return;
        auto w = Window::create(conn->clone(), WindowConfig{});
        ASSERT_TRUE(w.has_value()) << w.error().message();
        window.emplace(std::move(*w));
        ASSERT_TRUE(window->focus().has_value());
        sync_toolkit();
        set_layout("us");
    }
    void TearDown() override { set_layout("us"); }

    /// Loads layouts (comma-separated) and options into the server's keyboard map; done when
    /// setxkbmap has exited.
    void set_layout(const std::string& layout, const std::string& options = "") const {
        // An empty -option first clears the options of the map before.
        auto ran =
            quorle_testing::run_process({.argv = {"setxkbmap", "-display", display(), "-layout",
                                                  layout, "-option", "", "-option", options}},
                                        std::chrono::seconds(60));
        ASSERT_TRUE(ran.has_value()) << ran.error();
        ASSERT_EQ(ran->exit_code, 0) << ran->err;
    }

    /// Taps `keycode` with `held` keys down, through XTEST.
    void type(std::uint8_t keycode, const std::vector<std::uint8_t>& held = {}) const {
        for (auto k : held) client->key(k, true);
        client->tap(keycode);
        for (auto k : held) client->key(k, false);
        // Processed before whatever the test does next on another connection.
        client->sync();
    }

    /// Ends the typing with Escape and runs `loop` until the Escape has arrived. With `then`,
    /// Escape follows what `then` does once the loop has delivered the first key.
    std::vector<Key> run(EventLoop& loop, std::function<void()> then = {}) const {
        const auto end = [this] {
            client->tap(kEscape);
            client->sync();
        };
        Recorder recorder;
        if (then) {
            recorder.after_first_key = [then = std::move(then), end] {
                then();
                end();
            };
        } else {
            end();
        }
        Watchdog watchdog(display(), window->id());
        EXPECT_TRUE(loop.run(recorder).has_value());
        EXPECT_FALSE(watchdog.fired()) << "the loop did not see Escape";
        return recorder.typed();
    }

    std::optional<Window> window;
};

struct KeyRow {
    const char* label;
    std::vector<std::uint8_t> held;
    std::uint8_t keycode;
    Key server;  ///< with the German map
    Key us;      ///< the fixed table
};

const std::vector<KeyRow> rows = {
    {"z_key", {}, kZ, Key::from_char(U'y'), Key::from_char(U'z')},
    {"y_key", {}, 29, Key::from_char(U'z'), Key::from_char(U'y')},
    {"shift_z_key", {kShiftL}, kZ, Key::from_char(U'Y'), Key::from_char(U'Z')},
    {"altgr_q", {kAltGr}, 24, Key::from_char(U'@'), Key::from_char(U'q')},
    {"shift_2", {kShiftL}, 11, Key::from_char(U'"'), Key::from_char(U'@')},
    {"semicolon_key", {}, 47, Key::from_char(U'ö'), Key::from_char(U';')},
    {"bracket_key", {}, 34, Key::from_char(U'ü'), Key::from_char(U'[')},
    {"minus_key", {}, 20, Key::from_char(U'ß'), Key::from_char(U'-')},
    {"space", {}, 65, Key::named(KeyKind::Space), Key::named(KeyKind::Space)},
    {"backspace", {}, 22, Key::named(KeyKind::Backspace), Key::named(KeyKind::Backspace)},
    {"return", {}, 36, Key::named(KeyKind::Return), Key::named(KeyKind::Return)},
    {"tab", {}, 23, Key::named(KeyKind::Tab), Key::named(KeyKind::Tab)},
    {"left", {}, 113, Key::named(KeyKind::Left), Key::named(KeyKind::Left)},
    {"up", {}, 111, Key::named(KeyKind::Up), Key::named(KeyKind::Up)},
    {"page_down", {}, 117, Key::named(KeyKind::PageDown), Key::named(KeyKind::PageDown)},
    {"delete", {}, 119, Key::named(KeyKind::Delete), Key::named(KeyKind::Delete)},
    {"home", {}, 110, Key::named(KeyKind::Home), Key::named(KeyKind::Home)},
    {"f5", {}, 71, Key::named(KeyKind::F5), Key::named(KeyKind::F5)},
};

// Keys typed before the loop exists wait in the connection, the keyboard's state moving on
// meanwhile (Shift and AltGr are up again by the time the loop reads them).
TEST_F(KeymapTest, GermanMapUnderEachLayout) {
    set_layout("de");
    for (const bool typed_ahead : {false, true}) {
        for (const KeyboardLayout layout : {KeyboardLayout::Server, KeyboardLayout::Us}) {
            SCOPED_TRACE(typed_ahead ? "typed ahead" : "typed while the loop runs");
            if (typed_ahead) {
                for (const KeyRow& row : rows) type(row.keycode, row.held);
            }
            auto loop = EventLoop::create(*window, 60, false, layout);
            ASSERT_TRUE(loop.has_value());
            ASSERT_EQ(loop->keyboard_layout(), layout);
            if (!typed_ahead) {
                for (const KeyRow& row : rows) type(row.keycode, row.held);
            }
            const std::vector<Key> typed = run(*loop);
            ASSERT_EQ(typed.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(typed[i], layout == KeyboardLayout::Server ? rows[i].server : rows[i].us)
                    << rows[i].label << (layout == KeyboardLayout::Server ? " server" : " us");
            }
        }
    }
}

TEST_F(KeymapTest, ALayoutChangeWhileOpenTakesEffect) {
    auto loop = EventLoop::create(*window, 60, false, KeyboardLayout::Server);
    ASSERT_TRUE(loop.has_value());
    ASSERT_EQ(loop->keyboard_layout(), KeyboardLayout::Server);
    // A new map is loaded between two presses of one key; its notification reaches the loop
    // before the second press does. The change waits until the loop has taken in the first
    // press: a notification only says that the map changed, and the loop then reads the
    // server's map as it is now. Had the loop not yet reached the first press when the map
    // changed, a notification queued before it (the server sends one when the first key from
    // the test's fake keyboard makes it the core keyboard's source) would have it read the
    // new map for that press already.
    type(kZ);
    EXPECT_EQ(run(*loop,
                  [this] {
                      set_layout("de");
                      type(kZ);
                      type(24, {kAltGr});
                  }),
              (std::vector<Key>{Key::from_char(U'z'), Key::from_char(U'y'), Key::from_char(U'@')}));
}

TEST_F(KeymapTest, SwitchingGroupsWhileOpenTakesEffect) {
    // Two layouts in one map, Caps Lock switching between them: the switch is a change of the
    // keyboard's state, not of its map.
    set_layout("us,de", "grp:caps_toggle");
    auto loop = EventLoop::create(*window, 60, false, KeyboardLayout::Server);
    ASSERT_TRUE(loop.has_value());
    constexpr std::uint8_t kCapsLock = 66;
    type(kZ);
    type(kCapsLock);
    type(kZ);
    type(kCapsLock);
    type(kZ);
    EXPECT_EQ(run(*loop),
              (std::vector<Key>{Key::from_char(U'z'), Key::from_char(U'y'), Key::from_char(U'z')}));
}

// Keys typed ahead in the second group of a map keep it, once the server has been asked to
// report groups before they were typed: the loop is made after the group was switched back.
TEST_F(KeymapTest, KeysTypedAheadKeepTheirGroup) {
    set_layout("us,de", "grp:caps_toggle");
    ASSERT_TRUE(ServerKeymap::report_groups(*conn));
    sync_toolkit();
    constexpr std::uint8_t kCapsLock = 66;
    type(kZ);
    type(kCapsLock);
    type(kZ);
    type(kZ, {kShiftL});
    type(kCapsLock);
    auto loop = EventLoop::create(*window, 60, false, KeyboardLayout::Server);
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ(run(*loop),
              (std::vector<Key>{Key::from_char(U'z'), Key::from_char(U'y'), Key::from_char(U'Y')}));
}

TEST_F(KeymapTest, CapsLockFromTheServersState) {
    set_layout("de");
    auto loop = EventLoop::create(*window, 60, false, KeyboardLayout::Server);
    ASSERT_TRUE(loop.has_value());
    constexpr std::uint8_t kCapsLock = 66;
    type(kCapsLock);
    type(kZ);
    type(47);  // ö
    type(kCapsLock);
    type(kZ);
    EXPECT_EQ(run(*loop),
              (std::vector<Key>{Key::from_char(U'Y'), Key::from_char(U'Ö'), Key::from_char(U'y')}));
}

// With the French map: a dead key types nothing, the key after it the composed character; a
// named key breaks a sequence and still acts, a character that composes nothing is dropped
// with it. Shift in the middle of a sequence is no part of it.
TEST_F(KeymapTest, DeadKeysComposeThroughTheLocalesTable) {
    const quorle_testing::ScopedEnv lc_all("LC_ALL", std::nullopt);
    const quorle_testing::ScopedEnv lc_ctype("LC_CTYPE", std::nullopt);
    const quorle_testing::ScopedEnv lang("LANG", "C.UTF-8");
    set_layout("fr");
    auto loop = EventLoop::create(*window, 60, false, KeyboardLayout::Server);
    ASSERT_TRUE(loop.has_value());
    constexpr std::uint8_t kDeadCircumflex = 34;  // shifted: dead diaeresis
    constexpr std::uint8_t kE = 26;
    constexpr std::uint8_t kA = 24;  // where US keyboards have q
    constexpr std::uint8_t kO = 32;
    constexpr std::uint8_t kQ = 38;  // where US keyboards have a
    type(kDeadCircumflex);
    type(kE);
    type(kDeadCircumflex);
    type(65);  // space
    type(kDeadCircumflex);
    type(kA);
    type(kDeadCircumflex, {kShiftL});
    type(kO);
    type(kDeadCircumflex);
    type(22);  // Backspace
    type(kE);
    type(kDeadCircumflex);
    type(kQ);
    type(kE);
    EXPECT_EQ(run(*loop),
              (std::vector<Key>{Key::from_char(U'ê'), Key::from_char(U'^'), Key::from_char(U'â'),
                                Key::from_char(U'ö'), Key::named(KeyKind::Backspace),
                                Key::from_char(U'e'), Key::from_char(U'e')}));
}

TEST(ComposeLocale, TheFirstOfLcAllLcCtypeAndLangThatIsSetElseC) {
    struct Case {
        std::optional<std::string> lc_all, lc_ctype, lang;
        std::string locale;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
        {"", "fr_FR.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"},
        {std::nullopt, std::nullopt, "en_US.UTF-8", "en_US.UTF-8"},
        {std::nullopt, "", "", "C"},
        {std::nullopt, std::nullopt, std::nullopt, "C"},
    };
    for (const Case& c : cases) {
        const quorle_testing::ScopedEnv lc_all("LC_ALL", c.lc_all);
        const quorle_testing::ScopedEnv lc_ctype("LC_CTYPE", c.lc_ctype);
        const quorle_testing::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(ServerKeymap::compose_locale(), c.locale);
    }
}

}  // namespace
}  // namespace vorntk_x11
