// Reading the XSETTINGS property (_XSETTINGS_SETTINGS on the settings manager's window), where
// desktops announce their icon theme as Net/IconThemeName. Only the bytes are read here; asking
// the server for the property is the X side's part.
//
// The layout: a byte order byte (0 least significant byte first, 1 most significant first) and 3
// unused bytes, a 32-bit serial, a 32-bit count of settings; then each setting: a type byte (0
// integer, 1 string, 2 colour), an unused byte, a 16-bit name length, the name padded to 4
// bytes, a 32-bit serial, and its value: a 32-bit integer; a 32-bit length and the bytes padded
// to 4; or four 16-bit colour channels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quorle::icons {

/// The setting the desktop names its icon theme by.
inline constexpr std::string_view xsettings_icon_theme = "Net/IconThemeName";

/// The string value of the setting `name` in the property's bytes: nothing when there is no such
/// setting or it is not a string. A property that is cut short, has an unknown byte order or an
/// unknown setting type before the one asked for is the error.
Result<std::optional<std::string>> xsettings_string(std::span<const std::uint8_t> property,
                                                    std::string_view name);

}  // namespace quorle::icons
