// The fixed table of interned atoms that windows and the event loop use.
// Thirty names, interned one at a time in a fixed order.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>

#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {

/// One atom identifier per name of `Atoms::names`. Each field is named after its atom in lower
/// case, without the leading underscore: "_NET_WM_NAME" is `net_wm_name`.
struct Atoms {
    static constexpr std::size_t count = 30;

    /// The atom names, in the order they are interned.
    static constexpr std::array<std::string_view, count> names = {
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "WM_TAKE_FOCUS",
        "WM_NAME",
        "WM_CLASS",
        "WM_STATE",
        "_NET_WM_NAME",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_UTILITY",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_STATE",
        "_NET_WM_STATE_ABOVE",
        "_NET_WM_STATE_STICKY",
        "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_FOCUSED",
        "_NET_ACTIVE_WINDOW",
        "_NET_WM_PID",
        "_NET_FRAME_EXTENTS",
        "CLIPBOARD",
        "PRIMARY",
        "TARGETS",
        "UTF8_STRING",
        "TEXT",
        "CARDINAL",
        "STRING",
        "ATOM",
        "WINDOW",
    };

    xcb_atom_t wm_protocols = 0;
    xcb_atom_t wm_delete_window = 0;
    xcb_atom_t wm_take_focus = 0;
    xcb_atom_t wm_name = 0;
    xcb_atom_t wm_class = 0;
    xcb_atom_t wm_state = 0;
    xcb_atom_t net_wm_name = 0;
    xcb_atom_t net_wm_window_type = 0;
    xcb_atom_t net_wm_window_type_normal = 0;
    xcb_atom_t net_wm_window_type_dialog = 0;
    xcb_atom_t net_wm_window_type_utility = 0;
    xcb_atom_t net_wm_window_type_popup_menu = 0;
    xcb_atom_t net_wm_window_type_splash = 0;
    xcb_atom_t net_wm_state = 0;
    xcb_atom_t net_wm_state_above = 0;
    xcb_atom_t net_wm_state_sticky = 0;
    xcb_atom_t net_wm_state_fullscreen = 0;
    xcb_atom_t net_wm_state_focused = 0;
    xcb_atom_t net_active_window = 0;
    xcb_atom_t net_wm_pid = 0;
    xcb_atom_t net_frame_extents = 0;
    xcb_atom_t clipboard = 0;
    xcb_atom_t primary = 0;
    xcb_atom_t targets = 0;
    xcb_atom_t utf8_string = 0;
    xcb_atom_t text = 0;
    xcb_atom_t cardinal = 0;
    xcb_atom_t string = 0;
    xcb_atom_t atom = 0;
    xcb_atom_t window = 0;

    /// Interns the thirty names in order (only_if_exists false), one request and one reply at
    /// a time. The first failure is returned and no table is built.
    static std::expected<Atoms, X11Error> create(const Connection& conn);

    /// The identifiers in the order of `names`.
    [[nodiscard]] std::array<xcb_atom_t, count> values() const;

    bool operator==(const Atoms&) const = default;
};

}  // namespace vorntk_x11
