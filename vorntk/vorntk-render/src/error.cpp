// Messages and debug forms of RenderError.
#include "vorntk_render/error.hpp"

#include <sstream>

namespace vorntk_render {
namespace {

// Turns a RenderError into text in three forms: a sentence for people, the underlying reason where
// the kind has one, and a compact debug form. The kind decides which field is read: the status for
// Cairo, the text for X11, InvalidFont and Image, and neither for the rest. The debug string is
// whatever the stream operator writes, and that starts with the kind's name from here.
const char* kind_name(RenderError::Kind kind) {
    switch (kind) {
        case RenderError::Kind::Cairo:
            return "Cairo";
        case RenderError::Kind::SurfaceCreationFailed:
            return "SurfaceCreationFailed";
        case RenderError::Kind::ContextCreationFailed:
            return "ContextCreationFailed";
        case RenderError::Kind::X11:
            return "X11";
        case RenderError::Kind::InvalidFont:
            return "InvalidFont";
        case RenderError::Kind::PangoError:
            return "PangoError";
        case RenderError::Kind::Image:
            return "Image";
    }
    // Reached only by a value outside the enumerators above; the switch has no default, so a
    // compiler can warn when a new kind is not handled.
    return "Unknown";
}

}  // namespace

std::string RenderError::message() const {
    switch (kind) {
        case Kind::Cairo:
            return std::string("cairo error: ") + cairo_status_to_string(status);
        case Kind::SurfaceCreationFailed:
            return "failed to create surface";
        case Kind::ContextCreationFailed:
            return "failed to create context";
        case Kind::X11:
            return "X11 error: " + text;
        case Kind::InvalidFont:
            return "invalid font specification: " + text;
        case Kind::PangoError:
            return "pango error";
        case Kind::Image:
            return "cannot load image: " + text;
    }
    return "unknown render error";
}

// InvalidFont and Image give no cause although they carry a text: theirs appears only in message()
// and in the debug form.
std::optional<std::string> RenderError::cause() const {
    if (kind == Kind::Cairo) return cairo_status_to_string(status);
    if (kind == Kind::X11) return text;
    return std::nullopt;
}

std::string RenderError::debug() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

// The kind's name comes first, then its detail in brackets: a status of CAIRO_STATUS_NO_MEMORY
// gives Cairo(out of memory), an image text "a.png: empty" gives Image("a.png: empty"). Quotes
// inside the text are not escaped.
std::ostream& operator<<(std::ostream& out, const RenderError& error) {
    out << kind_name(error.kind);
    switch (error.kind) {
        case RenderError::Kind::Cairo:
            return out << '(' << cairo_status_to_string(error.status) << ')';
        case RenderError::Kind::X11:
            return out << '(' << error.text << ')';
        case RenderError::Kind::InvalidFont:
        case RenderError::Kind::Image:
            return out << "(\"" << error.text << "\")";
        default:
            return out;
    }
}

}  // namespace vorntk_render
