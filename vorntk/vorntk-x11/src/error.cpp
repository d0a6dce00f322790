// Messages and causes of the toolkit's error value.
// The four kinds that wrap a lower-level error report it as their cause.
#include "vorntk_x11/error.hpp"

#include <utility>

namespace vorntk_x11 {

// The cause is kept in detail but left out of message(), so a caller who wants the reason must ask
// cause() as well.
X11Error X11Error::connection_failed(std::string cause) {
    return X11Error{X11ErrorKind::ConnectionFailed, std::move(cause), 0, 0};
}

X11Error X11Error::connection(std::string cause) {
    return X11Error{X11ErrorKind::Connection, std::move(cause), 0, 0};
}

X11Error X11Error::reply(std::string cause) {
    return X11Error{X11ErrorKind::Reply, std::move(cause), 0, 0};
}

X11Error X11Error::reply_or_id(std::string cause) {
    return X11Error{X11ErrorKind::ReplyOrId, std::move(cause), 0, 0};
}

// The number goes into screen, where message() reads it; detail stays empty.
X11Error X11Error::invalid_screen(std::size_t number) {
    return X11Error{X11ErrorKind::InvalidScreen, {}, number, 0};
}

X11Error X11Error::no_visual(std::uint8_t wanted_depth) {
    return X11Error{X11ErrorKind::NoVisual, {}, 0, wanted_depth};
}

// Here detail holds the atom's name, not a lower-level cause, so cause() returns nothing for this
// kind.
X11Error X11Error::atom_not_found(std::string name) {
    return X11Error{X11ErrorKind::AtomNotFound, std::move(name), 0, 0};
}

// Meant for kinds whose message is fixed, such as KeyboardGrabFailed. Kinds that print detail,
// screen or depth would show an empty text or 0, for example "invalid screen number: 0".
X11Error X11Error::of(X11ErrorKind kind) {
    return X11Error{kind, {}, 0, 0};
}

std::string X11Error::message() const {
    // There is no default case: a value that matches none of the kinds falls through to the
    // general text at the end. A new kind needs its case here, and one in cause() too if its
    // detail wraps another error.
    switch (kind) {
        case X11ErrorKind::ConnectionFailed:
            return "failed to connect to X11 display";
        case X11ErrorKind::Connection:
            return "X11 connection error: " + detail;
        case X11ErrorKind::Reply:
            return "X11 reply error: " + detail;
        case X11ErrorKind::ReplyOrId:
            return "X11 reply or ID error: " + detail;
        case X11ErrorKind::NoScreens:
            return "no screens available";
        case X11ErrorKind::InvalidScreen:
            return "invalid screen number: " + std::to_string(screen);
        case X11ErrorKind::WindowCreationFailed:
            return "failed to create window";
        case X11ErrorKind::ColormapCreationFailed:
            return "failed to create colormap";
        case X11ErrorKind::NoVisual:
            return "no visual found with depth " + std::to_string(depth);
        case X11ErrorKind::KeyboardGrabFailed:
            return "failed to grab keyboard";
        case X11ErrorKind::PointerGrabFailed:
            return "failed to grab pointer";
        case X11ErrorKind::RandRNotAvailable:
            return "RandR extension not available";
        case X11ErrorKind::AtomNotFound:
            return "atom not found: " + detail;
    }
    return "unknown X11 error";
}

// Returns detail just for the kinds that wrap another error. For three of them message() already
// ends with the same text, so printing both repeats it; for ConnectionFailed the reason appears
// here alone.
std::optional<std::string> X11Error::cause() const {
    switch (kind) {
        case X11ErrorKind::ConnectionFailed:
        case X11ErrorKind::Connection:
        case X11ErrorKind::Reply:
        case X11ErrorKind::ReplyOrId:
            return detail;
        default:
            return std::nullopt;
    }
}

}  // namespace vorntk_x11
