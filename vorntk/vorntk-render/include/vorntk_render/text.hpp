// Text styles and pango layouts on a cairo context: the one place that configures pango.
// Layouts are created per call and owned by the caller; nothing is cached. A layout takes a
// bounded part of its text (ShownText), so a text of any length costs what a line can show.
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
#include <vector>

#include "vorntk_core/color.hpp"

namespace vorntk_render {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

/// Owns a pango layout (released with g_object_unref).
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

/// Where a line too long for its width limit loses characters, replaced by "…".
enum class Ellipsize {
    none,    ///< not cut (pango's default wrapping applies)
    middle,  ///< keep the start and the end: a long path still shows its file name
    end,     ///< keep the start
};

/// How a piece of text is laid out and coloured. `TextStyle{}` is the default style:
/// "sans-serif" at 14 points in opaque white, no width limit, left-aligned.
struct TextStyle {
    std::string font_family = "sans-serif";
    /// Width limit of the layout in pixels; without it `ellipsize` and `wrap` have no effect.
    std::optional<std::int32_t> max_width;
    double size = 14.0;  ///< points
    vorntk_core::Color color{1.0, 1.0, 1.0, 1.0};
    Ellipsize ellipsize = Ellipsize::none;  ///< where an over-long line is cut
    bool wrap = false;                      ///< wrap at word boundaries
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

/// Where a laid-out text's pixels lie: its logical size, and the rows its ink covers,
/// [ink_top, ink_bottom) relative to the layout's top (empty when it draws nothing).
struct LayoutExtents {
    TextSize size;
    std::int32_t ink_top = 0;
    std::int32_t ink_bottom = 0;

    bool operator==(const LayoutExtents&) const = default;
};

/// A range of bytes of a text, [start, end).
struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const TextSpan&) const = default;
};

/// What a layout makes of the line breaks in its text: LF, CR, CR LF, VT, FF, NEL (U+0085) and
/// the line and paragraph separators (U+2028, U+2029).
enum class Breaks {
    kept,    ///< each starts a new line, as pango lays them out
    marked,  ///< each (CR LF as one) shows as "↵" in one line: for a text drawn in a line's room
};

/// The part of a text that a layout takes: all of it when short, else its first and its last
/// `max_graphemes` grapheme clusters (each part at most `max_bytes` bytes) with "…" between
/// them. No line in a window of any size shows more, and laying out a text costs no more than
/// this however long it is. The text is UTF-8; invalid sequences show as U+FFFD.
class ShownText {
  public:
    /// What stands for a line break with `Breaks::marked`.
    static constexpr std::string_view break_mark = "\u21b5";

    /// Grapheme clusters kept at each end of a cut text, and the bytes they may take.
    static constexpr std::size_t max_graphemes = 4096;
    static constexpr std::size_t max_bytes = 16 * 1024;

    /// An empty text.
    ShownText() = default;
    /// Reads only the first and the last `max_bytes` (and a few) bytes of a long `text`.
    explicit ShownText(std::string_view text, Breaks breaks = Breaks::kept);

    /// The text a layout is given: valid UTF-8.
    const std::string& text() const { return text_; }
    /// Whether a middle part of the text was left out.
    bool cut() const { return cut_; }
    /// Where byte `offset` of the original text lies in `text()`: bytes left out lie at the
    /// "…" that stands for them, the bytes of a marked break at its mark, offsets past the end
    /// at its end.
    std::size_t index_of(std::size_t offset) const;

    bool operator==(const ShownText&) const = default;

  private:
    std::string text_;
    bool cut_ = false;
    std::size_t size_ = 0;        // of the original text
    std::size_t head_end_ = 0;    // original bytes [0, head_end_) are shown first
    std::size_t tail_start_ = 0;  // and [tail_start_, size_) after the "…" (when cut)
    std::size_t tail_at_ = 0;     // where the tail starts in `text_`
    // Where each original byte of the head and of the tail (and each part's end) lies in
    // `text_`, when invalid bytes were replaced; empty when the bytes are kept as they are.
    std::vector<std::size_t> head_index_;
    std::vector<std::size_t> tail_index_;
};

/// Builds pango layouts from styles.
struct TextRenderer {
    /// A layout of `text` (UTF-8; invalid sequences show as U+FFFD; only what ShownText keeps
    /// of it) on `context` with the style's font, size, alignment and, when `max_width` is set,
    /// its width limit, ellipsis and wrapping.
    static LayoutPtr create_layout(cairo_t* context, std::string_view text, const TextStyle& style);
    /// The same for a text already bounded.
    static LayoutPtr create_layout(cairo_t* context, const ShownText& text, const TextStyle& style);

    /// Makes `layout`, created from `text`, show the bytes `spans` of `text` in `color` instead
    /// of the colour it is drawn with, replacing spans given before (none: all in that colour).
    /// Offsets are those of `text` even where invalid bytes were replaced for pango. Only
    /// colours change: the layout's size and glyph positions stay as they are.
    static void color_spans(PangoLayout* layout, std::string_view text,
                            std::span<const TextSpan> spans, const vorntk_core::Color& color);
    /// The same for a layout created from `text`: spans are offsets of the original text, and
    /// the parts of them that were left out are not shown.
    static void color_spans(PangoLayout* layout, const ShownText& text,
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
