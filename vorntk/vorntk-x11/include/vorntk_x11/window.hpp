// The toolkit's top-level X window: creation with the properties a window manager reads,
// mapping, focus (and giving back the focus it took over), keyboard and pointer grabs, sending
// images into it, and destruction on release.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vorntk_x11/atoms.hpp"
#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {

/// The value of _NET_WM_WINDOW_TYPE.
enum class WindowType : std::uint8_t { Normal, Dialog, Utility, PopupMenu, Splash };

/// The atom of `atoms` that `type` selects (e.g. PopupMenu: _NET_WM_WINDOW_TYPE_POPUP_MENU).
xcb_atom_t window_type_atom(const Atoms& atoms, WindowType type);

/// Creation settings.
struct WindowConfig {
    std::string title;  ///< WM_NAME and _NET_WM_NAME
    /// WM_CLASS instance and class name; empty means no WM_CLASS property.
    std::string class_name;
    /// Background pixel; absent leaves the server's default (no background).
    std::optional<std::uint32_t> background;
    std::uint32_t width = 400;
    std::uint32_t height = 300;
    /// Top-left corner in root coordinates; absent centres the window on the screen.
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::uint32_t border_width = 0;
    bool override_redirect = true;
    bool map_on_create = true;
    /// Ask for a 32-bit TrueColor visual with alpha; falls back to the root visual with a
    /// warning when the screen has none.
    bool transparent = false;
    WindowType window_type = WindowType::PopupMenu;
};

/// The event mask every toolkit window selects: KeyPress | KeyRelease | ButtonPress |
/// ButtonRelease | EnterWindow | LeaveWindow | PointerMotion | Exposure | StructureNotify |
/// FocusChange.
inline constexpr std::uint32_t window_event_mask = 0x22807F;

/// The input focus as GetInputFocus reports it: a window, or XCB_NONE / PointerRoot
/// (XCB_INPUT_FOCUS_POINTER_ROOT), and where it reverts to when that window becomes unviewable.
struct InputFocus {
    xcb_window_t window = XCB_NONE;
    std::uint8_t revert_to = XCB_INPUT_FOCUS_NONE;
    bool operator==(const InputFocus&) const = default;
};

/// Where the input focus is now (GetInputFocus, one round trip).
std::expected<InputFocus, X11Error> input_focus(const Connection& conn);

/// A keyboard or pointer grab request that has been sent and whose answer has not been read
/// yet. Owns the pending reply: released unread, the reply is discarded. Move-only.
class PendingGrab {
  public:
    PendingGrab(PendingGrab&& other) noexcept;
    PendingGrab& operator=(PendingGrab&& other) noexcept;
    PendingGrab(const PendingGrab&) = delete;
    PendingGrab& operator=(const PendingGrab&) = delete;
    ~PendingGrab();

  private:
    friend class Window;
    enum class Device : std::uint8_t { Keyboard, Pointer };
    PendingGrab(Connection conn, Device device, unsigned int sequence)
        : conn_(std::move(conn)), device_(device), sequence_(sequence), unread_(true) {}
    /// Waits for the answer: the grab's status (XCB_GRAB_STATUS_*), or the error the server
    /// answered with.
    std::expected<std::uint8_t, X11Error> status();
    void discard() noexcept;

    Connection conn_;
    Device device_ = Device::Keyboard;
    unsigned int sequence_ = 0;
    bool unread_ = false;
};

/// How many image rows one PutImage may carry: all `height` rows when the request fits within
/// `max_request_bytes`, else as many rows of `stride` bytes as fit (at least one).
std::uint32_t put_image_band_rows(std::uint64_t max_request_bytes, std::uint32_t stride,
                                  std::uint32_t height);

/// A top-level window with a graphics context for drawing into it, destroyed on the server when
/// released. Move-only.
class Window {
  public:
    /// Interns the atoms, picks visual and colormap, creates the window with its properties
    /// (WM_NAME, _NET_WM_NAME, WM_CLASS when a class is given, _NET_WM_WINDOW_TYPE,
    /// WM_PROTOCOLS) and its graphics context, maps it when asked, and flushes. A partly built
    /// window is destroyed before an error is returned.
    static std::expected<Window, X11Error> create(Connection conn, const WindowConfig& config);

