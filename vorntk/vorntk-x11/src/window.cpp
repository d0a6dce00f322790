// Creating, configuring and destroying the toolkit's top-level window, the input focus it takes
// over and gives back, the keyboard and pointer grabs, and sending images into the window. Only
// InternAtom, GrabKeyboard, GrabPointer, GetInputFocus (the answers of the last three may be read
// later) and the round trips of the ungrab and of giving the focus back wait for the server;
// everything else is sent without.
#include "vorntk_x11/window.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace vorntk_x11 {
namespace {

// The clone is made on the first call and kept, so it takes over the default logger's sinks and
// level as they stand at that moment.
const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = spdlog::default_logger()->clone("vorntk_x11::window");
    return log;
}

constexpr std::uint8_t kTrueColor = XCB_VISUAL_CLASS_TRUE_COLOR;
// The fixed part of a PutImage request, in bytes.
constexpr std::uint32_t put_image_header = 24;

// The two travel together because the server answers CreateWindow with BadMatch when the visual
// does not belong to the given depth.
struct VisualChoice {
    xcb_visualid_t visual;
    std::uint8_t depth;
};

/// The first TrueColor visual of depth 32, if the screen offers one.
std::optional<xcb_visualid_t> argb_visual(const ScreenInfo& screen) {
    for (const AllowedDepth& d : screen.allowed_depths) {
        if (d.depth != 32) continue;
        for (const VisualType& v : d.visuals) {
            if (v.visual_class == kTrueColor) return v.id;
        }
    }
    return std::nullopt;
}

/// Window geometry only has 16 bits on the wire; out-of-range values saturate instead of
/// wrapping around to the opposite side of the screen.
std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(
        v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// For sizes: 70000 becomes 65535, where a bare cast would wrap it to 4464.
std::uint16_t clamp_u16(std::uint32_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
}

// The subtraction is signed, so a window larger than the screen gets a negative origin and sticks
// out equally on both sides: a screen width of 1920 and a window width of 800 give x = 560, while
// 1280 and 1400 give -60.
std::pair<std::int32_t, std::int32_t> centred(const Connection& conn, const WindowConfig& cfg) {
    const std::int32_t sw = conn.screen_width();
    const std::int32_t sh = conn.screen_height();
    return {(sw - static_cast<std::int32_t>(cfg.width)) / 2,
            (sh - static_cast<std::int32_t>(cfg.height)) / 2};
}

// Replaces whatever the property held, so a list has to be written whole in one call. `count` is
// in units of `format` bits, not in bytes: one atom is format 32 with count 1.
void change_property(const Connection& conn, xcb_window_t window, xcb_atom_t property,
                     xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
    xcb_change_property(conn.raw(), XCB_PROP_MODE_REPLACE, window, property, type, format, count,
                        data);
}

// With format 8 the count equals the byte length, so the text needs no terminator and may contain
// NUL bytes, which WM_CLASS relies on.
void set_text_property(const Connection& conn, xcb_window_t window, xcb_atom_t property,
                       xcb_atom_t type, std::string_view text) {
    change_property(conn, window, property, type, 8, static_cast<std::uint32_t>(text.size()),
                    text.data());
}

}  // namespace

// How many rows of an image fit into one PutImage request. With a limit of 262140 bytes, a stride
// of 3200 and 600 rows, the image needs 1920024 bytes with its header, so it is split: 262116 /
// 3200 gives bands of 81 rows.
std::uint32_t put_image_band_rows(std::uint64_t max_request_bytes, std::uint32_t stride,
                                  std::uint32_t height) {
    // Multiplied in 64 bits: a stride of 262144 with 20000 rows already exceeds what 32 bits hold.
    const std::uint64_t image_bytes = std::uint64_t{stride} * height;
    // The zero stride has to leave here, since the stride is the divisor below.
    if (put_image_header + image_bytes <= max_request_bytes || stride == 0) return height;
    // The comparison comes before the subtraction because the values are unsigned: a limit below
    // the header size would otherwise wrap to a huge room.
    const std::uint64_t room =
        max_request_bytes > put_image_header ? max_request_bytes - put_image_header : 0;
    // At least one row, even if the limit has no room for it, because the caller advances by this
    // value and a band of zero would loop for ever.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(room / stride, 1, height));
}

