// Plain-xcb questions asked from outside a program under observation: a round trip, and the
// top-level windows with a given name. The screenshot tool, the popup benchmark and the test
// support library share them; none of those may depend on the toolkit they observe.
#pragma once

#include <xcb/xcb.h>

#include <string_view>
#include <vector>

#include "base/x_reply.hpp"

namespace base::x {

/// One round trip (GetInputFocus) on `c`: once it returns, the server has processed every
/// request `c` sent before.
inline void round_trip(xcb_connection_t* c) {
    reply_of(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
}

/// The children of `root` whose WM_NAME is `name`, bottom to top.
inline std::vector<xcb_window_t> children_named(xcb_connection_t* c, xcb_window_t root,
                                                std::string_view name) {
    // Long enough for any name worth looking for; a longer title cannot be equal to it.
    constexpr std::uint32_t max_words = 256;
    std::vector<xcb_window_t> found;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, max_words),
            nullptr));
        if (!prop || prop->bytes_after != 0) continue;
        const std::string_view value(
            static_cast<const char*>(xcb_get_property_value(prop.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(prop.get())));
        if (value == name) found.push_back(children[i]);
    }
    return found;
}

}  // namespace base::x
