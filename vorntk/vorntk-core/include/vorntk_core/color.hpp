// Colours: a floating-point RGBA value parsed from hexadecimal text such as "#1e1e2e".
// Every drawing operation of the toolkit takes its colours in this form.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace vorntk_core {

/// Why a colour text was rejected; carries a copy of the offending text.
struct ColorError {
    enum class Kind {
        InvalidHex,   ///< rejected by Color::from_hex
        InvalidRgb,   ///< part of the toolkit's vocabulary; not produced here
        UnknownName,  ///< part of the toolkit's vocabulary; not produced here
    };

    Kind kind;
    std::string text;

    /// A hexadecimal text that could not be parsed (`text` without its leading '#').
    static ColorError invalid_hex(std::string_view text) {
        return {Kind::InvalidHex, std::string(text)};
    }

    /// The debug form: the variant name and the quoted text, e.g. `InvalidHex("12345")`.
    std::string debug() const;

    bool operator==(const ColorError&) const = default;
};

/// Writes the debug form (lets test frameworks print the error).
std::ostream& operator<<(std::ostream& out, const ColorError& error);

/// A colour with straight (not premultiplied) components from 0.0 to 1.0.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;  ///< 1.0 is opaque

    /// Parses "rgb", "rrggbb" or "rrggbbaa" after any number of leading '#'. A three-digit
    /// text doubles each digit ("abc" is "aabbcc"); alpha defaults to opaque. Any other length,
    /// or a group that is not a hexadecimal number, gives ColorError::InvalidHex with the text
    /// that followed the '#' characters.
    static std::expected<Color, ColorError> from_hex(std::string_view text);

    bool operator==(const Color&) const = default;
};

/// Writes the colour as `Color(r, g, b, a)`.
std::ostream& operator<<(std::ostream& out, const Color& color);

}  // namespace vorntk_core
