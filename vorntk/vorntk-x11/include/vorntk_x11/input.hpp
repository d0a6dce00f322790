// The toolkit's input records: keys, modifiers, mouse and scroll events, and the Event the
// event loop delivers. Plain values with no dependency on the X server.
#pragma once

#include <cstdint>
#include <optional>

namespace vorntk_x11 {

/// Modifier and lock state at the time of an event.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super_key = false;
    bool caps_lock = false;
    bool num_lock = false;

    /// Reads an X event state mask: Shift 1, Lock 2, Control 4, Mod1 8, Mod2 16, Mod4 64.
    static Modifiers from_state(std::uint16_t state);

    bool operator==(const Modifiers&) const = default;
};

/// The identity of a key, without payload.
enum class KeyKind : std::uint8_t {
    Escape,
    Return,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Left,
    Right,
    Up,
    Down,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Space,
    Char,     ///< carries `character`
    Unknown,  ///< carries `keycode`
};

/// A translated key. `character` is set only for Char, `keycode` only for Unknown; the factories
/// keep the other at zero so that equality compares meaningfully.
struct Key {
    KeyKind kind = KeyKind::Unknown;
    char32_t character = 0;
    std::uint8_t keycode = 0;

    /// A key without payload (Escape, Return, F1, Space, ...).
    static constexpr Key named(KeyKind k) { return Key{k, 0, 0}; }
    /// A key that types `c` (never a blank: the space bar is Space).
    static constexpr Key from_char(char32_t c) { return Key{KeyKind::Char, c, 0}; }
    /// A key the fixed table does not know, carrying its raw X keycode.
    static constexpr Key unknown(std::uint8_t code) { return Key{KeyKind::Unknown, 0, code}; }

    bool operator==(const Key&) const = default;
};

/// A key press or release.
struct KeyEvent {
    Key key;
    std::uint8_t keycode = 0;  ///< the raw X keycode
    Modifiers modifiers;
    bool pressed = false;  ///< true for a press, false for a release

    bool operator==(const KeyEvent&) const = default;
};

/// The kinds of mouse button, in X button order (Left is button 1).
enum class MouseButtonKind : std::uint8_t {
    Left,
    Middle,
    Right,
    WheelUp,
    WheelDown,
    WheelLeft,
    WheelRight,
    Back,
    Forward,
    Other,  ///< carries `number`
};

/// A mouse button; `number` is the raw X button number for Other (0 and 10 and above), else 0.
struct MouseButton {
    MouseButtonKind kind = MouseButtonKind::Other;
    std::uint8_t number = 0;

    /// Maps X button b to the kind at position b - 1 for 1 to 9, and to Other carrying b
    /// otherwise.
    static MouseButton from_x11(std::uint8_t button);

    bool operator==(const MouseButton&) const = default;
};

/// A button press or release (with `button`) or pointer motion (without).
struct MouseEvent {
    std::int32_t x = 0;  ///< relative to the window
    std::int32_t y = 0;
    std::optional<MouseButton> button;
    Modifiers modifiers;

    bool operator==(const MouseEvent&) const = default;
};

/// A wheel step.
struct ScrollEvent {
    std::int32_t x = 0;  ///< relative to the window
    std::int32_t y = 0;
    std::int32_t delta_x = 0;  ///< -1 left, +1 right, 0 none
    std::int32_t delta_y = 0;  ///< -1 up, +1 down, 0 none
    Modifiers modifiers;

    bool operator==(const ScrollEvent&) const = default;
};

/// The kinds of Event, in their canonical order.
enum class EventKind : std::uint8_t {
    Key,            ///< `key`
    ButtonPress,    ///< `mouse`
    ButtonRelease,  ///< `mouse`
    MouseMove,      ///< `mouse` without button
    MouseEnter,     ///< `x`, `y`
    MouseLeave,
    Scroll,  ///< `scroll`
    Expose,
    Resize,  ///< `width`, `height`
    FocusIn,
    FocusOut,
    CloseRequested,
};

/// What the event loop delivers. Only the payload fields listed for `kind` are meaningful; the
/// factories leave the rest at their defaults.
struct Event {
    EventKind kind = EventKind::Expose;
    KeyEvent key;
    MouseEvent mouse;
    ScrollEvent scroll;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    /// Builders, one per payload shape.
    static Event of(EventKind k);  ///< kinds without payload
    static Event key_event(const KeyEvent& k);
    static Event button_press(const MouseEvent& m);
    static Event button_release(const MouseEvent& m);
    static Event mouse_move(const MouseEvent& m);
    static Event mouse_enter(std::int32_t px, std::int32_t py);
    static Event scroll_event(const ScrollEvent& s);
    static Event resize(std::uint32_t w, std::uint32_t h);

    bool operator==(const Event&) const = default;
};

}  // namespace vorntk_x11
