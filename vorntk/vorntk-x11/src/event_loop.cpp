// Translating one window's X events into toolkit Events and driving a handler with them.
// The idle wait is a poll() on the connection's socket, so the loop never blocks inside xcb.
#include "vorntk_x11/event_loop.hpp"

#include <poll.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "vorntk_x11/keyboard.hpp"

namespace vorntk_x11 {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto log = spdlog::default_logger()->clone("vorntk_x11::event_loop");
    return log;
}

/// Positions travel as signed 16-bit values.
std::int32_t widen(std::int16_t v) {
    return static_cast<std::int32_t>(v);
}

template <class T>
const T& as(const xcb_generic_event_t& event) {
    return *reinterpret_cast<const T*>(&event);
}

/// The wheel step a button stands for; absent for buttons other than 4 to 7.
std::optional<std::pair<std::int32_t, std::int32_t>> wheel_delta(std::uint8_t button) {
    switch (button) {
        case 4:
            return std::pair{0, -1};
        case 5:
            return std::pair{0, 1};
        case 6:
            return std::pair{-1, 0};
        case 7:
            return std::pair{1, 0};
        default:
            return std::nullopt;
    }
}

// A button event at `at`, its place relative to the window.
MouseEvent mouse_event_at(const xcb_button_press_event_t& e,
                          std::pair<std::int32_t, std::int32_t> at) {
    MouseEvent mouse = mouse_event_from_x11(e);
    mouse.x = at.first;
    mouse.y = at.second;
    return mouse;
}

Event button_press(const xcb_button_press_event_t& e, std::pair<std::int32_t, std::int32_t> at) {
    if (auto delta = wheel_delta(e.detail)) {
        return Event::scroll_event(ScrollEvent{at.first, at.second, delta->first, delta->second,
                                               Modifiers::from_state(e.state)});
    }
    return Event::button_press(mouse_event_at(e, at));
}

std::optional<Event> button_release(const xcb_button_release_event_t& e,
                                    std::pair<std::int32_t, std::int32_t> at) {
    if (wheel_delta(e.detail)) return std::nullopt;
    return Event::button_release(mouse_event_at(e, at));
}

}  // namespace

MouseEvent mouse_event_from_x11(const xcb_button_press_event_t& event) {
    return MouseEvent{widen(event.event_x), widen(event.event_y),
                      MouseButton::from_x11(event.detail), Modifiers::from_state(event.state)};
}

EventLoop::EventLoop(Connection conn, Atoms atoms, std::uint32_t fps, bool continuous,
                     const Window& window, std::optional<ServerKeymap> keymap)
    : conn_(std::move(conn)),
      atoms_(atoms),
      frame_duration_(std::chrono::nanoseconds(std::chrono::seconds(1)) / fps),
      fps_(fps),
      continuous_(continuous),
      window_(window.id()),
      place_{window.x(), window.y(), window.width(), window.height()},
      keymap_(std::move(keymap)) {}

std::expected<EventLoop, X11Error> EventLoop::create(const Window& window, std::uint32_t fps,
                                                     bool continuous, KeyboardLayout layout) {
    Connection conn = window.connection().clone();
    auto atoms = Atoms::create(conn);
    if (!atoms) return std::unexpected(atoms.error());
    std::optional<ServerKeymap> keymap;
    if (layout == KeyboardLayout::Server) {
        // Typing with the fixed table beats not typing at all.
        if (auto server = ServerKeymap::create(conn)) {
            keymap.emplace(std::move(*server));
        } else {
            logger()->warn("Cannot use the server's keyboard map ({}); keys follow the US layout",
                           server.error());
        }
    }
    return EventLoop(std::move(conn), *atoms, std::max<std::uint32_t>(fps, 1), continuous, window,
                     std::move(keymap));
}

KeyEvent EventLoop::key_event_from(const xcb_key_press_event_t& e, bool pressed) {
    const Modifiers mods = Modifiers::from_state(e.state);
    // Only presses go through the compose table: a release never starts or ends a sequence.
    const Key key = !keymap_  ? key_from_keycode(e.detail, mods)
                    : pressed ? keymap_->press(e.detail, e.state)
                              : keymap_->key(e.detail, e.state);
    return KeyEvent{key, e.detail, mods, pressed};
}

