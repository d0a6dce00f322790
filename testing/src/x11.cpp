// A test's own X client on raw xcb, independent of the toolkit under test: reads back what
// the server holds and injects input the way a keyboard, a mouse or a window manager would.
#include "quorle_testing/x11.hpp"

#include <xcb/xtest.h>

#include <cstring>

#include "base/x_lookup.hpp"

namespace quorle_testing {
namespace {

// Wraps one xcb connection in blocking queries and input injection. XClient::open connects and
// picks the root window, which later calls use for grabs, pointer motion and new windows. Queries
// pass a request and its reply function to reply_of and copy what they need out of the owned
// reply, turning a missing reply into an empty or false result or an error text. Input requests
// have no reply to wait for, so they are flushed explicitly.
template <class T>
using Owned = base::x::Reply<T>;

using base::x::reply_of;

}  // namespace

// Meant for properties of format 32. Trailing bytes that do not fill a value are dropped, so 10
// bytes give 2 values. memcpy avoids reading the bytes through a misaligned pointer.
std::vector<std::uint32_t> PropertyValue::values32() const {
    std::vector<std::uint32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::uint32_t Image::pixel(std::uint32_t x, std::uint32_t y) const {
    std::uint32_t v = 0;
    // Assumes 4 bytes per pixel and rows without padding: with width 10, x 2 and y 1 the offset is
    // (10 + 2) * 4 = 48. x must be below width, or the offset falls into a later row; past the end
    // of the data the result is 0.
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 4;
    if (offset + 4 <= data.size()) std::memcpy(&v, data.data() + offset, 4);
    return v;
}

std::expected<XClient, std::string> XClient::open(const std::string& display) {
    int screen_number = 0;
    // xcb_connect returns an object even on failure, and that object must be disconnected too, so
    // ownership is taken before the error check.
    std::shared_ptr<xcb_connection_t> conn(xcb_connect(display.c_str(), &screen_number),
                                           xcb_disconnect);
    if (const int e = xcb_connection_has_error(conn.get()); e != 0) {
        return std::unexpected("cannot connect to " + display + " (xcb error " + std::to_string(e) +
                               ")");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    // The screen number comes from the display name: ":3.1" gives 1, so the loop steps once to the
    // second root.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return std::unexpected("no screen on " + display);
    return XClient(std::move(conn), it.data->root);
}

void XClient::sync() const {
    base::x::round_trip(raw());
}

// The 0 for only_if_exists makes the server create an unknown atom, so XCB_ATOM_NONE here means
// that the request failed.
xcb_atom_t XClient::atom(std::string_view name) const {
    auto reply =
        reply_of(raw(), xcb_intern_atom_reply,
                 xcb_intern_atom(raw(), 0, static_cast<std::uint16_t>(name.size()), name.data()));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<PropertyValue> XClient::property(xcb_window_t window, xcb_atom_t property) const {
    auto reply = reply_of(
        raw(), xcb_get_property_reply,
        xcb_get_property(raw(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1U << 20));
    // A failed request and a property that is not set both give nullopt.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    PropertyValue value{reply->type, reply->format, {}};
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    value.bytes.assign(data, data + length);
    return value;
}

// Viewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped parent does not count.
bool XClient::viewable(xcb_window_t window) const {
    auto reply =
        reply_of(raw(), xcb_get_window_attributes_reply, xcb_get_window_attributes(raw(), window));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<bool> XClient::override_redirect(xcb_window_t window) const {
    auto reply =
        reply_of(raw(), xcb_get_window_attributes_reply, xcb_get_window_attributes(raw(), window));
    if (!reply) return std::nullopt;
    return reply->override_redirect != 0;
}

// The position is relative to the parent window, not to the root.
std::optional<XClient::Geometry> XClient::geometry(xcb_window_t window) const {
    auto reply = reply_of(raw(), xcb_get_geometry_reply, xcb_get_geometry(raw(), window));
    if (!reply) return std::nullopt;
    return Geometry{reply->x, reply->y, reply->width, reply->height, reply->depth};
}

// The server may also report XCB_INPUT_FOCUS_POINTER_ROOT, which is a constant and not a window.
// XCB_NONE stands for no focus as well as for a failed request.
xcb_window_t XClient::focus() const {
    auto reply = reply_of(raw(), xcb_get_input_focus_reply, xcb_get_input_focus(raw()));
    return reply ? reply->focus : xcb_window_t{XCB_NONE};
}

std::vector<xcb_window_t> XClient::windows_named(std::string_view name) const {
    return base::x::children_named(raw(), root_, name);
}

std::expected<Image, std::string> XClient::image(xcb_window_t window, std::int16_t x,
                                                 std::int16_t y, std::uint16_t width,
                                                 std::uint16_t height) const {
    Owned<xcb_generic_error_t> error;
    auto reply = reply_of(
        raw(), xcb_get_image_reply,
        xcb_get_image(raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, width, height, ~0U), &error);
    if (!reply) {
        return std::unexpected("GetImage failed with error " +
                               std::to_string(error ? error->error_code : 0));
    }
    Image img{reply->depth, width, height, {}};
    const auto* data = xcb_get_image_data(reply.get());
    img.data.assign(data, data + xcb_get_image_data_length(reply.get()));
    return img;
}

void XClient::key(std::uint8_t keycode, bool press) const {
    // In XTEST the time argument is a delay in milliseconds. XCB_CURRENT_TIME is 0, so the event
    // takes effect at once.
    xcb_test_fake_input(raw(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(raw());
}

void XClient::tap(std::uint8_t keycode) const {
    key(keycode, true);
    // Without the release the server would regard the key as held down.
    key(keycode, false);
}

void XClient::button(std::uint8_t number, bool press) const {
    xcb_test_fake_input(raw(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(raw());
}

void XClient::move_pointer(std::int16_t x, std::int16_t y) const {
    // The detail value 0 means absolute motion, with x and y counted from the origin of root_.
    xcb_test_fake_input(raw(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    xcb_flush(raw());
}

void XClient::send_protocol_message(xcb_window_t window, std::string_view protocol) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    // The first data word names the protocol and the second carries a timestamp;
    // "WM_DELETE_WINDOW", for example, asks the window to close.
    event.data.data32[0] = atom(protocol);
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(raw(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(raw());
}

bool XClient::grab_keyboard() const {
    // The 0 for owner_events reports keys to root_ on this connection instead of to the focused
    // window. The grab lasts until ungrab_keyboard() or until the connection closes, and it fails
    // while another client holds one.
    auto reply = reply_of(raw(), xcb_grab_keyboard_reply,
                          xcb_grab_keyboard(raw(), 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void XClient::ungrab_keyboard() const {
    xcb_ungrab_keyboard(raw(), XCB_CURRENT_TIME);
    sync();
}

bool XClient::grab_pointer() const {
    auto reply =
        reply_of(raw(), xcb_grab_pointer_reply,
                 xcb_grab_pointer(raw(), 0, root_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                  XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void XClient::ungrab_pointer() const {
    xcb_ungrab_pointer(raw(), XCB_CURRENT_TIME);
    sync();
}

xcb_window_t XClient::focused_window(std::uint32_t event_mask) const {
    const xcb_window_t window = xcb_generate_id(raw());
    xcb_create_window(raw(), XCB_COPY_FROM_PARENT, window, root_, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      event_mask != 0 ? XCB_CW_EVENT_MASK : 0, &event_mask);
    xcb_map_window(raw(), window);
    // The server refuses focus for a window that is not viewable, so the map request must come
    // first. XCB_INPUT_FOCUS_PARENT hands the focus to the parent if the window later stops being
    // viewable.
    xcb_set_input_focus(raw(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync();
    return window;
}

}  // namespace quorle_testing
