// The render toolkit's error value: what went wrong in cairo, pango or the X transfer.
// Every fallible drawing operation returns std::expected<T, RenderError>.
#pragma once

#include <cairo.h>

#include <optional>
#include <ostream>
#include <string>

namespace vorntk_render {

/// A drawing failure. Only Cairo, SurfaceCreationFailed, ContextCreationFailed and Image are
/// produced by this library; the others belong to the toolkit's vocabulary for its users.
struct RenderError {
    enum class Kind {
        Cairo,                  ///< cairo reported `status`
        SurfaceCreationFailed,  ///< an image surface or its pixels were unavailable
        ContextCreationFailed,  ///< a cairo context could not be opened
        X11,                    ///< an X failure; `text` is the X11 error's message
        InvalidFont,            ///< `text` is the rejected font specification
        PangoError,
        Image,  ///< an image file could not be decoded; `text` says which and why
    };

    Kind kind;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;  ///< set for Kind::Cairo only
    std::string text;                              ///< set for X11, InvalidFont and Image only

    static RenderError cairo(cairo_status_t status) { return {Kind::Cairo, status, {}}; }
    static RenderError surface_creation_failed() { return {Kind::SurfaceCreationFailed, {}, {}}; }
    static RenderError context_creation_failed() { return {Kind::ContextCreationFailed, {}, {}}; }
    static RenderError x11(std::string message) {
        return {Kind::X11, CAIRO_STATUS_SUCCESS, std::move(message)};
    }
    static RenderError invalid_font(std::string spec) {
        return {Kind::InvalidFont, CAIRO_STATUS_SUCCESS, std::move(spec)};
    }
    static RenderError pango_error() { return {Kind::PangoError, {}, {}}; }
    static RenderError image(std::string reason) {
        return {Kind::Image, CAIRO_STATUS_SUCCESS, std::move(reason)};
    }

    /// The display message, e.g. "cairo error: out of memory" or "failed to create context".
    std::string message() const;

    /// The underlying cause's message: cairo's status text for Cairo, the X11 error's message for
    /// X11, absent for the others.
    std::optional<std::string> cause() const;

    /// The variant name, with its payload in parentheses when it has one.
    std::string debug() const;

    bool operator==(const RenderError&) const = default;
};

/// Writes the debug form (lets test frameworks print the error).
std::ostream& operator<<(std::ostream& out, const RenderError& error);

}  // namespace vorntk_render
