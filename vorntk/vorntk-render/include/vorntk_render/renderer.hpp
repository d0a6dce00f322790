// Draws the popup's primitives (fills, strokes, text) into an owned off-screen surface.
// Each operation opens and closes its own cairo context; the clip rectangle is the only state
// that carries from one call to the next.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vorntk_core/color.hpp"
#include "vorntk_core/theme.hpp"
#include "vorntk_render/error.hpp"
#include "vorntk_render/shapes.hpp"
#include "vorntk_render/surface.hpp"
#include "vorntk_render/text.hpp"

namespace vorntk_render {

/// An image of a fixed size and the theme it is drawn with.
class Renderer {
  public:
    /// A renderer with a transparent `width` × `height` image, drawing with `theme`. Fails with
    /// RenderError::Cairo when the surface cannot be created.
    static std::expected<Renderer, RenderError> with_theme(std::uint32_t width,
                                                           std::uint32_t height,
                                                           vorntk_core::Theme theme);

    /// A new context on the renderer's surface, or RenderError::ContextCreationFailed.
    std::expected<ContextPtr, RenderError> context() const;

    /// Fills the whole image (or the clip rectangle) with the theme's background, replacing
    /// what was there.
    std::expected<void, RenderError> clear();

    /// Limits every later drawing operation, `clear` included, to `clip` (none: the whole
    /// image). Pixels inside come out exactly as they would without the clip.
    void set_clip(std::optional<Rect> clip) { clip_ = clip; }
    const std::optional<Rect>& clip() const { return clip_; }

    /// Fills `rect` with `color` (blended over the image).
    std::expected<void, RenderError> fill_rect(const Rect& rect, const vorntk_core::Color& color);

    /// Fills `rect` with rounded corners of `radius` (see rounded_rect_path).
    std::expected<void, RenderError> fill_rounded_rect(const Rect& rect,
                                                       const vorntk_core::Color& color,
                                                       double radius);

    /// Strokes the rounded outline of `rect`; the line is centred on the outline, so half of
    /// `line_width` lies outside the rectangle.
    std::expected<void, RenderError> stroke_rounded_rect(const Rect& rect,
                                                         const vorntk_core::Color& color,
                                                         double radius, double line_width);
    /// Strokes a line `line_width` wide along the inside of the rounded outline of `rect`: its
    /// outer edge is the outline, so a frame around the whole image shows at its full width.
    std::expected<void, RenderError> stroke_rounded_rect_inside(const Rect& rect,
                                                                const vorntk_core::Color& color,
                                                                double radius, double line_width);

    /// Draws `text` in `style` with the layout's top-left corner at (x, y).
    std::expected<void, RenderError> text(std::string_view text, const TextStyle& style, double x,
                                          double y);

    /// A layout of `text` in `style`, for drawing with `draw_layout` as often as needed.
    std::expected<LayoutPtr, RenderError> layout(std::string_view text,
                                                 const TextStyle& style) const;
    /// The same for a text already bounded.
    std::expected<LayoutPtr, RenderError> layout(const ShownText& text,
                                                 const TextStyle& style) const;
    /// Draws `layout` in `color` with its top-left corner at (x, y): the pixels `text` gives for
    /// the same text and style.
    std::expected<void, RenderError> draw_layout(PangoLayout* layout,
                                                 const vorntk_core::Color& color, double x,
                                                 double y);

    /// Blends `image` over the image with its top-left corner at (x, y), pixel for pixel (no
    /// scaling: an image is made at the size it is drawn, see load_image).
    std::expected<void, RenderError> draw_image(const Surface& image, std::int32_t x,
                                                std::int32_t y);

    /// How a laid-out text lies: its pixel size, and the rows its ink covers (relative to the
    /// layout's top; glyphs may reach above or below their line). Draws nothing.
    static LayoutExtents extents(PangoLayout* layout);

    /// The pixel size `text` would take in `style`; draws nothing.
    std::expected<TextSize, RenderError> measure_text(std::string_view text,
                                                      const TextStyle& style) const;

    /// The family text in `style` is drawn in when its own is not installed (see
    /// TextRenderer::substitute_family); nothing when it is.
    std::expected<std::optional<std::string>, RenderError> substitute_family(
        const TextStyle& style) const;

    /// Writes pending drawing to the image memory.
    void flush() { surface_.flush(); }

    /// The theme's font, size and foreground colour; no width limit, left-aligned.
    const TextStyle& default_style() const { return default_style_; }
    const vorntk_core::Theme& theme() const { return theme_; }
    Surface& surface() { return surface_; }
    const Surface& surface() const { return surface_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    Renderer(TextStyle default_style, vorntk_core::Theme theme, Surface surface,
             std::uint32_t width, std::uint32_t height)
        : default_style_(std::move(default_style)),
          theme_(std::move(theme)),
          surface_(std::move(surface)),
          width_(width),
          height_(height) {}

    TextStyle default_style_;
    vorntk_core::Theme theme_;
    Surface surface_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::optional<Rect> clip_;
};

}  // namespace vorntk_render
