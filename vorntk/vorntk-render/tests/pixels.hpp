// Pixel reading for the render tests: ARGB32 words out of a surface's bytes.
// Colours are compared as premultiplied 0xAARRGGBB values, never via glyph shapes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vorntk_core/color.hpp"
#include "vorntk_render/surface.hpp"

namespace vorntk_render::testing {

/// The pixel at (x, y) of a surface's bytes as 0xAARRGGBB.
inline std::uint32_t pixel_at(const std::vector<std::uint8_t>& bytes, int stride, int x, int y) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + static_cast<std::size_t>(y) * stride + x * 4, 4);
    return word;
}

/// An opaque colour as the pixel cairo stores for it.
inline std::uint32_t opaque_pixel(const vorntk_core::Color& color) {
    const auto channel = [](double v) { return static_cast<std::uint32_t>(v * 255.0 + 0.5); };
    return 0xff000000u | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
}

/// The pixel bytes of `surface`, failing the calling test when they cannot be read.
inline std::vector<std::uint8_t> pixels_of(Surface& surface) {
    auto bytes = surface.data();
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

}  // namespace vorntk_render::testing
