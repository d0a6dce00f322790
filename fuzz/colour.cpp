// Colour texts: whatever is accepted is a colour of whole 8-bit channels that prints back to a
// text parsing to the same colour; whatever is refused names the text after the '#' marks.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "check.hpp"
#include "vorntk_core/color.hpp"

using quorle_fuzz::check;
using vorntk_core::Color;

namespace {

// The 8-bit value of a channel, or -1 when it is not one.
int channel_byte(double value) {
    if (!(value >= 0.0 && value <= 1.0)) return -1;
    const double scaled = value * 255.0;
    const double rounded = std::round(scaled);
    return std::fabs(scaled - rounded) < 1e-9 ? static_cast<int>(rounded) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    const auto color = Color::from_hex(text);
    const auto start = text.find_first_not_of('#');
    const std::string_view hex = start == std::string_view::npos ? "" : text.substr(start);
    if (!color) {
        check(color.error().kind == vorntk_core::ColorError::Kind::InvalidHex, "error kind");
        check(color.error().text == hex, "the error names the text after the '#' marks");
        return 0;
    }
    check(hex.size() == 3 || hex.size() == 6 || hex.size() == 8, "accepted length");
    const int parts[4] = {channel_byte(color->r), channel_byte(color->g), channel_byte(color->b),
                          channel_byte(color->a)};
    for (const int part : parts) check(part >= 0, "a channel is a whole 8-bit value");
    if (hex.size() != 8) check(parts[3] == 255, "opaque without an alpha group");
    const std::string printed =
        fmt::format("#{:02x}{:02X}{:02x}{:02X}", parts[0], parts[1], parts[2], parts[3]);
    const auto again = Color::from_hex(printed);
    check(again && *again == *color, "the printed colour parses to the same colour");
    const auto marked = Color::from_hex("##" + std::string(hex));
    check(marked && *marked == *color, "leading '#' marks do not matter");
    return 0;
}