    Window(Window&& other) noexcept;
    /// Releases this window as the destructor does, then takes over `other`'s.
    Window& operator=(Window&& other) noexcept;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    /// Gives back a focus taken over and not yet returned (as `give_back_focus`), then sends
    /// FreeGC, DestroyWindow and, when one was created, FreeColormap, and flushes them, so the
    /// window is gone even while other handles keep the connection open; failures are ignored.
    ~Window();

    /// MapWindow; not flushed.
    std::expected<void, X11Error> map() const;
    /// SetInputFocus on this window, revert-to PointerRoot, CurrentTime; not flushed.
    std::expected<void, X11Error> focus() const;
    /// Asks where the input focus is, then focuses this window as `focus` does; neither waits
    /// (the answer is read when it is needed, so a caller can work while the server deals with
    /// a new window). The focus it took over goes back with `give_back_focus`, or at the latest
    /// when the window is released. Taking it again keeps the first owner's.
    std::expected<void, X11Error> take_focus();
    /// Gives the focus that `take_focus` took over back to its owner, once, and waits until the
    /// server has dealt with it: a program started next finds the focus settled. Only while this
    /// window still holds the focus: when someone else has moved it meanwhile (a window manager
    /// acting on the user's choice, say), it stays there. A former owner that is gone or no
    /// longer viewable is no error; the focus is then left to the server's revert rule when
    /// this window goes. PointerRoot and None are restored as they were. Fails only with a
    /// broken connection; without a taken focus it does nothing.
    std::expected<void, X11Error> give_back_focus();
    /// Where the focus was before `take_focus` (waiting for the answer if need be), until it
    /// has been given back; absent without one.
    std::expected<std::optional<InputFocus>, X11Error> focus_taken_over();
    /// GrabKeyboard up to `attempts` times, sleeping `delay_ms` between unsuccessful attempts.
    /// An error reply is returned at once; KeyboardGrabFailed after the last unsuccessful
    /// attempt, and at once without any request when `attempts` is 0.
    std::expected<void, X11Error> grab_keyboard_with_retry(std::uint32_t attempts,
                                                           std::uint64_t delay_ms) const;
    /// The first attempt of a grab, split in two: sends GrabKeyboard and flushes without waiting,
    /// so the caller can work while the server gets to it (after a fresh map, that can take the
    /// server a while).
    std::expected<PendingGrab, X11Error> start_keyboard_grab() const;
    /// Reads the answer to `pending`; while the keyboard is held elsewhere, sleeps `delay_ms`
    /// and asks again, `attempts` times in all counting the pending one (at least once).
    /// The outcomes are those of grab_keyboard_with_retry.
    std::expected<void, X11Error> finish_keyboard_grab(PendingGrab pending, std::uint32_t attempts,
                                                       std::uint64_t delay_ms) const;
    /// Reads the answer to `pending`; while the keyboard is held elsewhere, asks again every
    /// `interval` until `budget` has passed since this call (asking at least once). A program
    /// that holds the keyboard for a moment (a hotkey daemon, until the hotkey is released)
    /// lets go while keys are being typed: a short interval has the grab soon after, before
    /// those keys can go elsewhere. The outcomes are those of grab_keyboard_with_retry.
    std::expected<void, X11Error> finish_keyboard_grab_within(
        PendingGrab pending, std::chrono::milliseconds budget,
        std::chrono::milliseconds interval) const;
    /// start_keyboard_grab and finish_keyboard_grab_within for any `window` of `conn`, which
    /// must be viewable: the root window always is, so a program can take the keyboard before it
    /// has a window of its own, and the server answers at once, without waiting for a window to
    /// be set up. Key events then come to `conn` reported on `window`; asking again while `conn`
    /// holds the grab moves it.
    static std::expected<PendingGrab, X11Error> start_keyboard_grab(const Connection& conn,
                                                                   xcb_window_t window);
    static std::expected<void, X11Error> finish_keyboard_grab_within(
        const Connection& conn, xcb_window_t window, PendingGrab pending,
        std::chrono::milliseconds budget, std::chrono::milliseconds interval);
    /// UngrabKeyboard with CurrentTime, then waits until the server has processed it: when this
    /// returns, another client (a program about to be started, say) can grab the keyboard.
    std::expected<void, X11Error> ungrab_keyboard() const;
    /// GrabPointer on any `window` of `conn` (viewable: the root window always is), owner events
    /// on, for button presses and releases, sent and flushed without waiting: clicks on the
    /// client's own windows come to them as before, clicks anywhere else come to `conn` reported
    /// on `window`. Asking again while `conn` holds the grab moves it.
    static std::expected<PendingGrab, X11Error> start_pointer_grab(const Connection& conn,
                                                                   xcb_window_t window);
    /// Reads the answer to a pointer grab: PointerGrabFailed when another client holds the
    /// pointer (one attempt, never asked again). Released with `ungrab_pointer`.
    static std::expected<void, X11Error> finish_pointer_grab(PendingGrab pending);
    /// UngrabPointer with CurrentTime; not flushed.
    std::expected<void, X11Error> ungrab_pointer() const;

