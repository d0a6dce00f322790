// quorle-screenshot: writes the contents of an X screen (or one window) to a PNG file, so that
// `scripts/dev run` on a machine without a desktop can show what the popup looked like.
//
//   quorle-screenshot [--if-drawn] OUTPUT.png [WINDOW-NAME]
//
// With --if-drawn it writes nothing and fails (status 3) while every pixel has the same colour:
// a window whose first frame has not reached the screen yet, which scripts poll for.
#include <xcb/xcb.h>

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Whether the `count` 32-bit pixels at `data` differ in colour anywhere (the padding byte
// aside).
bool has_two_colours(const std::uint8_t* data, std::size_t count) {
    if (count == 0) return false;
    std::uint32_t first = 0;
    std::memcpy(&first, data, 4);
    for (std::size_t i = 1; i < count; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, data + 4 * i, 4);
        if (((pixel ^ first) & 0x00ffffffu) != 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool if_drawn = argc > 1 && std::string_view(argv[1]) == "--if-drawn";
    if (if_drawn) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fputs("usage: quorle-screenshot [--if-drawn] OUTPUT.png [WINDOW-NAME]\n", stderr);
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
        const std::size_t pixels = std::size_t{geo->width} * geo->height;
        const bool complete =
            image && static_cast<std::size_t>(xcb_get_image_data_length(image.get())) >= 4 * pixels;
        if (complete && if_drawn && !has_two_colours(xcb_get_image_data(image.get()), pixels)) {
            status = 3;
        } else if (complete) {
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                xcb_get_image_data(image.get()), CAIRO_FORMAT_RGB24, geo->width, geo->height,
                4 * geo->width);
            status = cairo_surface_write_to_png(surface, argv[1]) == CAIRO_STATUS_SUCCESS ? 0 : 1;
            cairo_surface_destroy(surface);
        }
    }
    if (status == 1) std::fputs("quorle-screenshot: could not read the screen\n", stderr);
    xcb_disconnect(c);
    return status;
}
