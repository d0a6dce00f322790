// The launcher's view: lays out and draws the prompt line, the rows and the entry count into an
// off-screen image, and hands it to the popup window. Between frames it keeps the text layouts
// and what each part of the popup showed, so a frame redraws and sends only the bands of the
// image that changed, pixel for pixel as a full redraw would draw them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "fuzzy/utf32_str.hpp"
#include "modes/mode.hpp"
#include "vorntk_core/theme.hpp"
#include "vorntk_render/renderer.hpp"
#include "vorntk_x11/window.hpp"

namespace quorle::ui {

/// What the view needs of one visible entry: views of its texts, valid while it draws, and the
/// bytes of its name that the query matched.
struct Row {
    std::string_view name;
    std::optional<std::string_view> description;
    /// Drawn in the theme's `match_text` colour; ascending, not overlapping.
    std::vector<fuzzy::ByteRange> matched = {};
    /// Where the name loses characters when it is too long for its row.
    vorntk_render::Ellipsize name_ellipsis = vorntk_render::Ellipsize::end;
    /// How a list marks the row: its name in the theme's active or urgent colour.
    enum class Tone : std::uint8_t { normal, active, urgent };
    Tone tone = Tone::normal;
    /// Chosen among several, shown by a bar at the row's left.
    bool marked = false;
    /// The row's icon, made at `Popup::icon_pixels()` and kept alive while it is shown; none
    /// draws nothing in the icon's place (with icons on, the place is kept).
    const vorntk_render::Surface* icon = nullptr;

    /// The row showing `item`.
    static Row of(const modes::Item& item) {
        return {item.name, item.description ? std::optional<std::string_view>(*item.description)
                                            : std::nullopt};
    }

    /// The row showing entry `index` of `entries`.
    static Row of(const modes::Entries& entries, std::size_t index) {
        return {entries.name(index), entries.description(index)};
    }
};

/// The prompt shown when the caller gives none.
inline constexpr std::string_view default_prompt = "Search:";

/// How the popup looks: the theme, the factor its sizes, spacing and fonts are scaled by (for
/// high-resolution screens), a line shown at the left of the count line, such as the
/// problems of the configuration file, and whether rows keep room for an icon before the name.
struct Appearance {
    vorntk_core::Theme theme = vorntk_core::Theme::dark();
    double scale = 1.0;
    std::optional<std::string> notice;
    /// A line under the input, above the rows (list mode's message).
    std::optional<std::string> message;
    bool icons = false;
};

/// The popup view. Owns the window, a renderer of the window's size, the dark theme, the prompt
/// and what the last frame showed. Move-only; releasing it destroys the window, then releases
/// the renderer.
class Popup {
  public:
    /// Takes over `window` and prepares drawing into it: a renderer of its size with the
    /// appearance's theme, scaled. `prompt` absent shows "Search:". Fails when the image cannot
    /// be created (the window is released).
    static Result<Popup> create(vorntk_x11::Window window, std::optional<std::string> prompt,
                                Appearance appearance = {});

    /// Brings the image up to date and sends the window the rows that changed (everything on
    /// the first frame). `cursor` is a byte offset into
    /// `query` (clamped to it, and moved back to the start of a character it falls inside);
    /// `rows` are the visible entries, `selected_row` the highlighted one among them, `total` the
    /// number of entries that match. The first failure is returned.
    Result<void> render(std::string_view query, std::size_t cursor, std::span<const Row> rows,
                        std::size_t selected_row, std::size_t total);
    /// The same, from the visible entries themselves.
    Result<void> render(std::string_view query, std::size_t cursor,
                        std::span<const modes::Item> rows, std::size_t selected_row,
                        std::size_t total);

    /// Sends the whole image as last drawn, without drawing anything: a frame drawn while the
    /// window was unmapped (and so not kept by the server) is put on screen once it is mapped.
    Result<void> present();

    /// Makes the next `render` draw and send the whole image, for when the window's contents
    /// were lost (an Expose): an unchanged frame would otherwise send nothing.
    void invalidate() { drawn_ = false; }

    /// The line shown at the left of the count line (see `Appearance`).
    [[nodiscard]] const std::optional<std::string>& notice() const { return notice_; }
    /// Replaces that line; the next `render` draws the whole image.
    void set_notice(std::optional<std::string> notice) {
        notice_ = std::move(notice);
        drawn_ = false;
    }

    /// How many rows fit whole between the input line and the count line (at least one): the
    /// launcher shows no more than this, whatever the configuration asks for, so the highlighted
    /// row is always drawn. Fails only when the count line's font cannot be laid out.
    [[nodiscard]] Result<std::size_t> rows_that_fit() const;

    /// The visible row (0 for the first row drawn) whose area holds the window point (x, y),
    /// as last rendered; nothing for any other point.
    [[nodiscard]] std::optional<std::size_t> row_at(std::int32_t x, std::int32_t y) const;

    Popup(Popup&& other) noexcept = default;
    /// Releases this popup's resources in the documented order, then takes over `other`'s.
    Popup& operator=(Popup&& other) noexcept;
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;
    ~Popup() = default;

    [[nodiscard]] const vorntk_x11::Window& window() const { return window_; }
    [[nodiscard]] vorntk_x11::Window& window() { return window_; }
    /// The image as last drawn.
    [[nodiscard]] const vorntk_render::Renderer& renderer() const { return renderer_; }
    /// The theme as drawn, scaled.
    [[nodiscard]] const vorntk_core::Theme& theme() const { return theme_; }
    [[nodiscard]] double scale() const { return scale_; }
    [[nodiscard]] const std::string& prompt() const { return prompt_; }
    /// The side of a row's icon in device pixels (the row's height less a margin above and
    /// below); 0 when the rows have no icons.
    [[nodiscard]] std::uint32_t icon_pixels() const { return to_pixels(layout_.icon_size); }

