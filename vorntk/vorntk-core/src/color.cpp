// Hexadecimal colour parsing.
#include "vorntk_core/color.hpp"

#include <cstdint>
#include <optional>
#include <sstream>

#include "base/quoted.hpp"

namespace vorntk_core {
namespace {

// Turns hexadecimal text into a Color, and writes colours and errors as text. from_hex drops the
// leading '#' characters and picks a parser by the number of bytes left; both parsers go through
// hex_digit and channel and give up with nullopt at the first bad group. Only from_hex turns that,
// or an unsupported length, into a ColorError.
std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// A two-byte group as an unsigned base-16 number. A leading '+' is allowed (so "+f" is 15);
// anything else must be two hexadecimal digits. Bytes of multi-byte UTF-8 characters are never
// digits, so such texts are rejected whatever their length.
std::optional<unsigned> hex_byte(std::string_view group) {
    // Both bytes are read unchecked, which holds because parse_long is reached only with 6 or 8
    // bytes and so cuts full pairs.
    if (group[0] == '+') return hex_digit(group[1]);
    const auto high = hex_digit(group[0]);
    const auto low = hex_digit(group[1]);
    if (!high || !low) return std::nullopt;
    return *high * 16 + *low;
}

double channel(unsigned value) {
    return static_cast<double>(value) / 255.0;
}

std::optional<Color> parse_short(std::string_view hex) {
    double parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto digit = hex_digit(hex[i]);
        if (!digit) return std::nullopt;
        // Multiplying by 17 doubles the digit: 'a' is 10, and 10 * 17 = 170 = 0xaa.
        parts[i] = channel(*digit * 17);
    }
    return Color{parts[0], parts[1], parts[2], 1.0};
}

// "rrggbb" or "rrggbbaa".
std::optional<Color> parse_long(std::string_view hex) {
    // Six digits fill only the first three entries, so alpha keeps its opaque 1.0; eight digits
    // overwrite it.
    double parts[4] = {0.0, 0.0, 0.0, 1.0};
    for (std::size_t i = 0; i * 2 < hex.size(); ++i) {
        const auto value = hex_byte(hex.substr(i * 2, 2));
        if (!value) return std::nullopt;
        parts[i] = channel(*value);
    }
    return Color{parts[0], parts[1], parts[2], parts[3]};
}

const char* kind_name(ColorError::Kind kind) {
    switch (kind) {
        case ColorError::Kind::InvalidHex:
            return "InvalidHex";
        case ColorError::Kind::InvalidRgb:
            return "InvalidRgb";
        case ColorError::Kind::UnknownName:
            return "UnknownName";
    }
    // Reached only for a value outside the enumerators.
    return "Unknown";
}

}  // namespace

std::expected<Color, ColorError> Color::from_hex(std::string_view text) {
    const auto start = text.find_first_not_of('#');
    // Empty or all-'#' text has no start position, and substr would throw on npos, so it becomes
    // an empty text and fails the length check.
    const std::string_view hex = start == std::string_view::npos ? "" : text.substr(start);
    std::optional<Color> color;
    if (hex.size() == 3) {
        color = parse_short(hex);
    } else if (hex.size() == 6 || hex.size() == 8) {
        color = parse_long(hex);
    }
    if (!color) return std::unexpected(ColorError::invalid_hex(hex));
    return *color;
}

std::string ColorError::debug() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const ColorError& error) {
    return out << kind_name(error.kind) << '(' << base::quoted_excerpt(error.text) << ')';
}

std::ostream& operator<<(std::ostream& out, const Color& color) {
    return out << "Color(" << color.r << ", " << color.g << ", " << color.b << ", " << color.a
               << ')';
}

}  // namespace vorntk_core