    /// Copies an image of the window's size into it at (0, 0) and flushes: `pixels` holds rows
    /// of `stride` bytes in the server's ZPixmap layout for the window's depth (32 bits per
    /// pixel for depths 24 and 32). One PutImage when the server's request limit allows it
    /// (through BIG-REQUESTS when the server offers it), else horizontal bands. Only the rows
    /// `pixels` holds in full are sent.
    std::expected<void, X11Error> put_image(std::span<const std::uint8_t> pixels,
                                            std::uint32_t stride) const;
    /// put_image for the rows [first_row, first_row + rows) of the same full-window image only
    /// (clamped to the window and to what `pixels` holds), at the same place in the window.
    std::expected<void, X11Error> put_image_rows(std::span<const std::uint8_t> pixels,
                                                 std::uint32_t stride, std::uint32_t first_row,
                                                 std::uint32_t rows) const;

    /// Sets WM_PROTOCOLS on `window` to WM_DELETE_WINDOW and WM_TAKE_FOCUS, in this order.
    static std::expected<void, X11Error> set_protocols(const Connection& conn, xcb_window_t window,
                                                       const Atoms& atoms);

    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }
    [[nodiscard]] std::int32_t x() const { return x_; }
    [[nodiscard]] std::int32_t y() const { return y_; }
    [[nodiscard]] xcb_window_t id() const { return id_; }
    [[nodiscard]] xcb_visualid_t visual() const { return visual_; }
    /// 32 with the transparent visual, else the root depth.
    [[nodiscard]] std::uint8_t depth() const { return depth_; }
    /// The colormap created for the 32-bit visual, if any.
    [[nodiscard]] std::optional<xcb_colormap_t> colormap() const { return colormap_; }
    /// The graphics context that put_image draws with.
    [[nodiscard]] xcb_gcontext_t gc() const { return gc_; }
    [[nodiscard]] const Atoms& atoms() const { return atoms_; }
    /// This window's own handle on the shared connection.
    [[nodiscard]] const Connection& connection() const { return conn_; }

  private:
    Window(Connection conn, Atoms atoms) : conn_(std::move(conn)), atoms_(atoms) {}
    void release() noexcept;
    /// When a grab of a keyboard held elsewhere gives up: after a number of attempts, or once a
    /// moment has passed; and how long it waits between attempts.
    struct GrabLimit {
        std::optional<std::uint32_t> attempts;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        std::chrono::milliseconds interval;
    };
    static std::expected<void, X11Error> retry_keyboard_grab(const Connection& conn,
                                                             xcb_window_t window,
                                                             PendingGrab pending,
                                                             const GrabLimit& limit);

    Connection conn_;
    std::optional<xcb_colormap_t> colormap_;
    Atoms atoms_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    xcb_window_t id_ = 0;    ///< 0 once released or moved from
    xcb_gcontext_t gc_ = 0;  ///< 0 when none was created, once released or moved from
    xcb_visualid_t visual_ = 0;
    std::uint8_t depth_ = 0;
    /// The focus take_focus took over, not given back yet: the GetInputFocus request, and its
    /// answer once read.
    struct TakenFocus {
        xcb_get_input_focus_cookie_t cookie{};
        std::optional<InputFocus> owner;
    };
    std::optional<TakenFocus> taken_focus_;
};

}  // namespace vorntk_x11
