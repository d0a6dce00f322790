// Monitor detection through RandR, with the whole screen as the fallback monitor.
// Finds the primary monitor the launcher centres its popup on.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"

namespace vorntk_x11 {

/// One active output and its CRTC.
struct Monitor {
    std::string name;  ///< RandR output name (invalid UTF-8 replaced); "default" for the fallback
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t width_mm = 0;
    std::uint32_t height_mm = 0;
    bool primary = false;

    bool operator==(const Monitor&) const = default;
};

/// Every connected output with an enabled CRTC, ordered by `sort_monitors`. When none is
/// usable, a single "default" monitor covering the screen (primary, 0 x 0 mm). Fails with
/// RandRNotAvailable, Connection or Reply.
std::expected<std::vector<Monitor>, X11Error> detect_monitors(const Connection& conn);

/// The first primary monitor; when none is primary, the first monitor of a second detection.
/// NoScreens when that second detection fails or finds nothing.
std::expected<Monitor, X11Error> primary_monitor(const Connection& conn);

/// Stable sort: primary monitors first, then ascending x; equal keys keep their order.
void sort_monitors(std::vector<Monitor>& monitors);

/// Decodes an output name as UTF-8, replacing each invalid sequence with U+FFFD.
std::string decode_output_name(const std::uint8_t* bytes, std::size_t length);

}  // namespace vorntk_x11