xcb_atom_t window_type_atom(const Atoms& atoms, WindowType type) {
    switch (type) {
        case WindowType::Normal:
            return atoms.net_wm_window_type_normal;
        case WindowType::Dialog:
            return atoms.net_wm_window_type_dialog;
        case WindowType::Utility:
            return atoms.net_wm_window_type_utility;
        case WindowType::PopupMenu:
            return atoms.net_wm_window_type_popup_menu;
        case WindowType::Splash:
            return atoms.net_wm_window_type_splash;
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new type is not handled.
    return atoms.net_wm_window_type_normal;
}

// Builds the window in steps inside `win`, which records each resource as soon as its request is
// queued. An early error return therefore destroys `win`, and release() gives back what exists so
// far. Most requests are unchecked: a refusal by the server does not show in the result but
// arrives later as an error event.
std::expected<Window, X11Error> Window::create(Connection conn, const WindowConfig& config) {
    auto atoms = Atoms::create(conn);
    if (!atoms) return std::unexpected(atoms.error());
    Window win(std::move(conn), *atoms);
    // `conn` has been moved from, so everything below goes through the window's own handle.
    const Connection& c = win.conn_;

    VisualChoice choice{c.root_visual(), c.root_depth()};
    if (config.transparent) {
        if (auto visual = argb_visual(c.screen())) {
            auto cmap = c.generate_id();
            if (!cmap) return std::unexpected(cmap.error());
            // A window whose visual differs from its parent's cannot inherit the parent's
            // colormap; without one of its own CreateWindow fails with BadMatch.
            xcb_create_colormap(c.raw(), XCB_COLORMAP_ALLOC_NONE, *cmap, c.root(), *visual);
            win.colormap_ = *cmap;
            choice = VisualChoice{*visual, 32};
        } else {
            logger()->warn("No ARGB visual found, falling back to default");
        }
    }

    // Signed and not yet clamped; a configured position wins over the centred one.
    const auto [x, y] = config.position.value_or(centred(c, config));
    auto id = c.generate_id();
    if (!id) return std::unexpected(id.error());

    // Values must follow the order of their mask bits.
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> values;
    if (config.background) {
        mask |= XCB_CW_BACK_PIXEL;
        values.push_back(*config.background);
    }
    // The border pixel is set even though nothing needs its colour: the default copies the
    // parent's border pixmap, which is a BadMatch when the window has depth 32 and the root
    // another depth.
    mask |= XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    values.push_back(0);
    values.push_back(config.override_redirect ? 1 : 0);
    values.push_back(window_event_mask);
    // Last in the list because the colormap has the highest bit of those used here. With a
    // background and a colormap the values are background, 0, override-redirect, event mask,
    // colormap.
    if (win.colormap_) {
        mask |= XCB_CW_COLORMAP;
        values.push_back(*win.colormap_);
    }
    xcb_create_window(c.raw(), choice.depth, *id, c.root(), clamp16(x), clamp16(y),
                      clamp_u16(config.width), clamp_u16(config.height),
                      clamp_u16(config.border_width), XCB_WINDOW_CLASS_INPUT_OUTPUT, choice.visual,
                      mask, values.data());
    // From here on release() destroys the window. Position and size are kept as asked for; the
    // clamping to 16 bits happens where a request is sent.
    win.id_ = *id;
    win.x_ = x;
    win.y_ = y;
    win.width_ = config.width;
    win.height_ = config.height;
    win.visual_ = choice.visual;
    win.depth_ = choice.depth;

    // Created against the new window rather than the root, because a graphics context works only
    // with drawables of the same depth, and PutImage later pairs this one with the window.
    auto gc = c.generate_id();
    if (!gc) return std::unexpected(gc.error());
    xcb_create_gc(c.raw(), *gc, win.id_, 0, nullptr);
    win.gc_ = *gc;

    // All properties are queued before the window is mapped. The server handles one connection's
    // requests in order, so a window manager told of the mapping finds them already set.
    set_text_property(c, win.id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, config.title);
    set_text_property(c, win.id_, win.atoms_.net_wm_name, win.atoms_.utf8_string, config.title);
    if (!config.class_name.empty()) {
        // WM_CLASS holds two NUL-terminated strings, instance and class, and both get the same
        // name here: "demo" becomes the 10 bytes "demo\0demo\0".
        std::string both = config.class_name;
        both.push_back('\0');
        both += config.class_name;
        both.push_back('\0');
        set_text_property(c, win.id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, both);
    }
    const xcb_atom_t type = window_type_atom(win.atoms_, config.window_type);
    change_property(c, win.id_, win.atoms_.net_wm_window_type, XCB_ATOM_ATOM, 32, 1, &type);
    if (auto ok = set_protocols(c, win.id_, win.atoms_); !ok) return std::unexpected(ok.error());
    if (config.map_on_create) {
        if (auto ok = win.map(); !ok) return std::unexpected(ok.error());
    }
    // Sends everything queued above; without it the requests could stay in the client's buffer
    // until something else flushes.
    if (auto ok = c.flush(); !ok) return std::unexpected(ok.error());
    logger()->debug("Created window 0x{:x} at ({}, {}) size {}x{} depth {}", win.id_, x, y,
                    config.width, config.height, win.depth_);
    return win;
}

// Both atoms go in one call, since the property is replaced and a second call would drop the first
// atom. The request is only queued; create() flushes it along with the rest.
std::expected<void, X11Error> Window::set_protocols(const Connection& conn, xcb_window_t window,
                                                    const Atoms& atoms) {
    if (auto ok = conn.check(); !ok) return ok;
    const std::array<xcb_atom_t, 2> protocols = {atoms.wm_delete_window, atoms.wm_take_focus};
    change_property(conn, window, atoms.wm_protocols, XCB_ATOM_ATOM, 32, protocols.size(),
                    protocols.data());
    return {};
}

// Ownership moves with the ids: the source is left with zero ids, no colormap and no recorded
// focus, so its release() frees nothing and the focus is given back once.
Window::Window(Window&& other) noexcept
    : conn_(std::move(other.conn_)),
      colormap_(std::exchange(other.colormap_, std::nullopt)),
      atoms_(other.atoms_),
      x_(other.x_),
      y_(other.y_),
      width_(other.width_),
      height_(other.height_),
      id_(std::exchange(other.id_, 0)),
      gc_(std::exchange(other.gc_, 0)),
      visual_(other.visual_),
      depth_(other.depth_),
      taken_focus_(std::exchange(other.taken_focus_, std::nullopt)) {}

Window& Window::operator=(Window&& other) noexcept {
    if (this != &other) {
        // Has to run before the members are overwritten: the old ids are valid on the old
        // connection alone.
        release();
        conn_ = std::move(other.conn_);
        colormap_ = std::exchange(other.colormap_, std::nullopt);
        atoms_ = other.atoms_;
        x_ = other.x_;
        y_ = other.y_;
        width_ = other.width_;
        height_ = other.height_;
        id_ = std::exchange(other.id_, 0);
        gc_ = std::exchange(other.gc_, 0);
        visual_ = other.visual_;
        depth_ = other.depth_;
        taken_focus_ = std::exchange(other.taken_focus_, std::nullopt);
    }
    return *this;
}

Window::~Window() {
    release();
}

// Shared by the destructor and move assignment. Each handle is cleared as it is freed, so a second
// call frees nothing. Giving the focus back can wait for the server, but without a take_focus()
// before it costs no round trip.
void Window::release() noexcept {
    if (conn_.raw() == nullptr) return;
    // While the window exists: once it is gone the server has moved the focus by itself.
    (void)give_back_focus();
    const bool owned = gc_ != 0 || id_ != 0 || colormap_;
    if (gc_ != 0) xcb_free_gc(conn_.raw(), std::exchange(gc_, 0));
    if (id_ != 0) xcb_destroy_window(conn_.raw(), std::exchange(id_, 0));
    if (colormap_) xcb_free_colormap(conn_.raw(), *std::exchange(colormap_, std::nullopt));
    // Closing the connection would not send what is still buffered, and other handles may
    // keep it open for a long time yet.
    if (owned) xcb_flush(conn_.raw());
}

// Queues the request without flushing, so the window does not appear until the buffer is sent;
// create() does that itself.
std::expected<void, X11Error> Window::map() const {
    if (auto ok = conn_.check(); !ok) return ok;
    xcb_map_window(conn_.raw(), id_);
    return {};
}

// If the window later stops being viewable, the focus reverts to the pointer's root. The request
// is unchecked and merely queued: the server's BadMatch for a window that is not viewable yet
// comes back as an error event, not through this result.
std::expected<void, X11Error> Window::focus() const {
    if (auto ok = conn_.check(); !ok) return ok;
    xcb_set_input_focus(conn_.raw(), XCB_INPUT_FOCUS_POINTER_ROOT, id_, XCB_CURRENT_TIME);
    return {};
}

namespace {

// Waits for the answer of a request sent earlier; a cookie can be read once. The library allocates
// the reply and the error, and the two XcbPtr free them. When the connection breaks both are null,
// so error_from_reply() has to cope with a null error.
std::expected<InputFocus, X11Error> read_input_focus(const Connection& conn,
                                                     xcb_get_input_focus_cookie_t cookie) {
    xcb_generic_error_t* raw_error = nullptr;
    XcbPtr<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(conn.raw(), cookie, &raw_error));
    XcbPtr<xcb_generic_error_t> error(raw_error);
    if (!reply) return std::unexpected(error_from_reply(conn, error.get()));
    return InputFocus{reply->focus, reply->revert_to};
}

}  // namespace

