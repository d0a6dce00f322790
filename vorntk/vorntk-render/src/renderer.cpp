// The renderer's drawing operations, each on its own short-lived context.
#include "vorntk_render/renderer.hpp"

namespace vorntk_render {
namespace {

// Draws shapes, text and images on one owned surface, and lays out and measures text for it. The
// drawing operations go through draw_with, which opens a new context, applies the current clip and
// runs the operation, so a colour, operator or path set by one never reaches the next. The
// operations that only need pango set up for this surface open a context themselves and leave the
// clip out, since they draw nothing. The theme supplies the background for clearing and the
// default text style built here.
TextStyle style_from_theme(const vorntk_core::Theme& theme) {
    TextStyle style;
    style.font_family = theme.font_family;
    style.size = theme.font_size;
    style.color = theme.foreground;
    return style;
}

// Opens a context clipped to `clip`, runs `draw` on it and closes it again. Drawing succeeds
// once the context is open: cairo's later statuses are not examined. A clip on whole pixels
// only masks pixels: those inside get exactly what an unclipped drawing gives them.
template <typename Draw>
std::expected<void, RenderError> draw_with(const Surface& surface, const std::optional<Rect>& clip,
                                           Draw&& draw) {
    // The context lives until this function returns. It holds a reference to the surface, and
    // Surface::pixels refuses to hand out bytes while such a reference exists, so it must not
    // outlive the call.
    auto context = surface.context();
    if (!context) return std::unexpected(context.error());
    // Without a clip the whole surface can be drawn on; a clip of zero width or height lets
    // nothing through. The clip is set before `draw` runs, so a clip made inside `draw` can only
    // narrow it further.
    if (clip) {
        cairo_rectangle(context->get(), clip->x, clip->y, clip->width, clip->height);
        cairo_clip(context->get());
    }
    draw(context->get());
    return {};
}

}  // namespace

std::expected<Renderer, RenderError> Renderer::with_theme(std::uint32_t width, std::uint32_t height,
                                                          vorntk_core::Theme theme) {
    // Built before the return below moves `theme` away, as it copies the font family out of it.
    TextStyle default_style = style_from_theme(theme);
    auto surface = Surface::create(width, height);
    if (!surface) return std::unexpected(surface.error());
    return Renderer(std::move(default_style), std::move(theme), std::move(*surface), width, height);
}

// The clip is not applied to this context, and the surface's pixels cannot be read until the
// caller has released it.
std::expected<ContextPtr, RenderError> Renderer::context() const {
    return surface_.context();
}

// With a clip set, only the pixels inside it are replaced. The two paths also differ in what they
// report: Surface::clear checks cairo's status after painting, while draw_with fails only when no
// context can be opened.
std::expected<void, RenderError> Renderer::clear() {
    if (!clip_) return surface_.clear(theme_.background);
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        set_source_color(cr, theme_.background);
        // SOURCE replaces pixels, alpha included, as Surface::clear does.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    });
}

std::expected<void, RenderError> Renderer::fill_rect(const Rect& rect,
                                                     const vorntk_core::Color& color) {
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        set_source_color(cr, color);
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_fill(cr);
    });
}

std::expected<void, RenderError> Renderer::fill_rounded_rect(const Rect& rect,
                                                             const vorntk_core::Color& color,
                                                             double radius) {
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        set_source_color(cr, color);
        // The context is new, so its path is empty and the outline is all that gets filled,
        // including for a radius of 0 or less, where the rectangle is added without starting a new
        // path.
        rounded_rect_path(cr, rect, radius);
        cairo_fill(cr);
    });
}

std::expected<void, RenderError> Renderer::stroke_rounded_rect(const Rect& rect,
                                                               const vorntk_core::Color& color,
                                                               double radius, double line_width) {
    // The line is centred on the outline, so half of it falls outside `rect`: a width of 2 covers
    // one pixel on each side of the edge.
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        set_source_color(cr, color);
        cairo_set_line_width(cr, line_width);
        rounded_rect_path(cr, rect, radius);
        cairo_stroke(cr);
    });
}

