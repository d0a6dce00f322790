// Where desktops publish settings that clients are to honour: the server's resource database
// (the RESOURCE_MANAGER property of the root window, which xrdb loads at the start of a
// session), with the font resolution, and the XSETTINGS manager's property, with the icon theme.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {

/// The value of `Xft.dpi` in a resource database text ("Name:\tvalue" lines): absent when the
/// resource is missing or is not a positive number. The last occurrence wins, as in xrdb.
std::optional<double> parse_xft_dpi(std::string_view database);

/// `Xft.dpi` from the resource database of the connection's screen (one GetProperty round
/// trip): absent when the server has no database or it does not set the resource. Connection
/// or Reply when the request fails.
std::expected<std::optional<double>, X11Error> xft_dpi(const Connection& conn);

/// The bytes of the settings the desktop's XSETTINGS manager publishes (the _XSETTINGS_SETTINGS
/// property of the window owning the _XSETTINGS_S<screen> selection), for the caller to read:
/// absent when no manager runs or it publishes nothing. Three round trips. Connection or Reply
/// when a request fails.
std::expected<std::optional<std::vector<std::uint8_t>>, X11Error> xsettings_property(
    const Connection& conn);

}  // namespace vorntk_x11