std::expected<InputFocus, X11Error> input_focus(const Connection& conn) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    return read_input_focus(conn, xcb_get_input_focus(conn.raw()));
}

// Puts GetInputFocus and SetInputFocus into the queue without waiting for either. A repeated call
// keeps the first record; asking again would name this window as the previous owner.
std::expected<void, X11Error> Window::take_focus() {
    if (auto ok = conn_.check(); !ok) return ok;
    // Sent before the SetInputFocus, so the server answers with the focus as it was.
    if (!taken_focus_) taken_focus_ = TakenFocus{xcb_get_input_focus(conn_.raw()), std::nullopt};
    return focus();
}

// Empty when take_focus() has not been called or its record is already spent. The first call may
// block on the reply and stores the owner, so later calls answer from the record.
std::expected<std::optional<InputFocus>, X11Error> Window::focus_taken_over() {
    if (!taken_focus_) return std::nullopt;
    if (!taken_focus_->owner) {
        auto owner = read_input_focus(conn_, taken_focus_->cookie);
        if (!owner) {
            // The cookie is used up by the failed read, so the record goes too; otherwise the next
            // call would wait on the same cookie again.
            taken_focus_.reset();
            return std::unexpected(owner.error());
        }
        taken_focus_->owner = *owner;
    }
    return taken_focus_->owner;
}

