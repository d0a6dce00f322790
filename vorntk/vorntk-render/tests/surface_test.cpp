// The image surface: creation, clearing with the source operator, and pixel access.
#include "vorntk_render/surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pixels.hpp"

namespace vorntk_render {
namespace {

using testing::pixel_at;

TEST(Surface, StartsTransparentWithTheRequestedSize) {
    auto surface = Surface::create(37, 5);
    ASSERT_TRUE(surface) << surface.error();
    EXPECT_EQ(surface->width(), 37u);
    EXPECT_EQ(surface->height(), 5u);
    // Cairo may pad a row, so the stride has a lower bound and no exact value: 37 pixels of four
    // bytes need at least 148.
    EXPECT_GE(surface->stride(), 37 * 4);
    const auto bytes = surface->data();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), static_cast<std::size_t>(surface->stride()) * 5);
    for (const auto byte : *bytes) ASSERT_EQ(byte, 0);
}

TEST(Surface, RejectsSizesBeyondCairosLimits) {
    // Cairo's image surfaces stop at 32767 pixels a side, which 40000 passes. The other two values
    // don't fit a signed 32-bit int and would turn negative if narrowed to one, so they must end
    // in the same error.
    for (const std::uint32_t side : {40000u, 0x80000000u, 0xffffffffu}) {
        SCOPED_TRACE(side);
        const auto surface = Surface::create(side, 1);
        ASSERT_FALSE(surface);
        EXPECT_EQ(surface.error(), RenderError::cairo(CAIRO_STATUS_INVALID_SIZE));
        EXPECT_EQ(surface.error().message(),
                  std::string("cairo error: ") + cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE));
    }
}

TEST(Surface, ClearReplacesEveryPixelWithThePremultipliedColour) {
    auto surface = Surface::create(16, 9);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->clear({1.0, 1.0, 1.0, 1.0}));
    // 0.6 alpha is 0x99; magenta premultiplied by it is 0x99 in red and blue. Blending over the
    // white underneath instead would give opaque pixels.
    ASSERT_TRUE(surface->clear({1.0, 0.0, 1.0, 0.6}));
    const auto bytes = surface->data();
    ASSERT_TRUE(bytes);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(pixel_at(*bytes, surface->stride(), x, y), 0x99990099u) << x << "," << y;
    }
}

TEST(Surface, ClearLeavesTheContextOperatorUntouchedForLaterCalls) {
    auto surface = Surface::create(4, 4);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->clear({0.0, 0.0, 1.0, 1.0}));
    // A later context starts with OVER again: a half-transparent red paint blends.
    {
        // The inner block ends the context's life before the pixels are read, because data() fails
        // while a context still holds the surface.
        auto context = surface->context();
        ASSERT_TRUE(context);
        EXPECT_EQ(cairo_get_operator(context->get()), CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(context->get(), 1.0, 0.0, 0.0, 0.6);
        cairo_paint(context->get());
    }
    const auto bytes = surface->data();
    ASSERT_TRUE(bytes);
    // Red at 0.6 over opaque blue: red is 0.6 × 255 = 153 (0x99), blue keeps 0.4 × 255 = 102
    // (0x66), and alpha stays 0xff.
    EXPECT_EQ(pixel_at(*bytes, surface->stride(), 2, 2), 0xff990066u);
}

TEST(Surface, DataFailsWhileTheSurfaceIsShared) {
    auto surface = Surface::create(8, 8);
    ASSERT_TRUE(surface);
    {
        // A live cairo context keeps its own reference to the surface, and that reference alone
        // makes both the copying and the in-place accessor refuse.
        auto context = surface->context();
        ASSERT_TRUE(context);
        const auto shared = surface->data();
        ASSERT_FALSE(shared);
        EXPECT_EQ(shared.error(), RenderError::surface_creation_failed());
        const auto view = surface->pixels();
        ASSERT_FALSE(view);
        EXPECT_EQ(view.error(), RenderError::surface_creation_failed());
    }
    // The refusal is not sticky: once the context is destroyed at the end of the block, both
    // accessors work again on the same surface.
    EXPECT_TRUE(surface->data());
    EXPECT_TRUE(surface->pixels());
}

TEST(Surface, PixelsShowTheImageInPlace) {
    auto surface = Surface::create(3, 2);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->clear(vorntk_core::Color{0.0, 0.0, 1.0, 1.0}));
    const auto view = surface->pixels();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), static_cast<std::size_t>(surface->stride()) * 2);
    // The same address as cairo's own buffer proves that the view is not a copy.
    EXPECT_EQ(view->data(), cairo_image_surface_get_data(surface->raw()));
    const auto copy = surface->data();
    ASSERT_TRUE(copy);
    // The four-iterator form of std::equal also compares the lengths, so a shorter copy fails and
    // is not read past its end.
    EXPECT_TRUE(std::equal(view->begin(), view->end(), copy->begin(), copy->end()));
    // (2, 1) is the last pixel of the last row, so reaching it depends on the stride.
    EXPECT_EQ(pixel_at(*copy, surface->stride(), 2, 1), 0xff0000ffu);
}

TEST(Surface, DataIsACopy) {
    auto surface = Surface::create(2, 2);
    ASSERT_TRUE(surface);
    auto first = surface->data();
    ASSERT_TRUE(first);
    (*first)[0] = 0xff;
    // A new surface is all zeros, so the first byte reads 0 here only if the write above went to a
    // private copy and not to the image.
    const auto second = surface->data();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], 0);
}

}  // namespace
}  // namespace vorntk_render
