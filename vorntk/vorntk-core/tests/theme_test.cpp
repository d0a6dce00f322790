// The built-in dark theme's values.
#include "vorntk_core/theme.hpp"

#include <gtest/gtest.h>

namespace vorntk_core {
namespace {

// Pins each field of the dark theme to a value written out independently, and checks that changing
// a copy leaves later themes unaffected.
Color rgb(int r, int g, int b) {
    // Divides by 255.0 just as the parser does, so both sides round identically and exact equality
    // of doubles holds without a tolerance.
    return Color{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

TEST(ThemeDark, HasTheBuiltInValues) {
    const Theme t = Theme::dark();
    EXPECT_EQ(t.font_family, "sans-serif");
    EXPECT_EQ(t.background, rgb(0x1e, 0x1e, 0x2e));
    EXPECT_EQ(t.foreground, rgb(0xcd, 0xd6, 0xf4));
    EXPECT_EQ(t.border, rgb(0x45, 0x47, 0x5a));
    EXPECT_EQ(t.border_radius, 8.0);
    EXPECT_EQ(t.font_size, 14.0);
    EXPECT_EQ(t.input_background, rgb(0x31, 0x32, 0x44));
    EXPECT_EQ(t.input_text, rgb(0xcd, 0xd6, 0xf4));
    EXPECT_EQ(t.input_placeholder, rgb(0x6c, 0x70, 0x86));
    EXPECT_EQ(t.input_cursor, rgb(0xf5, 0xe0, 0xdc));
    EXPECT_EQ(t.item_text, rgb(0xcd, 0xd6, 0xf4));
    EXPECT_EQ(t.selected_background, rgb(0x45, 0x47, 0x5a));
    EXPECT_EQ(t.selected_text, rgb(0xcd, 0xd6, 0xf4));
    EXPECT_EQ(t.secondary_text, rgb(0x6c, 0x70, 0x86));
    EXPECT_EQ(t.match_text, rgb(0xfa, 0xb3, 0x87));
    EXPECT_EQ(t.active_text, rgb(0x89, 0xb4, 0xfa));
    EXPECT_EQ(t.urgent_text, rgb(0xf3, 0x8b, 0xa8));
    EXPECT_EQ(t.border_width, 2u);
    EXPECT_EQ(t.padding, 12u);
    EXPECT_EQ(t.spacing, 8u);
}

TEST(ThemeDark, IsAPlainValue) {
    Theme copy = Theme::dark();
    copy.font_family = "monospace";
    // dark() builds a new Theme on each call, so the edit above can show only in the copy.
    EXPECT_EQ(Theme::dark().font_family, "sans-serif");
    EXPECT_NE(copy, Theme::dark());
}

}  // namespace
}  // namespace vorntk_core
