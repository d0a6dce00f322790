// quorle-screenshot: writes the contents of an X screen (or one window) to a PNG file, so that
// `scripts/dev run` on a machine without a desktop can show what the popup looked like.
//
//   quorle-screenshot OUTPUT.png [WINDOW-NAME]
#include <xcb/xcb.h>

#include <cairo.h>

#include <cstdio>
#include <string_view>

#include "base/x_lookup.hpp"

namespace {

using base::x::Reply;

// The first child of the root whose WM_NAME is `name`, or the root itself.
xcb_window_t find_window(xcb_connection_t* c, xcb_window_t root, std::string_view name) {
    if (name.empty()) return root;
    const auto found = base::x::children_named(c, root, name);
    return found.empty() ? root : found.front();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: quorle-screenshot OUTPUT.png [WINDOW-NAME]\n", stderr);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("quorle-screenshot: cannot connect to the X server\n", stderr);
        xcb_disconnect(c);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = find_window(c, screen->root, argc > 2 ? argv[2] : "");
    const Reply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // Read through the root so that a window with its own visual comes out as composited.
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr));
    int status = 1;
    if (geo && at) {
        const Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, at->dst_x,
                                              at->dst_y, geo->width, geo->height, ~0u),
                                nullptr));
        if (image && xcb_get_image_data_length(image.get()) >= 4 * geo->width * geo->height) {
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                xcb_get_image_data(image.get()), CAIRO_FORMAT_RGB24, geo->width, geo->height,
                4 * geo->width);
            status = cairo_surface_write_to_png(surface, argv[1]) == CAIRO_STATUS_SUCCESS ? 0 : 1;
            cairo_surface_destroy(surface);
        }
    }
    if (status != 0) std::fputs("quorle-screenshot: could not read the screen\n", stderr);
    xcb_disconnect(c);
    return status;
}