    /// One laid-out text and what it was made from: the bounded part of the text that a
    /// layout takes, and the parts of its style that may change.
    struct Text {
        vorntk_render::ShownText shown;
        std::optional<std::int32_t> max_width;
        vorntk_render::Ellipsize ellipsize = vorntk_render::Ellipsize::none;
        vorntk_render::LayoutPtr layout;
        vorntk_render::TextSize size;
        std::int32_t ink_top = 0;     ///< relative to the layout's top
        std::int32_t ink_bottom = 0;  ///< relative to the layout's top, exclusive
    };

    /// One part of the popup redrawn as a whole: the input line, a row slot or the count.
    struct Part {
        std::string key;                   ///< everything that decides its pixels
        std::int32_t top = 0, bottom = 0;  ///< rows of the image it touches; empty when none
        bool operator==(const Part&) const = default;
    };

    /// The popup's geometry in signed 32-bit integers, from the (scaled) theme, the scale and
    /// the window size: computed once per frame, read by every part.
    struct Layout {
        std::int32_t width = 0;    // W
        std::int32_t height = 0;   // H
        std::int32_t padding = 0;  // P
        std::int32_t spacing = 0;  // S
        std::int32_t input_h = 0;  // IH = F + 2S
        std::int32_t row_h = 0;    // RH = F + 2S
        double inner_radius = 0;   // R / 2
        std::int32_t prompt_gap = 0;
        std::int32_t description_gap = 0;
        std::int32_t cursor_inset = 0;
        std::int32_t cursor_width = 0;
        std::int32_t message_h = 0;  ///< the message line and its gap; 0 without one
        std::int32_t icon_size = 0;  ///< 0: rows without icons
        std::int32_t icon_gap = 0;   ///< between the icon and the name

        static Layout of(const vorntk_core::Theme& theme, const vorntk_x11::Window& window,
                         double scale, bool icons = false);
        /// Where a row's name starts, from the row's left edge.
        std::int32_t name_inset() const {
            return spacing + (icon_size > 0 ? icon_size + icon_gap : 0);
        }
        /// Width of the input box and of every row.
        std::uint32_t inner_width() const;
        /// Where the input line's text may start and must end: inside the box by the spacing.
        std::int32_t text_left() const { return padding + spacing; }
        std::int32_t text_right() const { return width - padding - spacing; }
        /// Top of row `index`, in 64 bits so that a long list cannot overflow.
        std::int64_t row_top(std::size_t index) const;
    };

  private:
    Popup(vorntk_render::Renderer renderer, vorntk_core::Theme theme, double scale,
          std::optional<std::string> notice, std::string prompt, vorntk_x11::Window window,
          std::optional<std::string> message, bool icons)
        : icons_(icons),
          scale_(scale),
          notice_(std::move(notice)),
          message_(std::move(message)),
          renderer_(std::move(renderer)),
          theme_(std::move(theme)),
          prompt_(std::move(prompt)),
          window_(std::move(window)) {
        layout_ = frame_layout();
    }

    static std::uint32_t to_pixels(std::int32_t value) {
        return value < 0 ? 0 : static_cast<std::uint32_t>(value);
    }

    /// The frame's geometry: `Layout::of` with room for the message line.
    Layout frame_layout() const;

    Result<void> update_input(std::string_view query, std::size_t cursor);
    Result<void> update_row(std::size_t slot, const Row* row, bool selected);
    Result<void> update_count(std::size_t shown, std::size_t total);
    Result<void> paint(std::int32_t top, std::int32_t bottom);
    Result<void> draw_input();
    Result<void> draw_row(std::size_t slot);
    Result<void> draw_row_content(std::size_t slot, std::int32_t top);
    /// Where the query's visible part starts: after the prompt and its gap.
    std::int32_t query_x() const;
    Result<void> draw_count();

    // What the current frame shows, kept for the next one.
    Text prompt_text_;
    Text query_text_;
    std::int32_t cursor_offset_ = 0;
    /// How far the query is scrolled left, in pixels: kept between frames, so the text moves
    /// only when the cursor would leave the room.
    std::int32_t query_scroll_ = 0;
    Part input_;
    struct Slot {
        Part part;
        bool shown = false;
        bool selected = false;
        Row::Tone tone = Row::Tone::normal;
        bool marked = false;
        const vorntk_render::Surface* icon = nullptr;
        Text name;
        std::vector<fuzzy::ByteRange> matched;  ///< as coloured in `name`'s layout
        std::optional<Text> description;
    };
    std::vector<Slot> slots_;
    Text count_text_;
    std::optional<Text> notice_text_;
    Part count_;
    bool drawn_ = false;
    /// The geometry of the frame being drawn (and of the last one, for `row_at`).
    Layout layout_;
    /// Layouts made for the query so far: the input line changes exactly when this or the
    /// cursor's place does.
    std::uint64_t query_layouts_ = 0;
    bool icons_ = false;
    double scale_ = 1.0;
    std::optional<std::string> notice_;
    std::optional<std::string> message_;
    std::optional<Text> message_text_;

    // Members are destroyed bottom-up: the window first (destroyed on the server), and the
    // renderer last.
    vorntk_render::Renderer renderer_;
    vorntk_core::Theme theme_;
    std::string prompt_;
    vorntk_x11::Window window_;
};

}  // namespace quorle::ui
