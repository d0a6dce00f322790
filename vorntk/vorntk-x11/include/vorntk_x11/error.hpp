// The toolkit's error value: what went wrong talking to the X server, with the underlying cause.
// Every fallible toolkit operation returns it inside std::expected; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorntk_x11 {

/// The kinds of X11Error, in their canonical order.
enum class X11ErrorKind : std::uint8_t {
    ConnectionFailed,
    Connection,
    Reply,
    ReplyOrId,
    NoScreens,
    InvalidScreen,
    WindowCreationFailed,
    ColormapCreationFailed,
    NoVisual,
    KeyboardGrabFailed,
    PointerGrabFailed,
    RandRNotAvailable,
    AtomNotFound,
};

/// A toolkit failure. Only the payload field that belongs to `kind` is meaningful; build values
/// with the named factories so the others stay at their defaults.
struct X11Error {
    X11ErrorKind kind = X11ErrorKind::Connection;
    /// The underlying error's text (ConnectionFailed, Connection, Reply, ReplyOrId) or the atom
    /// name (AtomNotFound).
    std::string detail;
    /// The screen number asked for (InvalidScreen).
    std::size_t screen = 0;
    /// The depth asked for (NoVisual).
    std::uint8_t depth = 0;

    /// Connecting to the display failed; `cause` says why.
    static X11Error connection_failed(std::string cause);
    /// The connection broke or refused a request; `cause` says how.
    static X11Error connection(std::string cause);
    /// The server answered a request with an error; `cause` describes it.
    static X11Error reply(std::string cause);
    /// No resource identifier could be allocated, or the request for one failed.
    static X11Error reply_or_id(std::string cause);
    /// The display name selects a screen the server does not have.
    static X11Error invalid_screen(std::size_t number);
    /// No visual of the given depth exists on the screen.
    static X11Error no_visual(std::uint8_t wanted_depth);
    /// An atom that must exist was not interned by the server.
    static X11Error atom_not_found(std::string name);
    /// A kind without payload (NoScreens, WindowCreationFailed, KeyboardGrabFailed, ...).
    static X11Error of(X11ErrorKind kind);

    /// The top-level message, e.g. "failed to grab keyboard" or "X11 reply error: <cause>".
    [[nodiscard]] std::string message() const;
    /// The underlying error for ConnectionFailed, Connection, Reply and ReplyOrId; absent for
    /// every other kind.
    [[nodiscard]] std::optional<std::string> cause() const;

    bool operator==(const X11Error&) const = default;
};

}  // namespace vorntk_x11
