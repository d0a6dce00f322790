// Builders of the input records: modifier state from an X state mask, X button numbers, and
// the Event factories that leave unused payloads at their defaults.
#include "vorntk_x11/input.hpp"

namespace vorntk_x11 {

// The masks are the core protocol's modifier bits; alt, num_lock and super_key read Mod1, Mod2 and
// Mod4, where those keys conventionally sit. State 21 is 16 + 4 + 1, so it gives num_lock, ctrl
// and shift. The bits for Mod3 (32), Mod5 (128) and the held mouse buttons (256 and up) are
// dropped.
Modifiers Modifiers::from_state(std::uint16_t state) {
    Modifiers m;
    m.shift = (state & 1U) != 0;
    m.caps_lock = (state & 2U) != 0;
    m.ctrl = (state & 4U) != 0;
    m.alt = (state & 8U) != 0;
    m.num_lock = (state & 16U) != 0;
    m.super_key = (state & 64U) != 0;
    return m;
}

// The cast ties the order of MouseButtonKind to X's numbering: button 1 becomes the enumerator of
// value 0 and button 9 that of value 8. Reordering the enum would silently remap buttons. Numbers
// outside 1 to 9, 0 included, keep their raw value beside Other.
MouseButton MouseButton::from_x11(std::uint8_t button) {
    if (button >= 1 && button <= 9) {
        return MouseButton{static_cast<MouseButtonKind>(button - 1), 0};
    }
    return MouseButton{MouseButtonKind::Other, button};
}

Event Event::of(EventKind k) {
    Event e;
    e.kind = k;
    return e;
}

Event Event::key_event(const KeyEvent& k) {
    Event e = of(EventKind::Key);
    e.key = k;
    return e;
}

Event Event::button_press(const MouseEvent& m) {
    Event e = of(EventKind::ButtonPress);
    e.mouse = m;
    return e;
}

Event Event::button_release(const MouseEvent& m) {
    Event e = of(EventKind::ButtonRelease);
    e.mouse = m;
    return e;
}

Event Event::mouse_move(const MouseEvent& m) {
    Event e = of(EventKind::MouseMove);
    e.mouse = m;
    return e;
}

Event Event::mouse_enter(std::int32_t px, std::int32_t py) {
    Event e = of(EventKind::MouseEnter);
    e.x = px;
    e.y = py;
    return e;
}

Event Event::scroll_event(const ScrollEvent& s) {
    Event e = of(EventKind::Scroll);
    e.scroll = s;
    return e;
}

Event Event::resize(std::uint32_t w, std::uint32_t h) {
    Event e = of(EventKind::Resize);
    e.width = w;
    e.height = h;
    return e;
}

}  // namespace vorntk_x11