// Returns the focus to its earlier owner, but just while this window still has it, so a focus the
// user has moved since is left alone. It needs `id_` to be valid and must run before the window is
// destroyed.
std::expected<void, X11Error> Window::give_back_focus() {
    auto taken = focus_taken_over();
    if (!taken) return std::unexpected(taken.error());
    // Dropped before the outcome is known: a call makes one attempt, and a later one, such as that
    // from release(), finds nothing to do.
    taken_focus_.reset();
    if (!*taken) return {};
    const InputFocus owner = **taken;
    auto now = input_focus(conn_);
    if (!now) return std::unexpected(now.error());
    if (now->window != id_) {
        logger()->debug("The input focus moved to 0x{:x} meanwhile and stays there", now->window);
        return {};
    }
    // Checked, so that the wait is also the round trip that settles the focus, and so that an
    // owner destroyed meanwhile (BadWindow) or unmapped (BadMatch) is an answer here and not an
    // error event for a loop that has ended.
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        conn_.raw(),
        xcb_set_input_focus_checked(conn_.raw(), owner.revert_to, owner.window, XCB_CURRENT_TIME)));
    // An owner that can no longer take the focus counts as success for the caller, who could do
    // nothing about it.
    if (error) {
        logger()->debug("The input focus cannot go back to 0x{:x}: {}", owner.window,
                        describe_x_error(*error));
        return {};
    }
    // A null error also results when the connection broke during the wait, so this check tells
    // that apart from success.
    if (auto ok = conn_.check(); !ok) return ok;
    logger()->debug("Input focus given back to 0x{:x}", owner.window);
    return {};
}