std::expected<void, RenderError> Renderer::stroke_rounded_rect_inside(
    const Rect& rect, const vorntk_core::Color& color, double radius, double line_width) {
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        set_source_color(cr, color);
        // A centred line twice as wide, with the outside half clipped away: the inner edge
        // follows the outline at the line's width, corners included.
        rounded_rect_path(cr, rect, radius);
        // The preserving form keeps the outline as the current path for the stroke below;
        // cairo_clip would consume it and leave nothing to stroke. For a `line_width` of 2 the
        // stroke is 4 wide, and the 2 inside the outline remain.
        cairo_clip_preserve(cr);
        cairo_set_line_width(cr, 2 * line_width);
        cairo_stroke(cr);
    });
}

std::expected<void, RenderError> Renderer::text(std::string_view text, const TextStyle& style,
                                                double x, double y) {
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        const LayoutPtr layout = TextRenderer::create_layout(cr, text, style);
        set_source_color(cr, style.color);
        // pango places the layout's top-left corner, not its baseline, at the current point, so
        // `x` and `y` name the top of the text.
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout.get());
    });
}

std::expected<LayoutPtr, RenderError> Renderer::layout(std::string_view text,
                                                       const TextStyle& style) const {
    // Bounds the text first. A caller that later colours spans by offsets of the original text can
    // build the ShownText itself and use the overload below, keeping it for color_spans.
    return layout(ShownText(text), style);
}

std::expected<LayoutPtr, RenderError> Renderer::layout(const ShownText& text,
                                                       const TextStyle& style) const {
    // Needed only while the layout is created: it closes on return, and the layout passes to the
    // caller, who can measure it and draw it later with draw_layout.
    auto context = surface_.context();
    if (!context) return std::unexpected(context.error());
    return TextRenderer::create_layout(context->get(), text, style);
}

std::expected<void, RenderError> Renderer::draw_layout(PangoLayout* layout,
                                                       const vorntk_core::Color& color, double x,
                                                       double y) {
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        // Every context on this surface has the same font options and transformation, so this
        // leaves the layout as it is; it is there for a layout made elsewhere.
        pango_cairo_update_layout(cr, layout);
        // Applies to the text that has no colour of its own; spans coloured through
        // TextRenderer::color_spans keep theirs.
        set_source_color(cr, color);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
    });
}

std::expected<void, RenderError> Renderer::draw_image(const Surface& image, std::int32_t x,
                                                      std::int32_t y) {
    return draw_with(surface_, clip_, [&](cairo_t* cr) {
        // The offset puts the image's own pixel (0, 0) at (x, y). Without it the pattern would
        // start at the surface's origin, and the rectangle below would show the wrong part of the
        // image.
        cairo_set_source_surface(cr, image.raw(), x, y);
        cairo_rectangle(cr, x, y, image.width(), image.height());
        cairo_fill(cr);
    });
}

// Two kinds of absence are kept apart: an error means no context could be opened, while an empty
// optional inside a success means there is no substitute to report.
std::expected<std::optional<std::string>, RenderError> Renderer::substitute_family(
    const TextStyle& style) const {
    auto context = surface_.context();
    if (!context) return std::unexpected(context.error());
    return TextRenderer::substitute_family(context->get(), style);
}

LayoutExtents Renderer::extents(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    PangoRectangle ink{};
    // The ink can be smaller than the logical size or reach beyond it, so it is asked for
    // separately. Its `y` counts from the layout's top: ink at 3 with a height of 12 gives the
    // rows [3, 15).
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    return LayoutExtents{TextSize{width, height}, ink.y, ink.y + ink.height};
}

std::expected<TextSize, RenderError> Renderer::measure_text(std::string_view text,
                                                            const TextStyle& style) const {
    auto context = surface_.context();
    if (!context) return std::unexpected(context.error());
    // Built the same way as in text(), so the size is that of what text() would draw, with the
    // style's width limit and any cut of a long text included. The layout is dropped after
    // measuring.
    const LayoutPtr layout = TextRenderer::create_layout(context->get(), text, style);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    return TextSize{width, height};
}

}  // namespace vorntk_render
