// An owned ARGB32 image surface and the cairo contexts that draw on it.
// Every drawing call opens its own context, so nothing survives from one call to the next.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "vorntk_core/color.hpp"
#include "vorntk_render/error.hpp"

namespace vorntk_render {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

/// Owns one reference to a cairo surface.
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
/// Owns a cairo context (which itself holds a reference to its target surface).
using ContextPtr = std::unique_ptr<cairo_t, CairoContextDeleter>;

/// An off-screen image: 32 bits per pixel, premultiplied alpha, native byte order, rows
/// `stride()` bytes apart.
class Surface {
  public:
    /// A new transparent image of the given size, or RenderError::Cairo when cairo refuses it
    /// (for example a size beyond cairo's limits).
    static std::expected<Surface, RenderError> create(std::uint32_t width, std::uint32_t height);

    /// A new context drawing on this surface, or RenderError::ContextCreationFailed.
    std::expected<ContextPtr, RenderError> context() const;

    /// Replaces every pixel with `color` (its alpha included, no blending).
    std::expected<void, RenderError> clear(const vorntk_core::Color& color);

    /// A copy of the pixel bytes (stride × height). Fails with SurfaceCreationFailed while the
    /// surface is shared (a context or another surface still references it) or unusable.
    std::expected<std::vector<std::uint8_t>, RenderError> data();

    /// The pixel bytes in place, without a copy, under the same conditions as `data`. The view
    /// is valid until the next drawing on this surface.
    std::expected<std::span<const std::uint8_t>, RenderError> pixels();

    /// Writes pending drawing to the image memory.
    void flush();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    /// Bytes between the starts of two rows.
    int stride() const { return cairo_image_surface_get_stride(surface_.get()); }
    /// The cairo surface, still owned by this object (e.g. to use it as a paint source).
    cairo_surface_t* raw() const { return surface_.get(); }

  private:
    Surface(SurfacePtr surface, std::uint32_t width, std::uint32_t height)
        : surface_(std::move(surface)), width_(width), height_(height) {}

    SurfacePtr surface_;
    std::uint32_t width_;
    std::uint32_t height_;
};

/// Sets the context's source to `color` (straight components; cairo premultiplies).
void set_source_color(cairo_t* context, const vorntk_core::Color& color);

}  // namespace vorntk_render
