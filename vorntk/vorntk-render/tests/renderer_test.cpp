// The renderer's operations, checked by the colours they leave in the image.
#include "vorntk_render/renderer.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "pixels.hpp"

namespace vorntk_render {
namespace {

using testing::opaque_pixel;
using testing::pixel_at;
using vorntk_core::Color;
using vorntk_core::Theme;

// Draws with a Renderer and judges the result by reading pixels back from its surface. The fixture
// gives each of its tests a 60 × 40 image already cleared to the dark theme's background, so a
// sample equal to background() means nothing visible was drawn there. Shapes are checked at chosen
// pixels on both sides of their edges. The text tests use a wider image of their own and compare
// the box of changed pixels with the measured sizes, so they do not depend on glyph shapes.
const Color white{1.0, 1.0, 1.0, 1.0};
const Color green{0.0, 1.0, 0.0, 1.0};

struct RendererFixture : ::testing::Test {
    void SetUp() override {
        auto created = Renderer::with_theme(60, 40, Theme::dark());
        ASSERT_TRUE(created) << created.error();
        renderer.emplace(std::move(*created));
        ASSERT_TRUE(renderer->clear());
    }
    // Fetches the surface's bytes anew at every call, so a sample taken after another drawing step
    // is never stale. Scans over many pixels are better served by one data() call and pixel_at.
    std::uint32_t pixel(int x, int y) {
        bytes = renderer->surface().data().value_or(std::vector<std::uint8_t>{});
        return pixel_at(bytes, renderer->surface().stride(), x, y);
    }
    std::uint32_t background() const { return opaque_pixel(Theme::dark().background); }