// Exactly one object may read or discard the reply, so the source is marked as having none.
PendingGrab::PendingGrab(PendingGrab&& other) noexcept
    : conn_(std::move(other.conn_)),
      device_(other.device_),
      sequence_(other.sequence_),
      unread_(std::exchange(other.unread_, false)) {}

PendingGrab& PendingGrab::operator=(PendingGrab&& other) noexcept {
    if (this != &other) {
        // The reply this object was still waiting for has to be given up on its own connection
        // before that is replaced.
        discard();
        conn_ = std::move(other.conn_);
        device_ = other.device_;
        sequence_ = other.sequence_;
        unread_ = std::exchange(other.unread_, false);
    }
    return *this;
}

PendingGrab::~PendingGrab() {
    discard();
}

// Tells the library to throw the reply away when it arrives instead of storing it for a reader
// that never comes. It does not undo the grab: one the server has granted stays until it is
// ungrabbed.
void PendingGrab::discard() noexcept {
    if (unread_) xcb_discard_reply(conn_.raw(), sequence_);
    unread_ = false;
}

// Blocks until the server has answered and may be called once per grab. A refused grab is a normal
// result with a status other than success; the error branch is for X errors and a lost connection.
std::expected<std::uint8_t, X11Error> PendingGrab::status() {
    // Cleared before the read, since the read uses up the sequence number and the destructor must
    // not discard it afterwards.
    unread_ = false;
    xcb_generic_error_t* raw_error = nullptr;
    std::optional<std::uint8_t> status;
    if (device_ == Device::Keyboard) {
        const XcbPtr<xcb_grab_keyboard_reply_t> reply(
            xcb_grab_keyboard_reply(conn_.raw(), {sequence_}, &raw_error));
        if (reply) status = reply->status;
    } else {
        const XcbPtr<xcb_grab_pointer_reply_t> reply(
            xcb_grab_pointer_reply(conn_.raw(), {sequence_}, &raw_error));
        if (reply) status = reply->status;
    }
    const XcbPtr<xcb_generic_error_t> error(raw_error);
    if (!status) return std::unexpected(error_from_reply(conn_, error.get()));
    return *status;
}

// Zero attempts fail without sending a request. With 3 attempts and a delay of 100 ms a keyboard
// held elsewhere costs two sleeps, about 200 ms plus the round trips, as there is no sleep after
// the last refusal.
std::expected<void, X11Error> Window::grab_keyboard_with_retry(std::uint32_t attempts,
                                                               std::uint64_t delay_ms) const {
    if (attempts == 0) return std::unexpected(X11Error::of(X11ErrorKind::KeyboardGrabFailed));
    auto pending = start_keyboard_grab();
    if (!pending) return std::unexpected(pending.error());
    return finish_keyboard_grab(std::move(*pending), attempts, delay_ms);
}

std::expected<PendingGrab, X11Error> Window::start_keyboard_grab() const {
    return start_keyboard_grab(conn_, id_);
}

