// The built-in dark theme.
#include "vorntk_core/theme.hpp"

namespace vorntk_core {
namespace {

// The literals below are fixed and valid, so a parse failure is a programming error; black
// keeps the theme usable rather than aborting.
Color hex(std::string_view text) {
    return Color::from_hex(text).value_or(Color{});
}

}  // namespace

Theme Theme::dark() {
    return Theme{
        .font_family = "sans-serif",
        .background = hex("#1e1e2e"),
        .foreground = hex("#cdd6f4"),
        .border = hex("#45475a"),
        .border_radius = 8.0,
        .font_size = 14.0,
        .input_background = hex("#313244"),
        .input_text = hex("#cdd6f4"),
        .input_placeholder = hex("#6c7086"),
        .input_cursor = hex("#f5e0dc"),
        .item_text = hex("#cdd6f4"),
        .selected_background = hex("#45475a"),
        .selected_text = hex("#cdd6f4"),
        .secondary_text = hex("#6c7086"),
        // Warm against the cool text colour, so matches stand out by hue as well as by
        // brightness; it keeps a contrast of about 5 to 1 on the selected row's fill.
        .match_text = hex("#fab387"),
        // Told apart by hue from the text and from each other: blue for active, red for urgent.
        .active_text = hex("#89b4fa"),
        .urgent_text = hex("#f38ba8"),
        .border_width = 2,
        .padding = 12,
        .spacing = 8,
    };
}

}  // namespace vorntk_core