    // Empty until SetUp has created the renderer; a failed assertion there keeps the test body
    // from running and dereferencing it.
    std::optional<Renderer> renderer;
    std::vector<std::uint8_t> bytes;
};

using RendererTest = RendererFixture;

TEST_F(RendererTest, TakesItsDefaultStyleAndSizeFromTheTheme) {
    Theme theme = Theme::dark();
    theme.font_family = "monospace";
    theme.font_size = 9.0;
    auto custom = Renderer::with_theme(33, 22, theme);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->width(), 33u);
    EXPECT_EQ(custom->height(), 22u);
    EXPECT_EQ(custom->surface().width(), 33u);
    EXPECT_EQ(custom->surface().height(), 22u);
    EXPECT_EQ(custom->theme(), theme);
    const TextStyle& style = custom->default_style();
    EXPECT_EQ(style.font_family, "monospace");
    EXPECT_EQ(style.size, 9.0);
    EXPECT_EQ(style.color, theme.foreground);
    // The theme supplies family, size and colour only; width limit, ellipsis and wrapping are
    // expected to start switched off.
    EXPECT_FALSE(style.max_width);
    EXPECT_EQ(style.ellipsize, Ellipsize::none);
    EXPECT_FALSE(style.wrap);
    EXPECT_EQ(style.alignment, PANGO_ALIGN_LEFT);
}

TEST(Renderer, FailsWhenTheSurfaceCannotBeCreated) {
    // Cairo allows image surfaces at most 32767 pixels a side, so a width of 70000 fails with a
    // cairo status.
    const auto renderer = Renderer::with_theme(70000, 10, Theme::dark());
    ASSERT_FALSE(renderer);
    EXPECT_EQ(renderer.error().kind, RenderError::Kind::Cairo);
}

TEST_F(RendererTest, ClearPaintsTheBackgroundEverywhere) {
    // SetUp has already cleared the image; without this white fill the test would pass even if
    // clear() did nothing.
    ASSERT_TRUE(renderer->fill_rect({0, 0, 60, 40}, white));
    ASSERT_TRUE(renderer->clear());
    for (const auto& [x, y] : {std::pair{0, 0}, {59, 39}, {30, 20}}) {
        EXPECT_EQ(pixel(x, y), background()) << x << "," << y;
    }
    // background() is computed from the same theme that the renderer uses, so the value is also
    // pinned to a literal.
    EXPECT_EQ(background(), 0xff1e1e2eu);
}

TEST_F(RendererTest, FillRectCoversExactlyItsPixels) {
    // The rectangle is x, y, width, height: it covers columns 5 to 14 and rows 6 to 9. The samples
    // are two opposite corners and neighbours just outside the left, right and bottom edges.
    ASSERT_TRUE(renderer->fill_rect({5, 6, 10, 4}, green));
    EXPECT_EQ(pixel(5, 6), opaque_pixel(green));
    EXPECT_EQ(pixel(14, 9), opaque_pixel(green));
    EXPECT_EQ(pixel(4, 6), background());
    EXPECT_EQ(pixel(15, 9), background());
    EXPECT_EQ(pixel(5, 10), background());
}

TEST_F(RendererTest, FillRectBlendsTranslucentColours) {
    ASSERT_TRUE(renderer->surface().clear({0.0, 0.0, 1.0, 1.0}));
    ASSERT_TRUE(renderer->fill_rect({0, 0, 10, 10}, {1.0, 0.0, 0.0, 0.6}));
    // Red at 0.6 over opaque blue: red is 0.6 × 255 = 153 (0x99), blue keeps 0.4 × 255 = 102
    // (0x66), and alpha stays full.
    EXPECT_EQ(pixel(3, 3), 0xff990066u);
}

TEST_F(RendererTest, StrokeIsCentredOnTheOutline) {
    // Line width 2 around the whole image: one pixel of it lies inside, one outside.
    ASSERT_TRUE(renderer->stroke_rounded_rect({0, 0, 60, 40}, green, 8.0, 2.0));
    // Samples are taken mid-edge, clear of the corner arcs of radius 8. The line spans one pixel
    // either side of the outline, so column 0 is green and column 1 is background again.
    EXPECT_EQ(pixel(0, 20), opaque_pixel(green));
    EXPECT_EQ(pixel(59, 20), opaque_pixel(green));
    EXPECT_EQ(pixel(30, 0), opaque_pixel(green));
    EXPECT_EQ(pixel(30, 39), opaque_pixel(green));
    EXPECT_EQ(pixel(1, 20), background());
    EXPECT_EQ(pixel(30, 1), background());
    EXPECT_EQ(pixel(0, 0), background());  // outside the rounded corner
    EXPECT_EQ(pixel(30, 20), background());
}

struct InsideCase {
    double width;
    int full;  // whole pixels of the line along each straight edge
};

TEST_F(RendererTest, StrokeInsideShowsItsWholeWidthWithinTheOutline) {
    // Width 10 exceeds the corner radius of 8, so the inner side of the line has no radius left to
    // curve with; the straight edges must still show all ten pixels.
    for (const InsideCase& c : {InsideCase{1.0, 1}, {2.0, 2}, {10.0, 10}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(renderer->clear());
        ASSERT_TRUE(renderer->stroke_rounded_rect_inside({0, 0, 60, 40}, green, 8.0, c.width));
        // Left, right, top and bottom edges: pixel k counted inwards from each.
        const auto edge_pixel = [&](int side, int k) {
            // The last column is 59 and the last row 39, so the right and bottom edges count down
            // from there.
            switch (side) {
                case 0: return pixel(k, 20);
                case 1: return pixel(59 - k, 20);
                case 2: return pixel(30, k);
                default: return pixel(30, 39 - k);
            }
        };
        for (int side = 0; side < 4; ++side) {
            for (int k = 0; k < c.full; ++k) {
                EXPECT_EQ(edge_pixel(side, k), opaque_pixel(green)) << side << " " << k;
            }
            // The pixel just past the line must be untouched, which catches a line drawn too wide.
            EXPECT_EQ(edge_pixel(side, c.full), background()) << side;
        }
        EXPECT_EQ(pixel(0, 0), background());  // outside the rounded corner
        EXPECT_EQ(pixel(30, 20), background());
    }
    // A clip still limits it.
    ASSERT_TRUE(renderer->clear());
    // The clip covers columns 0 to 29. It is set after clear(), so the wide line of the last round
    // is gone from the right half before column 59 is checked.
    renderer->set_clip(Rect{0, 0, 30, 40});
    ASSERT_TRUE(renderer->stroke_rounded_rect_inside({0, 0, 60, 40}, green, 8.0, 2.0));
    EXPECT_EQ(pixel(0, 20), opaque_pixel(green));
    EXPECT_EQ(pixel(59, 20), background());
}

// The bounding box of the pixels that differ from the background; empty when none do.
struct Box {
    // Starting values are reversed, so the first pixel found replaces all four through min and
    // max. Right and bottom are inclusive, and right stays at -1 when no pixel was found.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

TEST_F(RendererTest, TextDrawsInItsColourInsideTheMeasuredBox) {
    auto wide = Renderer::with_theme(200, 60, Theme::dark());
    ASSERT_TRUE(wide);
    ASSERT_TRUE(wide->clear());
    TextStyle style = wide->default_style();
    style.color = green;
    const auto size = wide->measure_text("Hello, World", style);
    ASSERT_TRUE(size);
    ASSERT_TRUE(wide->text("Hello, World", style, 20, 10));
    const auto data = wide->surface().data();
    ASSERT_TRUE(data);
    Box box;
    bool saw_pure_green = false;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t p = pixel_at(*data, wide->surface().stride(), x, y);
            if (p == background()) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                   std::max(box.bottom, y)};
            // Antialiased glyph edges mix the text colour with the background; at least one fully
            // covered pixel has to show the colour unmixed.
            saw_pure_green |= p == opaque_pixel(green);
        }
    }
    ASSERT_FALSE(box.empty());
    EXPECT_TRUE(saw_pure_green);
    EXPECT_GE(box.left, 20);
    EXPECT_GE(box.top, 10);
    // The text starts at x = 20 and the box's right column is inclusive, so it has to stay
    // strictly below 20 plus the measured width; the bottom row works the same way.
    EXPECT_LT(box.right, 20 + size->width);
    EXPECT_LT(box.bottom, 10 + size->height);
}

