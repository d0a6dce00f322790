// Image files into surfaces: PNG copied or resampled, SVG rendered at the size asked for,
// centred and fitted; other formats and broken files refused with the reason.
#include "vorntk_render/image.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pixels.hpp"

namespace vorntk_render {
namespace {

using testing::pixel_at;
using testing::pixels_of;

// Writes small picture files into a temporary directory, loads them with load_image and checks
// either the resulting pixels or the error. The fixture makes a new directory before each test and
// removes it afterwards, and its helpers return the path of what they wrote there. Pictures are
// red on the left and blue on the right, so a few samples show placement, scaling and blending.
// Both colours are opaque, so their premultiplied words equal the plain ones.
constexpr std::uint32_t red = 0xffff0000u;
constexpr std::uint32_t blue = 0xff0000ffu;

class Image : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorntk-image-XXXXXX");
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and the directory's
        // real name is known only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // With the error_code overload a failed removal does not throw, so leftovers in the
        // temporary directory cannot fail a test.
        std::filesystem::remove_all(dir_, ec);
    }

    // A `width` × `height` PNG, its left half red and its right half blue.
    std::string png(const std::string& name, int width, int height) {
        auto surface =
            Surface::create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        EXPECT_TRUE(surface);
        {
            // The context lives only in this block and is gone before the surface is written out.
            auto context = surface->context();
            cairo_t* cr = context->get();
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_rectangle(cr, 0, 0, width / 2, height);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 1);
            // Integer halving leaves the odd column to blue: a width of 5 gives 2 red columns and
            // 3 blue ones.
            cairo_rectangle(cr, width / 2, 0, width - width / 2, height);
            cairo_fill(cr);
        }
        const std::string path = dir_ / name;
        // ASSERT macros need a function returning void, so a helper that returns a path uses
        // EXPECT.
        EXPECT_EQ(cairo_surface_write_to_png(surface->raw(), path.c_str()), CAIRO_STATUS_SUCCESS);
        return path;
    }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is handed out.
        std::ofstream(path) << content;
        return path;
    }

    // The same two halves as an SVG document of 10 × 10 units.
    std::string svg(const std::string& name) {
        return file(name,
                    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' "
                    "viewBox='0 0 10 10'><rect x='0' y='0' width='5' height='10' fill='#ff0000'/>"
                    "<rect x='5' y='0' width='5' height='10' fill='#0000ff'/></svg>");
    }

    std::filesystem::path dir_;
};

TEST_F(Image, FormatIsToldByTheExtensionInAnyCase) {
    EXPECT_EQ(image_format("/a/b.png"), ImageFormat::Png);
    EXPECT_EQ(image_format("/a/b.PNG"), ImageFormat::Png);
    EXPECT_EQ(image_format("/a/b.svg"), ImageFormat::Svg);
    EXPECT_EQ(image_format("/a/b.svgz"), ImageFormat::Svg);
    EXPECT_EQ(image_format("/a/b.xpm"), ImageFormat::Unsupported);
    // The name is "png" but has no dot, hence no extension to go by.
    EXPECT_EQ(image_format("/a/png"), ImageFormat::Unsupported);
}

TEST_F(Image, PngOfTheSizeAskedForIsCopiedPixelForPixel) {
    // Source and target are both 8 × 8, so the seam must stay exactly between columns 3 and 4; any
    // resampling blend would fail the comparison.
    auto image = load_image(png("a.png", 8, 8), 8);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width(), 8u);
    EXPECT_EQ(image->height(), 8u);
    const auto bytes = pixels_of(*image);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixel_at(bytes, image->stride(), x, y), x < 4 ? red : blue);
    }
}

TEST_F(Image, PngOfAnotherSizeIsResampledIntoTheSquareKeepingItsAspect) {
    // 16 × 8 into 8 × 8: 8 × 4, centred, two transparent rows above and below.
    auto image = load_image(png("wide.png", 16, 8), 8);
    ASSERT_TRUE(image) << image.error();
    const auto bytes = pixels_of(*image);
    EXPECT_EQ(pixel_at(bytes, image->stride(), 1, 0), 0u);
    EXPECT_EQ(pixel_at(bytes, image->stride(), 1, 1), 0u);
    // The picture fills rows 2 to 5 and its seam lies at x = 4. These samples keep away from the
    // seam and the upper and lower borders, where filtering may mix colours.
    EXPECT_EQ(pixel_at(bytes, image->stride(), 1, 3), red);
    EXPECT_EQ(pixel_at(bytes, image->stride(), 6, 4), blue);
    EXPECT_EQ(pixel_at(bytes, image->stride(), 6, 6), 0u);
}

TEST_F(Image, SvgIsRenderedAtTheSizeAskedForWithSharpEdges) {
    const std::string path = svg("a.svg");
    for (const std::uint32_t side : {20u, 40u}) {
        SCOPED_TRACE(side);
        auto image = load_image(path, side);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), side);
        const auto bytes = pixels_of(*image);
        // The seam at 5 of 10 units scales with the side: at 20 it lies at 10, so column 9 is red
        // and column 10 blue; at 40 the columns are 19 and 20.
        const int half = static_cast<int>(side / 2);
        // The edge between the halves falls on a pixel boundary at every size: no pixel is
        // a blend, as a bitmap enlarged would give.
        for (int y = 0; y < static_cast<int>(side); ++y) {
            ASSERT_EQ(pixel_at(bytes, image->stride(), half - 1, y), red);
            ASSERT_EQ(pixel_at(bytes, image->stride(), half, y), blue);
        }
    }
}

TEST_F(Image, UnsupportedAndBrokenFilesAreRefusedWithTheReason) {
    const std::string xpm =
        file("a.xpm", "/* XPM */\nstatic char *a[] = {\"1 1 1 1\", \". c #ff0000\", \".\"};\n");
    // The extension alone passes as PNG here, so the refusal has to come from reading the content.
    const std::string bad_png = file("bad.png", "not a png");
    const std::string bad_svg = file("bad.svg", "<svg");
    const std::string missing = (dir_ / "missing.svg").string();
    for (const std::string& path : {xpm, bad_png, bad_svg, missing}) {
        SCOPED_TRACE(path);
        const auto image = load_image(path, 16);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, RenderError::Kind::Image);
        // Only the start is compared for all four files; the reason after the path differs between
        // them.
        EXPECT_TRUE(image.error().message().starts_with("cannot load image: " + path + ": "))
            << image.error().message();
    }
    // The error's text holds the path and the reason, without the "cannot load image: " that
    // message() puts in front.
    EXPECT_EQ(load_image(xpm, 16).error().text, xpm + ": not a PNG or SVG file");
    // A side of 0 is refused even though the file itself is a valid PNG.
    EXPECT_FALSE(load_image(png("a.png", 8, 8), 0));
}

}  // namespace
}  // namespace vorntk_render
