// Independent X clients for tests, on raw xcb: round-trip syncs, property and image reads,
// window lookup, XTEST key and button input, and client messages from another connection.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorle_testing {

/// One property value as GetProperty returns it.
struct PropertyValue {
    xcb_atom_t type = 0;
    std::uint8_t format = 0;  ///< 8, 16 or 32
    std::vector<std::uint8_t> bytes;

    /// The bytes as text (format 8).
    [[nodiscard]] std::string text() const { return {bytes.begin(), bytes.end()}; }
    /// The items of a format-32 property.
    [[nodiscard]] std::vector<std::uint32_t> values32() const;
};

/// Pixels read back with GetImage in ZPixmap format.
struct Image {
    std::uint8_t depth = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;  ///< 32 bits per pixel for depths 24 and 32, rows packed

    /// The pixel at (x, y) as 0xAARRGGBB (alpha as stored; 0 for depth 24 windows).
    [[nodiscard]] std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const;
};

/// A test's own connection to the server, separate from the code under test.
class XClient {
  public:
    /// Connects to `display` (":N"); the error text says why not.
    static std::expected<XClient, std::string> open(const std::string& display);

    [[nodiscard]] xcb_connection_t* raw() const { return conn_.get(); }
    [[nodiscard]] xcb_window_t root() const { return root_; }

    /// One round trip (GetInputFocus): every request sent before has been processed.
    void sync() const;
    /// InternAtom (creating the atom when needed).
    [[nodiscard]] xcb_atom_t atom(std::string_view name) const;
    /// The whole property, or absent when the window has no such property.
    [[nodiscard]] std::optional<PropertyValue> property(xcb_window_t window,
                                                        xcb_atom_t property) const;
    /// GetWindowAttributes: whether the window exists and is viewable.
    [[nodiscard]] bool viewable(xcb_window_t window) const;
    /// The override-redirect flag of an existing window.
    [[nodiscard]] std::optional<bool> override_redirect(xcb_window_t window) const;
    /// GetGeometry: x, y, width, height, depth of an existing window.
    struct Geometry {
        std::int32_t x, y;
        std::uint32_t width, height;
        std::uint8_t depth;
    };
    [[nodiscard]] std::optional<Geometry> geometry(xcb_window_t window) const;
    /// The window currently holding the input focus.
    [[nodiscard]] xcb_window_t focus() const;
    /// Top-level windows (children of the root) whose WM_NAME equals `name`.
    [[nodiscard]] std::vector<xcb_window_t> windows_named(std::string_view name) const;
    /// GetImage of a window area in ZPixmap format.
    [[nodiscard]] std::expected<Image, std::string> image(xcb_window_t window, std::int16_t x,
                                                          std::int16_t y, std::uint16_t width,
                                                          std::uint16_t height) const;

    /// Presses (or releases) a key through XTEST, as if typed on the keyboard; flushed.
    void key(std::uint8_t keycode, bool press) const;
    /// Press and release of one key.
    void tap(std::uint8_t keycode) const;
    /// Presses (or releases) a pointer button through XTEST; flushed.
    void button(std::uint8_t number, bool press) const;
    /// Moves the pointer to root coordinates through XTEST; flushed.
    void move_pointer(std::int16_t x, std::int16_t y) const;
    /// Sends a WM_PROTOCOLS ClientMessage carrying `protocol` (e.g. WM_DELETE_WINDOW) to
    /// `window`, as a window manager does; flushed.
    void send_protocol_message(xcb_window_t window, std::string_view protocol) const;
    /// GrabKeyboard on the root window for this client; true when granted.
    [[nodiscard]] bool grab_keyboard() const;
    void ungrab_keyboard() const;
    /// GrabPointer on the root window for this client; true when granted.
    [[nodiscard]] bool grab_pointer() const;
    void ungrab_pointer() const;
    /// A 200×100 window of this client's, mapped and holding the input focus, as a terminal
    /// holds it before a popup opens; settled on the server. `event_mask` selects its events.
    xcb_window_t focused_window(std::uint32_t event_mask = 0) const;

  private:
    XClient(std::shared_ptr<xcb_connection_t> conn, xcb_window_t root)
        : conn_(std::move(conn)), root_(root) {}

    std::shared_ptr<xcb_connection_t> conn_;
    xcb_window_t root_ = 0;
};

}  // namespace quorle_testing
