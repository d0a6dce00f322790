// The owned image surface: creation, contexts, clearing and pixel access.
#include "vorntk_render/surface.hpp"

#include <climits>

namespace vorntk_render {

// Owns an image in memory and controls access to it: drawing goes through contexts, reading
// through a view or a copy of the bytes. The two must not overlap, since a living context holds a
// reference to the surface and reading is refused until it is released. Failures come back as
// RenderError values.
std::expected<Surface, RenderError> Surface::create(std::uint32_t width, std::uint32_t height) {
    // cairo takes int sizes; anything beyond that is past cairo's limits anyway.
    if (width > INT_MAX || height > INT_MAX) {
        return std::unexpected(RenderError::cairo(CAIRO_STATUS_INVALID_SIZE));
    }
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                  static_cast<int>(height)));
    // cairo reports failure through the status of the surface it returns, not through a null
    // pointer. The surface is already owned here, so a failed one is released too.
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(RenderError::cairo(status));
    return Surface(std::move(surface), width, height);
}

std::expected<ContextPtr, RenderError> Surface::context() const {
    // Owned before its status is checked, so a context in an error state is destroyed on the early
    // return.
    ContextPtr context(cairo_create(surface_.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(RenderError::context_creation_failed());
    }
    return context;
}

std::expected<void, RenderError> Surface::clear(const vorntk_core::Color& color) {
    auto context = this->context();
    if (!context) return std::unexpected(context.error());
    cairo_t* cr = context->get();
    set_source_color(cr, color);
    // SOURCE replaces pixels, alpha included, instead of blending with what was there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const cairo_status_t status = cairo_status(cr);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(RenderError::cairo(status));
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return {};
}

std::expected<std::span<const std::uint8_t>, RenderError> Surface::pixels() {
    cairo_surface_t* surface = surface_.get();
    // Flushing comes before the bytes are looked at, so drawing cairo still holds back is in them.
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    // This object accounts for one reference; a second means that a context, or a surface using
    // this one as its source, is still alive and could change the memory under the view.
    if (cairo_surface_get_reference_count(surface) >= 2 ||
        cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || pixels == nullptr) {
        return std::unexpected(RenderError::surface_creation_failed());
    }
    // Counts whole rows, including any padding: a stride of 400 and 50 rows give 20000 bytes. Both
    // factors are widened first so the product is not computed in int.
    const auto size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                      static_cast<std::size_t>(cairo_image_surface_get_height(surface));
    // Whoever holds the view may look at the memory; cairo must not trust what it cached.
    cairo_surface_mark_dirty(surface);
    return std::span<const std::uint8_t>(pixels, size);
}

std::expected<std::vector<std::uint8_t>, RenderError> Surface::data() {
    auto view = pixels();
    if (!view) return std::unexpected(view.error());
    // The copy stays as it is when the surface is drawn on again, unlike the view it is made from.
    return std::vector<std::uint8_t>(view->begin(), view->end());
}

void Surface::flush() {
    cairo_surface_flush(surface_.get());
}

void set_source_color(cairo_t* context, const vorntk_core::Color& color) {
    cairo_set_source_rgba(context, color.r, color.g, color.b, color.a);
}

}  // namespace vorntk_render
