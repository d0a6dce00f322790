// The event loop of one window: translates its X events into toolkit Events, hands them to a
// handler, renders when a redraw is pending, and paces itself when idle without blocking in X.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "vorntk_x11/atoms.hpp"
#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"
#include "vorntk_x11/input.hpp"
#include "vorntk_x11/keyboard.hpp"
#include "vorntk_x11/server_keymap.hpp"
#include "vorntk_x11/window.hpp"

namespace vorntk_x11 {

/// What the loop drives: the launcher's popup, test recorders, ...
class EventHandler {
  public:
    virtual ~EventHandler() = default;
    /// Reacts to one delivered event. Returning true marks a redraw as pending.
    virtual bool on_event(const Event& event) = 0;
    /// Draws the current state. Returns false when drawing failed; the loop carries on.
    virtual bool on_render() = 0;
    /// Read after every delivered event; true ends the loop.
    [[nodiscard]] virtual bool quit_requested() const = 0;
    /// A descriptor besides the X connection that the loop watches for the handler (input
    /// that arrives while the window is open), or -1 for none. Asked before every wait.
    [[nodiscard]] virtual int watched_fd() const { return -1; }
    /// `watched_fd` is readable (or at its end) and no X event is waiting. The handler reads
    /// what it can without blocking, a bounded amount, so keys never wait long behind input.
    virtual void on_fd_ready() {}
    /// A descriptor that asks the handler to close (a signal descriptor, say), or -1 for none.
    /// Watched with the others; asked before every wait.
    [[nodiscard]] virtual int interrupt_fd() const { return -1; }
    /// `interrupt_fd` is readable and no X event is waiting. The handler reads it; the loop
    /// ends when the handler then asks to quit, before any further input or frame.
    virtual void on_interrupt() {}
    /// A descriptor on which work the handler runs elsewhere reports back (a worker thread's
    /// results), or -1 for none. Watched with the others; asked before every wait.
    [[nodiscard]] virtual int worker_fd() const { return -1; }
    /// `worker_fd` is readable and no X event is waiting. The handler takes what is ready
    /// without blocking; returning true marks a redraw as pending (drawn at the frame's end).
    virtual bool on_worker_ready() { return false; }
    /// Called once per frame, when no X event is waiting. Returning true marks a redraw as
    /// pending (drawn at once): the place to show what arrived on `watched_fd` since the last
    /// frame.
    virtual bool on_frame() { return false; }
};

/// Turns an X ButtonPress (or ButtonRelease) into a MouseEvent: window-relative position,
/// the button by MouseButton::from_x11, modifiers from the state mask.
MouseEvent mouse_event_from_x11(const xcb_button_press_event_t& event);

class EventLoop {
  public:
    /// A loop for `window`'s events at `fps` frames per second (0 is taken as 1). With
    /// `continuous` the handler renders after every delivered event. Keys are translated by
    /// `layout`; when the server's map cannot be used (no XKB), a WARN line says why and the
    /// fixed US table is used instead. Interns the atoms again; that is the only failure.
    static std::expected<EventLoop, X11Error> create(const Window& window, std::uint32_t fps,
                                                     bool continuous,
                                                     KeyboardLayout layout = KeyboardLayout::Us);

    /// Delivers events until the handler asks to quit. Queued events are drained without
    /// pausing; an idle loop waits on the connection's socket (and the handler's watched,
    /// interrupt and worker descriptors) for at most the rest of one frame, and gives the handler
    /// its once-a-frame call when the frame is over. Protocol errors that arrive as events
    /// (requests sent without waiting for a reply) are logged as warnings with their description
    /// and not delivered. Only a broken connection ends the loop with an error; a loop that has
    /// ended returns at once when run again.
    std::expected<void, X11Error> run(EventHandler& handler);

    /// The toolkit Event for one X event of this loop's window, or nothing (other windows,
    /// protocol errors, wheel releases, unknown kinds, and the XKB notifications, which only
    /// update the server keymap). Expose and ConfigureNotify also mark a redraw as pending.
    /// Keys and buttons reported on the root window, where a grab of this connection may be
    /// held, count as the window's: a key as it is, a button at its place relative to the window
    /// when that place is outside the window, and not at all within it (see `place_of`).
    std::optional<Event> translate_event(const xcb_generic_event_t& event);

    [[nodiscard]] bool needs_redraw() const { return needs_redraw_; }
    [[nodiscard]] bool running() const { return running_; }
    [[nodiscard]] std::uint32_t fps() const { return fps_; }
    [[nodiscard]] bool continuous() const { return continuous_; }
    [[nodiscard]] std::chrono::nanoseconds frame_duration() const { return frame_duration_; }
    [[nodiscard]] xcb_window_t window() const { return window_; }
    [[nodiscard]] const Atoms& atoms() const { return atoms_; }
    /// The layout keys are actually translated by (Us after a fallback).
    [[nodiscard]] KeyboardLayout keyboard_layout() const {
        return keymap_ ? KeyboardLayout::Server : KeyboardLayout::Us;
    }

  private:
    EventLoop(Connection conn, Atoms atoms, std::uint32_t fps, bool continuous,
              const Window& window, std::optional<ServerKeymap> keymap);
    KeyEvent key_event_from(const xcb_key_press_event_t& e, bool pressed);
    /// Where a button event happened relative to the window: its own position when reported on
    /// the window; for one reported on the root, its root position less the window's place,
    /// unless that falls within the window; nothing for any other window.
    std::optional<std::pair<std::int32_t, std::int32_t>> place_of(
        const xcb_button_press_event_t& e) const;
    /// Delivers one translated event; returns true when the handler asked to quit.
    bool deliver(EventHandler& handler, const Event& event);
    /// Waits on the socket and the handler's descriptors for at most the rest of the current
    /// frame; notes which of the handler's descriptors became ready.
    void idle_wait(int watched, int interrupt, int worker);
    /// Ends the current frame once its time is up: the handler's frame call, and the redraw.
    /// Returns true when the handler asked to quit.
    bool end_frame_if_due(EventHandler& handler);

    Connection conn_;
    Atoms atoms_;
    std::chrono::nanoseconds frame_duration_;
    std::uint32_t fps_;
    bool continuous_;
    xcb_window_t window_;
    /// The window's place in its parent and its size: as created, then as the server last
    /// reported them. The parent is the root for the override-redirect windows that grab on
    /// the root.
    struct Place {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    } place_;
    std::optional<ServerKeymap> keymap_;  ///< absent: the fixed US table
    bool running_ = true;
    bool needs_redraw_ = true;
    bool watched_ready_ = false;
    bool interrupt_ready_ = false;
    bool worker_ready_ = false;
    std::chrono::steady_clock::time_point frame_end_;
};

}  // namespace vorntk_x11
