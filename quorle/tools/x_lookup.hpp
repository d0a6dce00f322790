// Finding top-level windows by name from outside the launcher, for the screenshot tool and the
// popup benchmark (plain xcb, so neither depends on the toolkit it observes).
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace quorle::tools {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
/// Owns an xcb reply (released with free).
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

/// The children of `root` whose WM_NAME is `name`, bottom to top.
inline std::vector<xcb_window_t> children_named(xcb_connection_t* c, xcb_window_t root,
                                                std::string_view name) {
    std::vector<xcb_window_t> found;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
            nullptr));
        if (!prop) continue;
        const std::string_view value(
            static_cast<const char*>(xcb_get_property_value(prop.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(prop.get())));
        if (value == name) found.push_back(children[i]);
    }
    return found;
}

}  // namespace quorle::tools
