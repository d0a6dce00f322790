// A shared handle on one X server connection plus the description of the screen in use.
// Copies share the server connection, which closes when the last copy is released.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/x_reply.hpp"
#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {

/// Frees memory the X client library hands over (replies, events, errors).
using base::x::FreeDeleter;

/// An owned reply, event or error from the X client library.
template <class T>
using XcbPtr = base::x::Reply<T>;

/// An owned X event as the client library delivers it.
using XEvent = XcbPtr<xcb_generic_event_t>;

/// One visual type of an allowed depth.
struct VisualType {
    xcb_visualid_t id = 0;
    std::uint8_t visual_class = 0;  ///< 4 is TrueColor
    std::uint8_t bits_per_rgb_value = 0;
    std::uint16_t colormap_entries = 0;
    std::uint32_t red_mask = 0;
    std::uint32_t green_mask = 0;
    std::uint32_t blue_mask = 0;
};

/// One depth the screen supports, with its visuals in setup order.
struct AllowedDepth {
    std::uint8_t depth = 0;
    std::vector<VisualType> visuals;
};

/// A copy of the screen description from the connection setup.
struct ScreenInfo {
    xcb_window_t root = 0;
    xcb_colormap_t default_colormap = 0;
    std::uint32_t white_pixel = 0;
    std::uint32_t black_pixel = 0;
    xcb_visualid_t root_visual = 0;
    std::uint8_t root_depth = 0;
    std::uint16_t width_in_pixels = 0;
    std::uint16_t height_in_pixels = 0;
    std::vector<AllowedDepth> allowed_depths;
};

/// One open display and the screen it selects. Copying is cheap and shares the connection.
class Connection {
  public:
    /// Opens `display_name`, or the display named by DISPLAY when absent, and copies the
    /// description of the screen the name selects (0 when it names none). Fails with
    /// ConnectionFailed (cause attached) or InvalidScreen.
    static std::expected<Connection, X11Error> connect(
        std::optional<std::string_view> display_name = std::nullopt);

    /// Another handle on the same server connection, with a copy of the screen description.
    [[nodiscard]] Connection clone() const { return *this; }

    /// The next free resource identifier (window, colormap, graphics context). ReplyOrId when
    /// the client library has none left to give.
    [[nodiscard]] std::expected<std::uint32_t, X11Error> generate_id() const;

    /// One InternAtom request, waiting for its reply. AtomNotFound when the server returns None
    /// (only possible with `only_if_exists`).
    [[nodiscard]] std::expected<xcb_atom_t, X11Error> intern_atom(std::string_view name,
                                                                  bool only_if_exists) const;

    /// Sends every buffered request. Connection when the connection has broken.
    [[nodiscard]] std::expected<void, X11Error> flush() const;

    /// One round trip (GetInputFocus): when it returns, the server has processed every request
    /// sent before on this connection. Connection when the connection has broken.
    [[nodiscard]] std::expected<void, X11Error> sync() const;

    /// The next event already received or readable without blocking; absent when none is
    /// pending. Connection when the connection has broken. Never waits.
    [[nodiscard]] std::expected<std::optional<XEvent>, X11Error> poll_event() const;

    /// Succeeds while the connection is usable; Connection once it has broken.
    [[nodiscard]] std::expected<void, X11Error> check() const;

    /// The client library's connection, for requests the toolkit does not wrap (PutImage,
    /// CreateGC, ...). Valid as long as any copy of this handle lives.
    [[nodiscard]] xcb_connection_t* raw() const { return conn_.get(); }

    /// The description of the screen in use.
    [[nodiscard]] const ScreenInfo& screen() const { return screen_; }
    /// Index of the screen in use in the connection setup.
    [[nodiscard]] int screen_number() const { return screen_number_; }
    /// Shorthands for the screen description.
    [[nodiscard]] xcb_window_t root() const { return screen_.root; }
    [[nodiscard]] xcb_visualid_t root_visual() const { return screen_.root_visual; }
    [[nodiscard]] std::uint8_t root_depth() const { return screen_.root_depth; }
    [[nodiscard]] std::uint16_t screen_width() const { return screen_.width_in_pixels; }
    [[nodiscard]] std::uint16_t screen_height() const { return screen_.height_in_pixels; }
    [[nodiscard]] const std::vector<AllowedDepth>& allowed_depths() const {
        return screen_.allowed_depths;
    }

    /// How many handles currently share the server connection.
    [[nodiscard]] long use_count() const { return conn_.use_count(); }

  private:
    Connection(std::shared_ptr<xcb_connection_t> conn, ScreenInfo screen, int screen_number)
        : conn_(std::move(conn)), screen_(std::move(screen)), screen_number_(screen_number) {}

    std::shared_ptr<xcb_connection_t> conn_;
    ScreenInfo screen_;
    int screen_number_ = 0;
};

/// The error for a request whose reply did not arrive: `error` is the server's error reply, or
/// null when the connection broke while waiting (then the result is Connection).
X11Error error_from_reply(const Connection& conn, const xcb_generic_error_t* error);

/// Describes a server error, e.g. "BadWindow (error 3) for request 33.0, resource 0x1e00001".
std::string describe_x_error(const xcb_generic_error_t& error);

}  // namespace vorntk_x11
