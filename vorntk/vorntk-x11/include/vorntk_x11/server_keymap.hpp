// Key translation through the X server's own keyboard map: the core keyboard's keymap, read
// through XKB and kept current from the server's XKB notifications, and the modifiers and group
// each key event carries, so whatever layout the user has (and switches to while a window is
// open) types what its keys show, keys typed ahead included; dead keys and compose sequences
// through the compose table of the user's locale.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/input.hpp"

namespace vorntk_x11 {

class ServerKeymap {
  public:
    /// Enables XKB on `conn` (from then on the server reports the group in the key events it
    /// sends there), reads the core keyboard's keymap, asks the server for the notifications
    /// that change it (new keyboard, map), and loads the compose table of the locale
    /// `compose_locale` names (without one, keys compose nothing). The error text says what the
    /// server lacks or refused.
    static std::expected<ServerKeymap, std::string> create(const Connection& conn);

    /// Asks the server to report the keyboard's group in the key events it sends on `conn`
    /// from now on (XKB's UseExtension, which `create` sends too), without waiting for the
    /// answer: keys that come before `create` then keep their group as well as their
    /// modifiers. Sent before a keyboard grab, it covers every key the grab brings. False when
    /// the server has no XKB extension (one round trip asks, once per connection).
    static bool report_groups(const Connection& conn);

    ServerKeymap(ServerKeymap&&) noexcept;
    ServerKeymap& operator=(ServerKeymap&&) noexcept;
    ServerKeymap(const ServerKeymap&) = delete;
    ServerKeymap& operator=(const ServerKeymap&) = delete;
    ~ServerKeymap();

    /// Takes in one event. An XKB notification about the keyboard reads the keymap again after
    /// a map or keyboard change; returns true for every XKB event (they are for the keymap
    /// alone) and false for any other event, which is left alone. A notification says only
    /// that something changed: the keymap read then is the server's current one, so keys still
    /// queued behind it are read with whatever map the server holds by the time the
    /// notification is handled.
    bool handle_event(const xcb_generic_event_t& event);

    /// The key `keycode` stands for under the current keymap with the modifiers and group of
    /// `state` (the key event's state field): the editing, movement and function keys (their
    /// keypad twins included) by name, the space bar as Space, a key that types a printable
    /// character as Char (Control does not turn it into a control character), anything else
    /// (modifiers, dead keys) as Unknown with the keycode.
    [[nodiscard]] Key key(std::uint8_t keycode, std::uint16_t state);

    /// A press of `keycode` with `state`, through the compose table: a dead key, and each key
    /// of a sequence before its last, types nothing (Unknown with the keycode); the last gives
    /// the composed character as Char. A key that breaks a sequence ends it: a named key
    /// (Escape, Return, Backspace …) still acts, a character is dropped with it. Keys outside
    /// any sequence are as `key` gives them.
    Key press(std::uint8_t keycode, std::uint16_t state);

    /// The locale whose compose table is used: the first of LC_ALL, LC_CTYPE and LANG that is
    /// set and not empty, else "C".
    static std::string compose_locale();

  private:
    struct State;
    explicit ServerKeymap(std::unique_ptr<State> state);
    /// The key a keysym of `keycode` stands for, as `key` describes it.
    static Key key_of(std::uint8_t keycode, std::uint32_t sym);

    std::unique_ptr<State> state_;
};

}  // namespace vorntk_x11
