// Text styles and pango layouts on a cairo context: the one place that configures pango.
// Layouts are created per call and owned by the caller; nothing is cached.
#pragma once

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorntk_core/color.hpp"

namespace vorntk_render {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

/// Owns a pango layout (released with g_object_unref).
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

/// How a piece of text is laid out and coloured. `TextStyle{}` is the default style:
/// "sans-serif" at 14 points in opaque white, no width limit, left-aligned.
struct TextStyle {
    std::string font_family = "sans-serif";
    /// Width limit of the layout in pixels; without it `ellipsize` and `wrap` have no effect.
    std::optional<std::int32_t> max_width;
    double size = 14.0;  ///< points
    vorntk_core::Color color{1.0, 1.0, 1.0, 1.0};
    bool ellipsize = false;  ///< end over-long lines with "…"
    bool wrap = false;       ///< wrap at word boundaries
    PangoAlignment alignment = PANGO_ALIGN_LEFT;

    /// This style with `family` as its font family.
    TextStyle with_font_family(std::string family) &&;
    /// A copy of this style with `family` as its font family.
    TextStyle with_font_family(std::string family) const&;
};

/// Size of laid-out text in pixels.
struct TextSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const TextSize&) const = default;
};

/// A range of bytes of a text, [start, end).
struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const TextSpan&) const = default;
};

/// Builds pango layouts from styles.
struct TextRenderer {
    /// A layout of `text` (UTF-8; invalid sequences show as U+FFFD) on `context` with the
    /// style's font, size, alignment and, when `max_width` is set, its width limit, ellipsis
    /// and wrapping.
    static LayoutPtr create_layout(cairo_t* context, std::string_view text, const TextStyle& style);

    /// Makes `layout`, created from `text`, show the bytes `spans` of `text` in `color` instead
    /// of the colour it is drawn with, replacing spans given before (none: all in that colour).
    /// Offsets are those of `text` even where invalid bytes were replaced for pango. Only
    /// colours change: the layout's size and glyph positions stay as they are.
    static void color_spans(PangoLayout* layout, std::string_view text,
                            std::span<const TextSpan> spans, const vorntk_core::Color& color);

    /// The family text in `style` is drawn in on `context` when no installed font has the
    /// style's family (or, for a comma-separated list, any of its families): the first family of
    /// the font fontconfig puts in its place. Nothing when one is installed (names compare as
    /// fontconfig compares them, ignoring case and spaces), when the style names a generic family
    /// (sans-serif, serif, monospace and their like, which stand for whatever the system
    /// prefers), or when no font loads at all. It loads the font a layout in `style` loads, so
    /// next to drawing such text it costs next to nothing.
    static std::optional<std::string> substitute_family(cairo_t* context, const TextStyle& style);

    /// Creates this thread's font map ahead of the first layout. pango then starts reading the
    /// font configuration on a loader thread of its own, so a caller that has other work to do
    /// before drawing (connecting, loading entries) gets that reading done alongside it instead
    /// of waiting for it at the first text. Calling it again, or drawing without it, is fine.
    static void prepare_fonts();
};

}  // namespace vorntk_render