TEST_F(RendererTest, ExtentsGiveTheLayoutsSizeAndTheRowsItsInkCovers) {
    auto wide = Renderer::with_theme(200, 60, Theme::dark());
    ASSERT_TRUE(wide);
    ASSERT_TRUE(wide->clear());
    TextStyle style = wide->default_style();
    style.color = green;
    // Capitals and descenders together make the ink reach well above and below the baseline.
    const auto layout = wide->layout("Hello, gjpqy", style);
    ASSERT_TRUE(layout);
    const LayoutExtents extents = Renderer::extents(layout->get());
    EXPECT_EQ(extents.size, wide->measure_text("Hello, gjpqy", style).value());
    ASSERT_TRUE(wide->draw_layout(layout->get(), green, 20, 10));
    const auto data = wide->surface().data();
    ASSERT_TRUE(data);
    Box box;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (pixel_at(*data, wide->surface().stride(), x, y) == background()) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                   std::max(box.bottom, y)};
        }
    }
    ASSERT_FALSE(box.empty());
    // Every drawn row lies within the ink's rows, which are no taller than what was drawn (a
    // row at either edge may stay unchanged where the glyphs' edges cover too little of it).
    EXPECT_GE(box.top, 10 + extents.ink_top);
    EXPECT_LT(box.bottom, 10 + extents.ink_bottom);
    EXPECT_LE(box.top, 10 + extents.ink_top + 1);
    // ink_bottom is exclusive and box.bottom inclusive, hence 2 for one row of slack: with
    // ink_bottom 15 the last ink row is 24, and 23 is accepted too.
    EXPECT_GE(box.bottom, 10 + extents.ink_bottom - 2);
    // A text without glyphs has no ink at all.
    const auto empty = wide->layout("", style);
    ASSERT_TRUE(empty);
    const LayoutExtents none = Renderer::extents(empty->get());
    // No ink means an empty row range, so top and bottom need not be equal; the layout itself
    // still has the height of a line.
    EXPECT_LE(none.ink_bottom, none.ink_top);
    EXPECT_GT(none.size.height, 0);
}

TEST_F(RendererTest, MeasuringDrawsNothing) {
    ASSERT_TRUE(renderer->measure_text("Hello", renderer->default_style()));
    // pixel() reads the whole surface each time, so a grid of every third row and column keeps
    // this to 280 reads instead of 2400.
    for (int y = 0; y < 40; y += 3) {
        for (int x = 0; x < 60; x += 3) ASSERT_EQ(pixel(x, y), background());
    }
}

}  // namespace
}  // namespace vorntk_render
