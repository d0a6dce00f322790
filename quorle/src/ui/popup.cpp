// The popup's layout, drawing and image transfer.
#include "ui/popup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/utf8.hpp"
#include "toolkit_error.hpp"
#include "vorntk_render/surface.hpp"

namespace quorle::ui {
namespace {

using vorntk_render::RenderError;
using vorntk_render::TextSize;
using vorntk_render::TextStyle;

// Gap between the prompt and the query, and between a name and its description.
constexpr std::int32_t prompt_gap = 12;
constexpr std::int32_t description_gap = 16;
// The cursor bar: its inset from the input box's top and bottom, and its width.
constexpr std::int32_t cursor_inset = 6;
constexpr std::uint32_t cursor_width = 2;
// Secondary text (descriptions, the count) is drawn smaller than the theme's font size.
constexpr double secondary_scale = 0.85;

std::int32_t to_i32(std::uint32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Sizes computed in signed arithmetic; a negative size draws nothing.
std::uint32_t to_size(std::int32_t value) {
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// The popup's geometry in signed 32-bit integers, from the theme and the window size.
struct Layout {
    std::int32_t width;    // W
    std::int32_t height;   // H
    std::int32_t padding;  // P
    std::int32_t spacing;  // S
    std::int32_t input_h;  // IH = F + 2S
    std::int32_t row_h;    // RH = F + 2S
    double inner_radius;   // R / 2

    static Layout of(const vorntk_core::Theme& theme, const vorntk_x11::Window& window) {
        // The font size enters integer sums truncated toward zero.
        const auto font = static_cast<std::int32_t>(theme.font_size);
        const std::int32_t spacing = to_i32(theme.spacing);
        return Layout{.width = to_i32(window.width()),
                      .height = to_i32(window.height()),
                      .padding = to_i32(theme.padding),
                      .spacing = spacing,
                      .input_h = font + 2 * spacing,
                      .row_h = font + 2 * spacing,
                      .inner_radius = theme.border_radius * 0.5};
    }

    // Width of the input box and of every row.
    std::uint32_t inner_width() const { return to_size(width - 2 * padding); }
    // Top of row `index`, in 64 bits so that a long list cannot overflow.
    std::int64_t row_top(std::size_t index) const {
        return std::int64_t{padding} + input_h + padding + static_cast<std::int64_t>(index) * row_h;
    }
};

Result<void> lift(std::expected<void, RenderError> result) {
    if (!result) return std::unexpected(from_render(result.error()));
    return {};
}

Result<TextSize> lift(std::expected<TextSize, RenderError> result) {
    if (!result) return std::unexpected(from_render(result.error()));
    return *result;
}

}  // namespace

Popup& Popup::operator=(Popup&& other) noexcept {
    if (this == &other) return *this;
    // Same order as destruction.
    window_ = std::move(other.window_);
    prompt_ = std::move(other.prompt_);
    theme_ = std::move(other.theme_);
    renderer_ = std::move(other.renderer_);
    return *this;
}

Result<Popup> Popup::create(vorntk_x11::Window window, std::optional<std::string> prompt) {
    vorntk_core::Theme theme = vorntk_core::Theme::dark();
    auto renderer = vorntk_render::Renderer::with_theme(window.width(), window.height(), theme);
    if (!renderer) return std::unexpected(from_render(renderer.error()));
    return Popup(std::move(*renderer), std::move(theme),
                 std::move(prompt).value_or(std::string(default_prompt)), std::move(window));
}

Result<void> Popup::render(std::string_view query, std::size_t cursor,
                           std::span<const modes::Item> rows, std::size_t selected_row,
                           std::size_t total) {
    const Layout layout = Layout::of(theme_, window_);
    if (auto r = lift(renderer_.clear()); !r) return r;
    if (auto r = lift(renderer_.stroke_rounded_rect(
            {0, 0, to_size(layout.width), to_size(layout.height)}, theme_.border,
            theme_.border_radius, theme_.border_width));
        !r) {
        return r;
    }
    if (auto r = draw_input(query, cursor); !r) return r;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::int64_t top = layout.row_top(k);
        if (top >= layout.height) break;  // below the window: nothing of it would show
        if (auto r = draw_row(rows[k], static_cast<std::int32_t>(top), k == selected_row); !r) {
            return r;
        }
    }
    if (auto r = draw_count(rows.size(), total); !r) return r;
    renderer_.flush();
    return blit_surface();
}

Result<void> Popup::draw_input(std::string_view query, std::size_t cursor) {
    const Layout layout = Layout::of(theme_, window_);
    const std::int32_t p = layout.padding;
    const std::int32_t s = layout.spacing;
    if (auto r =
            lift(renderer_.fill_rounded_rect({p, p, layout.inner_width(), to_size(layout.input_h)},
                                             theme_.input_background, layout.inner_radius));
        !r) {
        return r;
    }

    TextStyle prompt_style = renderer_.default_style();
    prompt_style.color = theme_.input_placeholder;
    const auto prompt_size = lift(renderer_.measure_text(prompt_, prompt_style));
    if (!prompt_size) return std::unexpected(prompt_size.error());
    const std::int32_t text_y = p + (layout.input_h - prompt_size->height) / 2;
    if (auto r = lift(renderer_.text(prompt_, prompt_style, p + s, text_y)); !r) return r;

    TextStyle query_style = renderer_.default_style();
    query_style.color = theme_.input_text;
    const std::int32_t query_x = p + s + prompt_size->width + prompt_gap;
    if (auto r = lift(renderer_.text(query, query_style, query_x, text_y)); !r) return r;

    // The cursor as a valid prefix length: inside the query and on a character boundary.
    const std::size_t prefix = base::utf8::floor_boundary(query, cursor);
    std::int32_t cursor_offset = 0;
    if (prefix > 0) {
        const auto before = lift(renderer_.measure_text(query.substr(0, prefix), query_style));
        if (!before) return std::unexpected(before.error());
        cursor_offset = before->width;
    }
    return lift(renderer_.fill_rect({query_x + cursor_offset, p + cursor_inset, cursor_width,
                                     to_size(layout.input_h - 2 * cursor_inset)},
                                    theme_.input_cursor));
}

Result<void> Popup::draw_row(const modes::Item& item, std::int32_t top, bool selected) {
    const Layout layout = Layout::of(theme_, window_);
    const std::int32_t p = layout.padding;
    const std::int32_t s = layout.spacing;
    if (selected) {
        if (auto r = lift(
                renderer_.fill_rounded_rect({p, top, layout.inner_width(), to_size(layout.row_h)},
                                            theme_.selected_background, layout.inner_radius));
            !r) {
            return r;
        }
    }

    TextStyle name_style = renderer_.default_style();
    name_style.color = selected ? theme_.selected_text : theme_.item_text;
    const auto name_size = lift(renderer_.measure_text(item.name, name_style));
    if (!name_size) return std::unexpected(name_size.error());
    if (auto r = lift(renderer_.text(item.name, name_style, p + s,
                                     top + (layout.row_h - name_size->height) / 2));
        !r) {
        return r;
    }
    if (!item.description) return {};

    TextStyle description_style = renderer_.default_style();
    description_style.size = theme_.font_size * secondary_scale;
    description_style.color = theme_.secondary_text;
    description_style.max_width = (layout.width - 2 * p - 2 * s) / 2;
    description_style.ellipsize = true;
    const auto description_size =
        lift(renderer_.measure_text(*item.description, description_style));
    if (!description_size) return std::unexpected(description_size.error());
    return lift(renderer_.text(*item.description, description_style,
                               p + s + name_size->width + description_gap,
                               top + (layout.row_h - description_size->height) / 2));
}

Result<void> Popup::draw_count(std::size_t shown, std::size_t total) {
    const Layout layout = Layout::of(theme_, window_);
    TextStyle style = renderer_.default_style();
    style.size = theme_.font_size * secondary_scale;
    style.color = theme_.secondary_text;
    const std::string count = fmt::format("{}/{}", shown, total);
    const auto size = lift(renderer_.measure_text(count, style));
    if (!size) return std::unexpected(size.error());
    return lift(renderer_.text(count, style, layout.width - layout.padding - size->width,
                               layout.height - layout.padding - size->height));
}

Result<void> Popup::blit_surface() {
    renderer_.flush();
    // The renderer's image goes out as it is: a private copy would cost two more fresh
    // megabyte buffers per frame (most of it page faults) and change no pixel.
    const auto bytes = renderer_.surface().pixels();
    if (!bytes) return std::unexpected(from_render(bytes.error()));
    const auto sent =
        window_.put_image(*bytes, static_cast<std::uint32_t>(renderer_.surface().stride()));
    if (!sent) return std::unexpected(from_x11(sent.error()));
    return {};
}

}  // namespace quorle::ui