// Sends the request and returns without the answer, so the caller can do other work during the
// round trip. Both modes are asynchronous, so neither keyboard nor pointer events freeze while the
// grab lasts.
std::expected<PendingGrab, X11Error> Window::start_keyboard_grab(const Connection& conn,
                                                                 xcb_window_t window) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    const auto cookie = xcb_grab_keyboard(conn.raw(), 0, window, XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Wrapped before the flush, so that a failing flush also discards the pending reply.
    PendingGrab pending(conn.clone(), PendingGrab::Device::Keyboard, cookie.sequence);
    if (auto flushed = conn.flush(); !flushed) return std::unexpected(flushed.error());
    return pending;
}

// The time starts with this call, not when the grab was sent. A budget of zero still reads the
// answer to the pending request.
std::expected<void, X11Error> Window::finish_keyboard_grab_within(
    const Connection& conn, xcb_window_t window, PendingGrab pending,
    std::chrono::milliseconds budget, std::chrono::milliseconds interval) {
    return retry_keyboard_grab(conn, window, std::move(pending),
                               GrabLimit{.attempts = std::nullopt,
                                         .deadline = std::chrono::steady_clock::now() + budget,
                                         .interval = interval});
}

std::expected<void, X11Error> Window::finish_keyboard_grab(PendingGrab pending,
                                                           std::uint32_t attempts,
                                                           std::uint64_t delay_ms) const {
    // Zero is raised to one because a request is already on its way and its answer has to be read.
    return retry_keyboard_grab(conn_, id_, std::move(pending),
                               GrabLimit{.attempts = std::max(attempts, 1U),
                                         .deadline = std::nullopt,
                                         .interval = std::chrono::milliseconds(delay_ms)});
}

std::expected<void, X11Error> Window::finish_keyboard_grab_within(
    PendingGrab pending, std::chrono::milliseconds budget,
    std::chrono::milliseconds interval) const {
    return finish_keyboard_grab_within(conn_, id_, std::move(pending), budget, interval);
}

// Reads one answer, then decides whether to sleep and ask again. The limits are looked at after a
// refusal, so a grab granted past the deadline still succeeds. At least one limit must be set, or
// a keyboard held for good keeps this looping.
std::expected<void, X11Error> Window::retry_keyboard_grab(const Connection& conn,
                                                          xcb_window_t window,
                                                          PendingGrab pending,
                                                          const GrabLimit& limit) {
    for (std::uint32_t attempt = 1;; ++attempt) {
        const auto status = pending.status();
        if (!status) return std::unexpected(status.error());
        if (*status == XCB_GRAB_STATUS_SUCCESS) return {};
        // Counted attempts are few and each is worth a line; attempts within a moment come
        // every millisecond or so and are only traced.
        if (limit.attempts) {
            logger()->debug("Keyboard grab attempt {}/{} failed with status {}", attempt,
                            *limit.attempts, *status);
        } else {
            logger()->trace("Keyboard grab attempt {} failed with status {}", attempt, *status);
        }
        const bool out_of_attempts = limit.attempts && attempt >= *limit.attempts;
        const bool out_of_time =
            limit.deadline && std::chrono::steady_clock::now() >= *limit.deadline;
        if (out_of_attempts || out_of_time) {
            if (limit.deadline) {
                logger()->debug("Keyboard still held elsewhere after {} attempts", attempt);
            }
            return std::unexpected(X11Error::of(X11ErrorKind::KeyboardGrabFailed));
        }
        // The sleep is not shortened to the deadline: with a budget of 50 ms and an interval of 20
        // ms the requests go out at about 0, 20, 40 and 60 ms, and the refusal of the last one
        // ends the loop.
        std::this_thread::sleep_for(limit.interval);
        auto next = start_keyboard_grab(conn, window);
        if (!next) return std::unexpected(next.error());
        // The old reply has been read by status(), so this assignment discards nothing.
        pending = std::move(*next);
    }
}

std::expected<void, X11Error> Window::ungrab_keyboard() const {
    if (auto ok = conn_.check(); !ok) return ok;
    xcb_ungrab_keyboard(conn_.raw(), XCB_CURRENT_TIME);
    // Flushing alone would leave the order open: a program started next may reach the server
    // on its own connection before this one is read.
    return conn_.sync();
}

