// Interning the atom table: thirty names, one request and one reply at a time, in order.
// The member table below ties each name to its field.
#include "vorntk_x11/atoms.hpp"

namespace vorntk_x11 {
namespace {

using Field = xcb_atom_t Atoms::*;

// Entry i must name the field for names[i]: create stores the atom of names[i] through kFields[i],
// and values reads it back the same way. Swapping two entries here alone would still compile but
// put atoms in the wrong fields, and an entry left out would leave a null member pointer at the
// end.
constexpr std::array<Field, Atoms::count> kFields = {
    &Atoms::wm_protocols,
    &Atoms::wm_delete_window,
    &Atoms::wm_take_focus,
    &Atoms::wm_name,
    &Atoms::wm_class,
    &Atoms::wm_state,
    &Atoms::net_wm_name,
    &Atoms::net_wm_window_type,
    &Atoms::net_wm_window_type_normal,
    &Atoms::net_wm_window_type_dialog,
    &Atoms::net_wm_window_type_utility,
    &Atoms::net_wm_window_type_popup_menu,
    &Atoms::net_wm_window_type_splash,
    &Atoms::net_wm_state,
    &Atoms::net_wm_state_above,
    &Atoms::net_wm_state_sticky,
    &Atoms::net_wm_state_fullscreen,
    &Atoms::net_wm_state_focused,
    &Atoms::net_active_window,
    &Atoms::net_wm_pid,
    &Atoms::net_frame_extents,
    &Atoms::clipboard,
    &Atoms::primary,
    &Atoms::targets,
    &Atoms::utf8_string,
    &Atoms::text,
    &Atoms::cardinal,
    &Atoms::string,
    &Atoms::atom,
    &Atoms::window,
};

}  // namespace

std::expected<Atoms, X11Error> Atoms::create(const Connection& conn) {
    Atoms atoms;
    for (std::size_t i = 0; i < count; ++i) {
        // Passing false has the server create a name it doesn't know yet, so a missing atom is no
        // failure here.
        auto atom = conn.intern_atom(names[i], false);
        if (!atom) return std::unexpected(atom.error());
        atoms.*kFields[i] = *atom;
    }
    return atoms;
}

std::array<xcb_atom_t, Atoms::count> Atoms::values() const {
    std::array<xcb_atom_t, count> out{};
    // Same order as names, so values()[i] is the atom of names[i].
    for (std::size_t i = 0; i < count; ++i) out[i] = this->*kFields[i];
    return out;
}

}  // namespace vorntk_x11
