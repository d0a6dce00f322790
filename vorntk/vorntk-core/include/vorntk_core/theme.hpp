// The launcher's look: font, colours and metrics read by the renderer and the popup.
// A Theme is a plain value that is copied to whoever draws with it.
#pragma once

#include <cstdint>
#include <string>

#include "vorntk_core/color.hpp"

namespace vorntk_core {

/// Font, colours and metrics of the popup. Owns nothing but its font family text.
struct Theme {
    std::string font_family;
    Color background;
    Color foreground;
    Color border;
    double border_radius = 0.0;  ///< outer corners; half of it for the input box and rows
    double font_size = 0.0;      ///< points; secondary text uses 0.85 of it
    Color input_background;
    Color input_text;
    Color input_placeholder;
    Color input_cursor;
    Color item_text;
    Color selected_background;
    Color selected_text;
    Color secondary_text;
    /// The characters of a name that the query matched, on any row, selected or not.
    Color match_text;
    /// Names of rows a list marks as active, and as urgent.
    Color active_text;
    Color urgent_text;
    std::uint32_t border_width = 0;  ///< outer border line width in pixels
    std::uint32_t padding = 0;       ///< inner margin in pixels
    std::uint32_t spacing = 0;       ///< gap between elements in pixels

    /// The built-in dark theme (opaque colours, "sans-serif" at 14 points).
    static Theme dark();

    bool operator==(const Theme&) const = default;
};

}  // namespace vorntk_core