std::optional<Event> EventLoop::translate_event(const xcb_generic_event_t& event) {
    if (keymap_ && keymap_->handle_event(event)) return std::nullopt;
    // The top bit marks events sent by another client (SendEvent); they are translated alike.
    switch (event.response_type & 0x7F) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto& e = as<xcb_key_press_event_t>(event);
            // A keyboard grabbed on the root window (to hold the keys typed before the window
            // was up) reports them there; no other client's keys reach this connection so.
            if (e.event != window_ && e.event != conn_.root()) return std::nullopt;
            const bool pressed = (event.response_type & 0x7F) == XCB_KEY_PRESS;
            return Event::key_event(key_event_from(e, pressed));
        }
        case XCB_BUTTON_PRESS: {
            const auto& e = as<xcb_button_press_event_t>(event);
            const auto at = place_of(e);
            if (!at) return std::nullopt;
            return button_press(e, *at);
        }
        case XCB_BUTTON_RELEASE: {
            const auto& e = as<xcb_button_release_event_t>(event);
            const auto at = place_of(e);
            if (!at) return std::nullopt;
            return button_release(e, *at);
        }
        case XCB_MOTION_NOTIFY: {
            const auto& e = as<xcb_motion_notify_event_t>(event);
            if (e.event != window_) return std::nullopt;
            return Event::mouse_move(MouseEvent{widen(e.event_x), widen(e.event_y), std::nullopt,
                                                Modifiers::from_state(e.state)});
        }
        case XCB_ENTER_NOTIFY: {
            const auto& e = as<xcb_enter_notify_event_t>(event);
            if (e.event != window_) return std::nullopt;
            return Event::mouse_enter(widen(e.event_x), widen(e.event_y));
        }
        case XCB_LEAVE_NOTIFY: {
            const auto& e = as<xcb_leave_notify_event_t>(event);
            if (e.event != window_) return std::nullopt;
            return Event::of(EventKind::MouseLeave);
        }
        case XCB_EXPOSE: {
            if (as<xcb_expose_event_t>(event).window != window_) return std::nullopt;
            needs_redraw_ = true;
            return Event::of(EventKind::Expose);
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = as<xcb_configure_notify_event_t>(event);
            if (e.window != window_) return std::nullopt;
            needs_redraw_ = true;
            place_ = Place{e.x, e.y, e.width, e.height};
            return Event::resize(e.width, e.height);
        }
        case XCB_FOCUS_IN: {
            if (as<xcb_focus_in_event_t>(event).event != window_) return std::nullopt;
            return Event::of(EventKind::FocusIn);
        }
        case XCB_FOCUS_OUT: {
            if (as<xcb_focus_out_event_t>(event).event != window_) return std::nullopt;
            return Event::of(EventKind::FocusOut);
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& e = as<xcb_client_message_event_t>(event);
            if (e.window != window_ || e.type != atoms_.wm_protocols) {
                return std::nullopt;
            }
            if (e.data.data32[0] != atoms_.wm_delete_window) return std::nullopt;
            return Event::of(EventKind::CloseRequested);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::pair<std::int32_t, std::int32_t>> EventLoop::place_of(
    const xcb_button_press_event_t& e) const {
    if (e.event == window_) return std::pair{widen(e.event_x), widen(e.event_y)};
    if (e.event != conn_.root()) return std::nullopt;
    const std::int32_t x = widen(e.root_x) - place_.x;
    const std::int32_t y = widen(e.root_y) - place_.y;
    // With owner events, a press on the window while it is viewable is reported on the window
    // itself. One reported on the root within its bounds came before the window was on screen,
    // or went to another client's window above it: either way it was not aimed at this one.
    const bool within =
        x >= 0 && y >= 0 && std::cmp_less(x, place_.width) && std::cmp_less(y, place_.height);
    if (within) return std::nullopt;
    return std::pair{x, y};
}

bool EventLoop::deliver(EventHandler& handler, const Event& event) {
    if (handler.on_event(event)) needs_redraw_ = true;
    if (needs_redraw_ || continuous_) {
        // A failed frame is not fatal: the next redraw paints everything again.
        (void)handler.on_render();
        needs_redraw_ = false;
    }
    return handler.quit_requested();
}

bool EventLoop::end_frame_if_due(EventHandler& handler) {
    const auto now = std::chrono::steady_clock::now();
    if (now < frame_end_) return false;
    frame_end_ = now + frame_duration_;
    if (handler.on_frame()) needs_redraw_ = true;
    if (needs_redraw_) {
        (void)handler.on_render();
        needs_redraw_ = false;
    }
    return handler.quit_requested();
}

void EventLoop::idle_wait(int watched, int interrupt, int worker) {
    using Clock = std::chrono::steady_clock;
    const auto rest = std::max(Clock::duration::zero(), frame_end_ - Clock::now());
    // Round up so a wait never ends a hair early and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(rest).count();
    // A negative descriptor is left out of the wait.
    pollfd fds[4] = {{xcb_get_file_descriptor(conn_.raw()), POLLIN, 0},
                     {watched, POLLIN, 0},
                     {interrupt, POLLIN, 0},
                     {worker, POLLIN, 0}};
    if (::poll(fds, 4, static_cast<int>(ms)) > 0) {
        if (fds[1].revents != 0) watched_ready_ = true;
        if (fds[2].revents != 0) interrupt_ready_ = true;
        if (fds[3].revents != 0) worker_ready_ = true;
    }
}

std::expected<void, X11Error> EventLoop::run(EventHandler& handler) {
    frame_end_ = std::chrono::steady_clock::now() + frame_duration_;
    while (running_) {
        auto polled = conn_.poll_event();
        if (!polled) return std::unexpected(polled.error());
        if (polled->has_value()) {
            const xcb_generic_event_t& raw = ***polled;
            // Requests sent without waiting for a reply report their failures here, and
            // nothing the toolkit sends is expected to fail.
            if (raw.response_type == 0) {
                logger()->warn(
                    "X error: {}",
                    describe_x_error(*reinterpret_cast<const xcb_generic_error_t*>(&raw)));
                continue;
            }
            auto event = translate_event(raw);
            if (event && deliver(handler, *event)) running_ = false;
            continue;
        }
        // No X event waits: an interrupt, the handler's input, then the frame, then the wait.
        // Keys always go first, and input that keeps arriving is read a bounded piece per pass.
        if (handler.interrupt_fd() >= 0 && std::exchange(interrupt_ready_, false)) {
            handler.on_interrupt();
            if (handler.quit_requested()) {
                running_ = false;
                continue;
            }
        }
        const int watched = handler.watched_fd();
        if (watched >= 0 && std::exchange(watched_ready_, false)) handler.on_fd_ready();
        if (handler.worker_fd() >= 0 && std::exchange(worker_ready_, false) &&
            handler.on_worker_ready()) {
            needs_redraw_ = true;
        }
        if (end_frame_if_due(handler)) {
            running_ = false;
            continue;
        }
        idle_wait(handler.watched_fd(), handler.interrupt_fd(), handler.worker_fd());
    }
    return {};
}

}  // namespace vorntk_x11