// With owner events on (the 1), clicks in this client's own windows are reported to those windows
// as usual, and clicks elsewhere go to `window`. No confining window and no cursor are given, so
// the pointer moves freely and looks the same.
std::expected<PendingGrab, X11Error> Window::start_pointer_grab(const Connection& conn,
                                                                xcb_window_t window) {
    if (auto ok = conn.check(); !ok) return std::unexpected(ok.error());
    constexpr std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    const auto cookie = xcb_grab_pointer(conn.raw(), 1, window, mask, XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    PendingGrab pending(conn.clone(), PendingGrab::Device::Pointer, cookie.sequence);
    if (auto flushed = conn.flush(); !flushed) return std::unexpected(flushed.error());
    return pending;
}

// Takes the single answer and does not retry, unlike the keyboard functions.
std::expected<void, X11Error> Window::finish_pointer_grab(PendingGrab pending) {
    const auto status = pending.status();
    if (!status) return std::unexpected(status.error());
    if (*status != XCB_GRAB_STATUS_SUCCESS) {
        logger()->debug("Pointer grab failed with status {}", *status);
        return std::unexpected(X11Error::of(X11ErrorKind::PointerGrabFailed));
    }
    return {};
}

// Queued without a flush or round trip, unlike ungrab_keyboard(): the pointer stays grabbed until
// the buffer is next sent.
std::expected<void, X11Error> Window::ungrab_pointer() const {
    if (auto ok = conn_.check(); !ok) return ok;
    xcb_ungrab_pointer(conn_.raw(), XCB_CURRENT_TIME);
    return {};
}

std::expected<void, X11Error> Window::put_image(std::span<const std::uint8_t> pixels,
                                                std::uint32_t stride) const {
    return put_image_rows(pixels, stride, 0, height_);
}

// Sends rows `first_row` up to `first_row + rows` of a full-window buffer to the same rows of the
// window. `pixels` starts at row 0, not at `first_row`. The server derives the row length from the
// width and depth, so `stride` has to equal that length.
std::expected<void, X11Error> Window::put_image_rows(std::span<const std::uint8_t> pixels,
                                                     std::uint32_t stride, std::uint32_t first_row,
                                                     std::uint32_t rows) const {
    if (auto ok = conn_.check(); !ok) return ok;
    xcb_connection_t* c = conn_.raw();
    // The client library switches to BIG-REQUESTS by itself when the server offers it; this
    // is then the extended limit, in 4-byte units.
    const std::uint64_t max_bytes = std::uint64_t{xcb_get_maximum_request_length(c)} * 4;
    // Counts complete rows in the buffer, so a short one is never read past its end: a window
    // height of 600 with 1600000 bytes at a stride of 3200 leaves 500 rows. A zero stride yields
    // no rows instead of a division by zero.
    const std::uint32_t height =
        stride == 0
            ? 0
            : static_cast<std::uint32_t>(std::min<std::size_t>(height_, pixels.size() / stride));
    // Added in 64 bits, so a huge `rows` meaning "to the end" cannot wrap. With 500 usable rows, a
    // start of 450 and 100 rows the end is 500.
    const std::uint32_t end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{first_row} + rows, height));
    // Nothing to draw, but requests queued earlier are still sent, as after a real draw.
    if (first_row >= end) return conn_.flush();
    const std::uint32_t band = put_image_band_rows(max_bytes, stride, end - first_row);
    for (std::uint32_t y = first_row; y < end; y += band) {
        // The last band takes what is left: 600 rows in bands of 81 make seven full bands, 567
        // rows, and one of 33.
        const std::uint32_t count = std::min(band, end - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, gc_, clamp_u16(width_),
                      static_cast<std::uint16_t>(count), 0, clamp16(static_cast<std::int32_t>(y)),
                      0, depth_, count * stride, pixels.data() + std::size_t{y} * stride);
    }
    return conn_.flush();
}

}  // namespace vorntk_x11
