// Opening the display, copying the screen description, and the few requests every other
// module needs (identifiers, atoms, flushing, non-blocking event reads).
#include "vorntk_x11/connection.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/quoted.hpp"

namespace vorntk_x11 {
namespace {

// Takes the code xcb_connection_has_error returns once a connection has failed. A code without a
// case keeps its number in the text: 42 gives "connection error 42".
std::string describe_connection_error(int code) {
    switch (code) {
        case XCB_CONN_ERROR:
            return "socket, pipe or other stream error";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "an extension the client needs is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "insufficient memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "request length exceeds the server's maximum";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the display name could not be parsed";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the server has no such screen";
        case XCB_CONN_CLOSED_FDPASSING_FAILED:
            return "passing a file descriptor failed";
        default:
            return "connection error " + std::to_string(code);
    }
}

VisualType copy_visual(const xcb_visualtype_t& v) {
    return VisualType{v.visual_id, v._class,     v.bits_per_rgb_value, v.colormap_entries,
                      v.red_mask,  v.green_mask, v.blue_mask};
}

// Copies the visuals out because xcb's depth and visual records lie inside the setup data, which
// xcb_disconnect frees.
AllowedDepth copy_depth(xcb_depth_t* depth) {
    AllowedDepth out{depth->depth, {}};
    for (auto it = xcb_depth_visuals_iterator(depth); it.rem > 0; xcb_visualtype_next(&it)) {
        out.visuals.push_back(copy_visual(*it.data));
    }
    return out;
}

ScreenInfo copy_screen(xcb_screen_t* s) {
    ScreenInfo out;
    out.root = s->root;
    out.default_colormap = s->default_colormap;
    out.white_pixel = s->white_pixel;
    out.black_pixel = s->black_pixel;
    out.root_visual = s->root_visual;
    out.root_depth = s->root_depth;
    out.width_in_pixels = s->width_in_pixels;
    out.height_in_pixels = s->height_in_pixels;
    for (auto it = xcb_screen_allowed_depths_iterator(s); it.rem > 0; xcb_depth_next(&it)) {
        out.allowed_depths.push_back(copy_depth(it.data));
    }
    return out;
}

// Stepping stops when the screens run out, so with two screens number 2 gives null. A negative
// number skips the loop and gives the first screen, which is why connect tests the sign itself.
xcb_screen_t* nth_screen(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

/// The screen number a display name selects, or an error when the name cannot be used.
std::expected<int, X11Error> screen_of(const char* name) {
    if (name == nullptr) {
        const char* env = std::getenv("DISPLAY");
        // An empty DISPLAY counts as unset and gets the same message.
        if (env == nullptr || *env == '\0') {
            return std::unexpected(X11Error::connection_failed(
                "no display name given and the DISPLAY environment variable is not set"));
        }
        name = env;
    }
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    const int ok = xcb_parse_display(name, &host, &display, &screen);
    // xcb_parse_display allocates the host string and the caller owns it. Since host starts as
    // null, freeing it does no harm when parsing allocated nothing.
    std::free(host);
    if (ok == 0) {
        return std::unexpected(
            X11Error::connection_failed("invalid display name " + base::quoted_excerpt(name)));
    }
    // For ":1.2" this is 2; for ":1", which names no screen, it is 0.
    return screen;
}

// Follows the fallback of screen_of, so the error text quotes the name that was tried: the one
// given, or else DISPLAY.
std::string display_label(const char* name) {
    if (name != nullptr) return base::quoted_excerpt(name);
    const char* env = std::getenv("DISPLAY");
    return base::quoted_excerpt(env != nullptr ? env : "");
}

// Indexed by the core protocol's error code, 0 to 17, so the order is fixed. Extension errors have
// higher codes and get the plain "X error" from describe_x_error, with the number beside it.
const std::array<const char*, 18> kErrorNames = {
    "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
    "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
    "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};

}  // namespace

std::string describe_x_error(const xcb_generic_error_t& error) {
    const std::string name =
        error.error_code < kErrorNames.size() ? kErrorNames[error.error_code] : "X error";
    std::array<char, 160> buf{};
    // snprintf cuts the text to the buffer and always ends it with a null, so a long message is
    // shortened and can't overrun.
    std::snprintf(buf.data(), buf.size(), "%s (error %u) for request %u.%u, resource 0x%x",
                  name.c_str(), unsigned{error.error_code}, unsigned{error.major_code},
                  unsigned{error.minor_code}, error.resource_id);
    return buf.data();
}

// Picks the most telling cause for a missing reply: the server's own error first, then a broken
// connection, and the general text when neither is there. The error stays the caller's to free.
X11Error error_from_reply(const Connection& conn, const xcb_generic_error_t* error) {
    if (error != nullptr) return X11Error::reply(describe_x_error(*error));
    if (auto broken = conn.check(); !broken) return broken.error();
    return X11Error::connection("no reply from the server");
}

std::expected<Connection, X11Error> Connection::connect(
    std::optional<std::string_view> display_name) {
    // A string_view need not end in a null byte, which xcb needs, so the name is copied. Without a
    // name the pointer stays null, and xcb then reads DISPLAY itself.
    const std::string name_storage = display_name ? std::string(*display_name) : std::string();
    const char* name = display_name ? name_storage.c_str() : nullptr;

    // Parsing before connecting gives an unusable name its own message, and yields the screen
    // number for the error below, when xcb_connect refuses the screen.
    auto wanted = screen_of(name);
    if (!wanted) return std::unexpected(wanted.error());

    int selected = 0;
    // xcb_connect returns a connection object even on failure, and that too must go through
    // xcb_disconnect. The shared_ptr does so on each early return, and otherwise once the last
    // handle is gone.
    std::shared_ptr<xcb_connection_t> conn(xcb_connect(name, &selected), xcb_disconnect);
    const int failure = xcb_connection_has_error(conn.get());
    if (failure == XCB_CONN_CLOSED_INVALID_SCREEN) {
        return std::unexpected(X11Error::invalid_screen(static_cast<std::size_t>(*wanted)));
    }
    if (failure != 0) {
        return std::unexpected(X11Error::connection_failed("cannot open display " +
                                                           display_label(name) + ": " +
                                                           describe_connection_error(failure)));
    }
    xcb_screen_t* screen = nth_screen(conn.get(), selected);
    if (selected < 0 || screen == nullptr) {
        return std::unexpected(X11Error::invalid_screen(static_cast<std::size_t>(selected)));
    }
    return Connection(std::move(conn), copy_screen(screen), selected);
}

// Reads the error state xcb keeps on the client side, without a round trip. A broken connection
// stays broken, so a failure here is final for this connection.
std::expected<void, X11Error> Connection::check() const {
    const int failure = xcb_connection_has_error(raw());
    if (failure != 0)
        return std::unexpected(X11Error::connection(describe_connection_error(failure)));
    return {};
}

std::expected<std::uint32_t, X11Error> Connection::generate_id() const {
    const std::uint32_t id = xcb_generate_id(raw());
    // xcb_generate_id returns all ones on failure, either because the connection broke or because
    // no identifiers are left; the connection's state tells which.
    if (id == static_cast<std::uint32_t>(-1)) {
        const int failure = xcb_connection_has_error(raw());
        return std::unexpected(X11Error::reply_or_id(
            failure != 0 ? describe_connection_error(failure)
                         : std::string("the server has no resource identifiers left")));
    }
    return id;
}

std::expected<xcb_atom_t, X11Error> Connection::intern_atom(std::string_view name,
                                                            bool only_if_exists) const {
    if (auto ok = check(); !ok) return std::unexpected(ok.error());
    // The request carries the length in 16 bits. Without this test the cast below would wrap, and
    // a name of 65536 bytes would be sent with length 0.
    if (name.size() > 0xFFFF) {
        return std::unexpected(X11Error::connection("atom name longer than 65535 bytes"));
    }
    const auto cookie = xcb_intern_atom(raw(), only_if_exists ? 1 : 0,
                                        static_cast<std::uint16_t>(name.size()), name.data());
    XcbPtr<xcb_generic_error_t> error;
    auto reply = base::x::reply_of(raw(), xcb_intern_atom_reply, cookie, &error);
    if (!reply) return std::unexpected(error_from_reply(*this, error.get()));
    // The server answers None when only_if_exists is set and nobody has interned the name; with it
    // false, the atom is created instead.
    if (reply->atom == XCB_ATOM_NONE) {
        return std::unexpected(X11Error::atom_not_found(std::string(name)));
    }
    return reply->atom;
}

std::expected<void, X11Error> Connection::flush() const {
    // xcb_flush reports failure as zero or less without a reason, so check is asked for the cause
    // first.
    if (xcb_flush(raw()) <= 0) {
        if (auto ok = check(); !ok) return ok;
        return std::unexpected(X11Error::connection("flush failed"));
    }
    return {};
}

std::expected<void, X11Error> Connection::sync() const {
    if (auto ok = check(); !ok) return ok;
    XcbPtr<xcb_generic_error_t> error;
    // The focus itself is ignored; the request is used because it has a reply. The server handles
    // a client's requests in order, so once the reply is here, all requests sent earlier on this
    // connection have been processed.
    auto reply =
        base::x::reply_of(raw(), xcb_get_input_focus_reply, xcb_get_input_focus(raw()), &error);
    if (!reply) return std::unexpected(error_from_reply(*this, error.get()));
    return {};
}

std::expected<std::optional<XEvent>, X11Error> Connection::poll_event() const {
    // Null means either that no event is waiting or that the connection broke, so check decides
    // between an empty optional and an error. Errors of unchecked requests also arrive here, as
    // events with response type 0.
    XEvent event(xcb_poll_for_event(raw()));
    if (event) return std::optional<XEvent>(std::move(event));
    if (auto ok = check(); !ok) return std::unexpected(ok.error());
    return std::optional<XEvent>();
}

}  // namespace vorntk_x11
