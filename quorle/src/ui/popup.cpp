// The popup's layout, drawing and image transfer.
#include "ui/popup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/utf8.hpp"
#include "toolkit_error.hpp"
#include "vorntk_render/surface.hpp"

namespace quorle::ui {
namespace {

using vorntk_render::RenderError;
using vorntk_render::TextStyle;

// Gap between the prompt and the query, and between a name and its description, at scale 1.
constexpr std::int32_t base_prompt_gap = 12;
constexpr std::int32_t base_description_gap = 16;
// The cursor bar at scale 1: its inset from the input box's top and bottom, and its width.
constexpr std::int32_t base_cursor_inset = 6;
constexpr std::int32_t base_cursor_width = 2;
// A row's icon leaves this much of the row above and below it, and this gap before the name, at
// scale 1: with the default theme a 24-pixel icon, a standard icon size, in a 30-pixel row.
constexpr std::int32_t base_icon_margin = 3;
constexpr std::int32_t base_icon_gap = 8;
// Secondary text (descriptions, the count) is drawn smaller than the theme's font size.
constexpr double secondary_scale = 0.85;
// The most of the input line's text room a prompt takes; a longer one is cut with an ellipsis,
// so the query always keeps the rest.
constexpr double prompt_share = 0.4;

std::int32_t to_i32(std::uint32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Sizes computed in signed arithmetic; a negative size draws nothing.
std::uint32_t to_size(std::int32_t value) {
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// A length in pixels at scale 1, scaled.
std::int32_t scaled(std::int32_t pixels, double scale) {
    return static_cast<std::int32_t>(std::lround(pixels * scale));
}

Result<void> lift(std::expected<void, RenderError> result) {
    if (!result) return std::unexpected(from_render(result.error()));
    return {};
}

}  // namespace

Popup::Layout Popup::Layout::of(const vorntk_core::Theme& theme, const vorntk_x11::Window& window,
                                double scale, bool icons) {
    // The font size enters integer sums truncated toward zero.
    const auto font = static_cast<std::int32_t>(theme.font_size);
    const std::int32_t spacing = to_i32(theme.spacing);
    return Layout{
        .width = to_i32(window.width()),
        .height = to_i32(window.height()),
        .padding = to_i32(theme.padding),
        .spacing = spacing,
        .input_h = font + 2 * spacing,
        .row_h = font + 2 * spacing,
        .inner_radius = theme.border_radius * 0.5,
        .prompt_gap = scaled(base_prompt_gap, scale),
        .description_gap = scaled(base_description_gap, scale),
        .cursor_inset = scaled(base_cursor_inset, scale),
        .cursor_width = std::max(1, scaled(base_cursor_width, scale)),
        .icon_size =
            icons ? std::max(1, font + 2 * spacing - 2 * scaled(base_icon_margin, scale)) : 0,
        .icon_gap = icons ? scaled(base_icon_gap, scale) : 0};
}

std::uint32_t Popup::Layout::inner_width() const {
    return to_size(width - 2 * padding);
}

std::int64_t Popup::Layout::row_top(std::size_t index) const {
    return std::int64_t{padding} + input_h + padding + message_h +
           static_cast<std::int64_t>(index) * row_h;
}

Popup& Popup::operator=(Popup&& other) noexcept {
    if (this == &other) return *this;
    // Same order as destruction.
    drawn_ = other.drawn_;
    layout_ = other.layout_;
    query_layouts_ = other.query_layouts_;
    icons_ = other.icons_;
    count_ = std::move(other.count_);
    notice_ = std::move(other.notice_);
    message_text_ = std::move(other.message_text_);
    message_ = std::move(other.message_);
    scale_ = other.scale_;
    notice_text_ = std::move(other.notice_text_);
    count_text_ = std::move(other.count_text_);
    slots_ = std::move(other.slots_);
    input_ = std::move(other.input_);
    cursor_offset_ = other.cursor_offset_;
    query_scroll_ = other.query_scroll_;
    query_text_ = std::move(other.query_text_);
    prompt_text_ = std::move(other.prompt_text_);
    window_ = std::move(other.window_);
    prompt_ = std::move(other.prompt_);
    theme_ = std::move(other.theme_);
    renderer_ = std::move(other.renderer_);
    return *this;
}

Result<Popup> Popup::create(vorntk_x11::Window window, std::optional<std::string> prompt,
                            Appearance appearance) {
    const double scale = appearance.scale;
    vorntk_core::Theme theme = std::move(appearance.theme);
    if (scale != 1.0) {
        const auto pixels = [&](std::uint32_t value) {
            return static_cast<std::uint32_t>(std::lround(value * scale));
        };
        theme.font_size *= scale;
        theme.border_radius *= scale;
        theme.border_width = pixels(theme.border_width);
        theme.padding = pixels(theme.padding);
        theme.spacing = pixels(theme.spacing);
    }
    auto renderer = vorntk_render::Renderer::with_theme(window.width(), window.height(), theme);
    if (!renderer) return std::unexpected(from_render(renderer.error()));
    return Popup(std::move(*renderer), std::move(theme), scale, std::move(appearance.notice),
                 std::move(prompt).value_or(std::string(default_prompt)), std::move(window),
                 std::move(appearance.message), appearance.icons);
}

namespace {

// Lays `content` out in `style` into `text`, unless `text` already holds that layout; true when
// it made a new one. Only what a layout takes of the content is compared (and kept), so a text
// of any length costs the same on every frame. The colour is not part of the layout.
Result<bool> lay_out(const vorntk_render::Renderer& renderer, Popup::Text& text,
                     std::string_view content, const TextStyle& style) {
    // Every text of the popup has one line's room: a break would draw the rest over its
    // neighbours.
    vorntk_render::ShownText shown(content, vorntk_render::Breaks::marked);
    if (text.layout && text.shown == shown && text.max_width == style.max_width &&
        text.ellipsize == style.ellipsize) {
        return false;
    }
    auto layout = renderer.layout(shown, style);
    if (!layout) return std::unexpected(from_render(layout.error()));
    const vorntk_render::LayoutExtents extents = vorntk_render::Renderer::extents(layout->get());
    text.shown = std::move(shown);
    text.max_width = style.max_width;
    text.ellipsize = style.ellipsize;
    text.layout = std::move(*layout);
    text.size = extents.size;
    text.ink_top = extents.ink_top;
    text.ink_bottom = extents.ink_bottom;
    return true;
}

// Widens [top, bottom) to take in the ink of `text` drawn with its layout's top at `y`: glyphs
// may reach beyond their line, and a part is redrawn wherever it leaves pixels.
void take_in(std::int32_t& top, std::int32_t& bottom, const Popup::Text& text, std::int32_t y) {
    if (text.ink_bottom <= text.ink_top) return;
    top = std::min(top, y + text.ink_top);
    bottom = std::max(bottom, y + text.ink_bottom);
}

TextStyle secondary_style(const vorntk_render::Renderer& renderer,
                          const vorntk_core::Theme& theme) {
    TextStyle style = renderer.default_style();
    style.size = theme.font_size * secondary_scale;
    style.color = theme.secondary_text;
    return style;
}

// The width of `text` laid out as the popup lays out its texts, in `style`.
Result<std::int32_t> line_width(const vorntk_render::Renderer& renderer, std::string_view text,
                                const TextStyle& style) {
    auto layout =
        renderer.layout(vorntk_render::ShownText(text, vorntk_render::Breaks::marked), style);
    if (!layout) return std::unexpected(from_render(layout.error()));
    return vorntk_render::Renderer::extents(layout->get()).size.width;
}

// Runs `draw` with the renderer's clip narrowed to `area`, then gives the clip back.
template <typename Draw>
Result<void> within(vorntk_render::Renderer& renderer, const vorntk_render::Rect& area,
                    Draw&& draw) {
    const std::optional<vorntk_render::Rect> outer = renderer.clip();
    renderer.set_clip(outer ? vorntk_render::intersect(*outer, area) : area);
    Result<void> drawn = std::forward<Draw>(draw)();
    renderer.set_clip(outer);
    return drawn;
}

// Antialiasing may touch the pixel next to a shape's edge.
constexpr std::int32_t edge = 1;

}  // namespace

std::int32_t Popup::query_x() const {
    return layout_.text_left() + prompt_text_.size.width + layout_.prompt_gap;
}

Popup::Layout Popup::frame_layout() const {
    Layout layout = Layout::of(theme_, window_, scale_, icons_);
    if (message_) {
        // One line of secondary text, then the spacing before the rows.
        const auto size = renderer_.measure_text("Mg", secondary_style(renderer_, theme_));
        layout.message_h = (size ? size->height : 0) + layout.spacing;
    }
    return layout;
}

Result<void> Popup::render(std::string_view query, std::size_t cursor,
                           std::span<const modes::Item> rows, std::size_t selected_row,
                           std::size_t total) {
    std::vector<Row> views;
    views.reserve(rows.size());
    for (const modes::Item& item : rows) views.push_back(Row::of(item));
    return render(query, cursor, views, selected_row, total);
}

Result<void> Popup::render(std::string_view query, std::size_t cursor, std::span<const Row> rows,
                           std::size_t selected_row, std::size_t total) {
    layout_ = frame_layout();
    const Layout& layout = layout_;
    // Each part notes where its old and its new pixels lie when it changes; those bands are
    // redrawn.
    std::vector<std::pair<std::int32_t, std::int32_t>> dirty;
    const auto note = [&](const Part& before, const Part& after) {
        if (before == after) return;
        if (before.bottom > before.top) dirty.emplace_back(before.top, before.bottom);
        if (after.bottom > after.top) dirty.emplace_back(after.top, after.bottom);
    };

    // Until this frame is out, a failure leaves the next frame to draw everything.
    const bool incremental = std::exchange(drawn_, false);
    Part before = input_;
    if (auto r = update_input(query, cursor); !r) return r;
    note(before, input_);

    std::size_t shown = 0;
    while (shown < rows.size() && layout.row_top(shown) < layout.height) ++shown;
    if (slots_.size() < shown) slots_.resize(shown);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        before = slots_[k].part;
        if (auto r = update_row(k, k < shown ? &rows[k] : nullptr, k == selected_row); !r) {
            return r;
        }
        note(before, slots_[k].part);
    }

    before = count_;
    if (auto r = update_count(rows.size(), total); !r) return r;
    note(before, count_);

    if (!incremental) dirty.assign(1, {0, layout.height});
    std::sort(dirty.begin(), dirty.end());
    std::vector<std::pair<std::int32_t, std::int32_t>> bands;
    for (auto [top, bottom] : dirty) {
        top = std::max(top, 0);
        bottom = std::min(bottom, layout.height);
        if (top >= bottom) continue;
        if (!bands.empty() && top <= bands.back().second) {
            bands.back().second = std::max(bands.back().second, bottom);
        } else {
            bands.emplace_back(top, bottom);
        }
    }
    for (const auto& [top, bottom] : bands) {
        if (auto r = paint(top, bottom); !r) return r;
    }
    renderer_.flush();
    const auto bytes = renderer_.surface().pixels();
    if (!bytes) return std::unexpected(from_render(bytes.error()));
    const auto stride = static_cast<std::uint32_t>(renderer_.surface().stride());
    for (const auto& [top, bottom] : bands) {
        const auto sent = window_.put_image_rows(*bytes, stride, static_cast<std::uint32_t>(top),
                                                 static_cast<std::uint32_t>(bottom - top));
        if (!sent) return std::unexpected(from_x11(sent.error()));
    }
    drawn_ = true;
    return {};
}

Result<void> Popup::present() {
    const auto bytes = renderer_.surface().pixels();
    if (!bytes) return std::unexpected(from_render(bytes.error()));
    const auto sent =
        window_.put_image(*bytes, static_cast<std::uint32_t>(renderer_.surface().stride()));
    if (!sent) return std::unexpected(from_x11(sent.error()));
    return {};
}

Result<void> Popup::paint(std::int32_t top, std::int32_t bottom) {
    const Layout& layout = layout_;
    // Everything that reaches into the band is drawn again in the order of a full frame, with
    // the band as clip: its pixels come out as a full frame draws them.
    renderer_.set_clip(vorntk_render::Rect{0, top, to_size(layout.width), to_size(bottom - top)});
    const auto reaches = [&](const Part& part) { return part.top < bottom && part.bottom > top; };
    auto drawn = [&]() -> Result<void> {
        if (auto r = lift(renderer_.clear()); !r) return r;
        if (auto r = lift(renderer_.stroke_rounded_rect_inside(
                {0, 0, to_size(layout.width), to_size(layout.height)}, theme_.border,
                theme_.border_radius, theme_.border_width));
            !r) {
            return r;
        }
        if (reaches(input_)) {
            if (auto r = draw_input(); !r) return r;
        }
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            if (!slots_[k].shown || !reaches(slots_[k].part)) continue;
            if (auto r = draw_row(k); !r) return r;
        }
        if (reaches(count_)) return draw_count();
        return {};
    }();
    renderer_.set_clip(std::nullopt);
    return drawn;
}

Result<void> Popup::update_input(std::string_view query, std::size_t cursor) {
    const Layout& layout = layout_;
    const TextStyle style = renderer_.default_style();
    TextStyle prompt_style = style;
    prompt_style.max_width = static_cast<std::int32_t>(
        std::max(layout.text_right() - layout.text_left(), 0) * prompt_share);
    prompt_style.ellipsize = vorntk_render::Ellipsize::end;
    if (auto r = lay_out(renderer_, prompt_text_, prompt_, prompt_style); !r) {
        return std::unexpected(r.error());
    }
    const auto laid = lay_out(renderer_, query_text_, query, style);
    if (!laid) return std::unexpected(laid.error());
    if (*laid) ++query_layouts_;
    // The cursor as a valid prefix length: inside the query and on a character boundary.
    const std::size_t prefix = base::utf8::floor_boundary(query, cursor);
    if (prefix == 0) {
        cursor_offset_ = 0;
    } else if (prefix == query.size()) {
        cursor_offset_ = query_text_.size.width;
    } else {
        const auto before = line_width(renderer_, query.substr(0, prefix), style);
        if (!before) return std::unexpected(before.error());
        cursor_offset_ = *before;
    }
    // A query longer than its room scrolls just enough to keep the cursor in sight, and no
    // further back than its end needs.
    const std::int32_t room = std::max(layout.text_right() - query_x(), layout.cursor_width);
    query_scroll_ = std::min(query_scroll_,
                             std::max(query_text_.size.width + layout.cursor_width - room, 0));
    query_scroll_ = std::min(query_scroll_, cursor_offset_);
    query_scroll_ = std::max(query_scroll_, cursor_offset_ + layout.cursor_width - room);
    const std::int32_t text_y = layout.padding + (layout.input_h - prompt_text_.size.height) / 2;
    Part part{fmt::format("{} {} {}", cursor_offset_, query_scroll_, query_layouts_),
              layout.padding - edge, layout.padding + layout.input_h + edge};
    take_in(part.top, part.bottom, prompt_text_, text_y);
    take_in(part.top, part.bottom, query_text_, text_y);
    // The message never changes, so it is redrawn with the input line above it.
    if (message_) {
        TextStyle message_style = secondary_style(renderer_, theme_);
        message_style.max_width = std::max(layout.width - 2 * layout.padding - 2 * layout.spacing, 0);
        message_style.ellipsize = vorntk_render::Ellipsize::end;
        if (!message_text_) message_text_.emplace();
        if (auto r = lay_out(renderer_, *message_text_, *message_, message_style); !r) {
            return std::unexpected(r.error());
        }
        const std::int32_t message_y = layout.padding + layout.input_h + layout.padding;
        part.bottom = std::max(part.bottom, message_y + message_text_->size.height);
        take_in(part.top, part.bottom, *message_text_, message_y);
    }
    input_ = std::move(part);
    return {};
}

Result<void> Popup::update_row(std::size_t slot, const Row* row, bool selected) {
    Slot& s = slots_[slot];
    s.shown = row != nullptr;
    if (!row) {
        s.part = Part{};
        return {};
    }
    const Layout& layout = layout_;
    s.selected = selected;
    s.tone = row->tone;
    s.marked = row->marked;
    const auto top = static_cast<std::int32_t>(layout.row_top(slot));
    // A row draws inside its own box (see draw_row), whatever its texts hold.
    Part part{fmt::format("{}{}{}", selected ? 'S' : '-', static_cast<int>(row->tone),
                          row->marked ? 'M' : '-'),
              top - edge, top + layout.row_h + edge};
    // The row's text runs from its left spacing to its right one: the description takes up to
    // half of that, and the name what the description and the icon's place leave.
    const std::int32_t room = layout.width - 2 * layout.padding - 2 * layout.spacing;
    std::int32_t name_room = room - (layout.name_inset() - layout.spacing);
    s.icon = layout.icon_size > 0 ? row->icon : nullptr;
    if (s.icon) part.key += fmt::format(" i{}", static_cast<const void*>(s.icon));
    if (row->description) {
        TextStyle style = secondary_style(renderer_, theme_);
        style.max_width = room / 2;
        style.ellipsize = vorntk_render::Ellipsize::end;
        if (!s.description) s.description.emplace();
        if (auto r = lay_out(renderer_, *s.description, *row->description, style); !r) {
            return std::unexpected(r.error());
        }
        name_room -= s.description->size.width + layout.description_gap;
        part.key += fmt::format(" {} {}", row->description->size(), s.description->shown.text());
    } else {
        s.description.reset();
    }
    TextStyle name_style = renderer_.default_style();
    name_style.max_width = std::max(name_room, 0);
    name_style.ellipsize = row->name_ellipsis;
    const auto laid = lay_out(renderer_, s.name, row->name, name_style);
    if (!laid) return std::unexpected(laid.error());
    // A new layout has no colours of its own yet; a kept one only needs them when they change.
    if (*laid || s.matched != row->matched) {
        std::vector<vorntk_render::TextSpan> spans;
        spans.reserve(row->matched.size());
        for (const fuzzy::ByteRange& bytes : row->matched) spans.push_back({bytes.start, bytes.end});
        vorntk_render::TextRenderer::color_spans(s.name.layout.get(), s.name.shown, spans,
                                                 theme_.match_text);
        s.matched = row->matched;
    }
    part.key += fmt::format(" {} {} {} {}", static_cast<int>(row->name_ellipsis), name_room,
                            row->name.size(), s.name.shown.text());
    for (const auto& span : row->matched) part.key += fmt::format(" {}-{}", span.start, span.end);
    s.part = std::move(part);
    return {};
}

Result<void> Popup::update_count(std::size_t shown, std::size_t total) {
    const Layout& layout = layout_;
    const std::string count = fmt::format("{}/{}", shown, total);
    if (auto r = lay_out(renderer_, count_text_, count, secondary_style(renderer_, theme_)); !r) {
        return std::unexpected(r.error());
    }
    const std::int32_t y = layout.height - layout.padding - count_text_.size.height;
    Part part{count, y, y + count_text_.size.height};
    take_in(part.top, part.bottom, count_text_, y);
    // The notice never changes, so it is redrawn with the count it shares the line with.
    const std::int32_t notice_width =
        layout.width - 2 * layout.padding - 2 * layout.spacing - count_text_.size.width;
    if (notice_ && notice_width > 0) {
        TextStyle style = secondary_style(renderer_, theme_);
        style.max_width = notice_width;
        style.ellipsize = vorntk_render::Ellipsize::end;
        if (!notice_text_) notice_text_.emplace();
        if (auto r = lay_out(renderer_, *notice_text_, *notice_, style); !r) {
            return std::unexpected(r.error());
        }
        const std::int32_t notice_y = layout.height - layout.padding - notice_text_->size.height;
        part.top = std::min(part.top, notice_y);
        part.bottom = std::max(part.bottom, notice_y + notice_text_->size.height);
        take_in(part.top, part.bottom, *notice_text_, notice_y);
    } else {
        notice_text_.reset();
    }
    count_ = std::move(part);
    return {};
}

Result<std::size_t> Popup::rows_that_fit() const {
    const Layout& layout = layout_;
    // The count line is as tall as any text in its style; the notice shares it.
    auto size = renderer_.measure_text("0/0", secondary_style(renderer_, theme_));
    if (!size) return std::unexpected(from_render(size.error()));
    const std::int64_t room =
        std::int64_t{layout.height} - layout.padding - size->height - layout.row_top(0);
    if (room < layout.row_h || layout.row_h <= 0) return 1;
    return static_cast<std::size_t>(room / layout.row_h);
}

std::optional<std::size_t> Popup::row_at(std::int32_t x, std::int32_t y) const {
    const Layout& layout = layout_;
    if (x < layout.padding || x >= layout.width - layout.padding || y >= layout.height) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < slots_.size() && slots_[k].shown; ++k) {
        const std::int64_t top = layout.row_top(k);
        if (y >= top && y < top + layout.row_h) return k;
    }
    return std::nullopt;
}

Result<void> Popup::draw_input() {
    const Layout& layout = layout_;
    const std::int32_t p = layout.padding;
    const std::int32_t s = layout.spacing;
    if (auto r =
            lift(renderer_.fill_rounded_rect({p, p, layout.inner_width(), to_size(layout.input_h)},
                                             theme_.input_background, layout.inner_radius));
        !r) {
        return r;
    }
    const std::int32_t text_y = p + (layout.input_h - prompt_text_.size.height) / 2;
    if (auto r = lift(renderer_.draw_layout(prompt_text_.layout.get(), theme_.input_placeholder,
                                            p + s, text_y));
        !r) {
        return r;
    }
    if (message_text_) {
        if (auto r = lift(renderer_.draw_layout(message_text_->layout.get(), theme_.foreground,
                                                p + s, p + layout.input_h + p));
            !r) {
            return r;
        }
    }
    // The query shows between the prompt and the line's right end, scrolled.
    const std::int32_t left = query_x();
    const vorntk_render::Rect room{left, 0, to_size(layout.text_right() - left),
                                   to_size(layout.height)};
    return within(renderer_, room, [&]() -> Result<void> {
        const std::int32_t x = left - query_scroll_;
        if (auto r = lift(
                renderer_.draw_layout(query_text_.layout.get(), theme_.input_text, x, text_y));
            !r) {
            return r;
        }
        return lift(renderer_.fill_rect(
            {x + cursor_offset_, p + layout.cursor_inset, to_size(layout.cursor_width),
             to_size(layout.input_h - 2 * layout.cursor_inset)},
            theme_.input_cursor));
    });
}

Result<void> Popup::draw_row(std::size_t slot) {
    const Layout& layout = layout_;
    const auto top = static_cast<std::int32_t>(layout.row_top(slot));
    // Nothing of a row reaches its neighbours: glyphs stacked past the line's height are cut.
    return within(renderer_, {layout.padding, top, layout.inner_width(), to_size(layout.row_h)},
                  [&] { return draw_row_content(slot, top); });
}

Result<void> Popup::draw_row_content(std::size_t slot, std::int32_t top) {
    const Layout& layout = layout_;
    const Slot& row = slots_[slot];
    const std::int32_t p = layout.padding;
    const std::int32_t s = layout.spacing;
    if (row.selected) {
        if (auto r = lift(
                renderer_.fill_rounded_rect({p, top, layout.inner_width(), to_size(layout.row_h)},
                                            theme_.selected_background, layout.inner_radius));
            !r) {
            return r;
        }
    }
    if (row.icon) {
        // An icon is made at the row's icon size; one of another size is centred in its place.
        const auto side = static_cast<std::int32_t>(row.icon->width());
        const auto height = static_cast<std::int32_t>(row.icon->height());
        if (auto r = lift(renderer_.draw_image(*row.icon, p + s + (layout.icon_size - side) / 2,
                                               top + (layout.row_h - height) / 2));
            !r) {
            return r;
        }
    }
    if (row.marked) {
        if (auto r = lift(renderer_.fill_rect({p, top + layout.cursor_inset,
                                               to_size(std::max(2 * layout.cursor_width, 1)),
                                               to_size(layout.row_h - 2 * layout.cursor_inset)},
                                              theme_.input_cursor));
            !r) {
            return r;
        }
    }
    const vorntk_core::Color& name_color = row.tone == Row::Tone::urgent   ? theme_.urgent_text
                                           : row.tone == Row::Tone::active ? theme_.active_text
                                           : row.selected                  ? theme_.selected_text
                                                                           : theme_.item_text;
    const std::int32_t name_x = p + layout.name_inset();
    if (auto r = lift(renderer_.draw_layout(row.name.layout.get(), name_color, name_x,
                                            top + (layout.row_h - row.name.size.height) / 2));
        !r) {
        return r;
    }
    if (!row.description) return {};
    return lift(renderer_.draw_layout(row.description->layout.get(), theme_.secondary_text,
                                      name_x + row.name.size.width + layout.description_gap,
                                      top + (layout.row_h - row.description->size.height) / 2));
}

Result<void> Popup::draw_count() {
    const Layout& layout = layout_;
    if (notice_text_) {
        if (auto r = lift(renderer_.draw_layout(
                notice_text_->layout.get(), theme_.foreground, layout.padding + layout.spacing,
                layout.height - layout.padding - notice_text_->size.height));
            !r) {
            return r;
        }
    }
    return lift(renderer_.draw_layout(count_text_.layout.get(), theme_.secondary_text,
                                      layout.width - layout.padding - count_text_.size.width,
                                      layout.height - layout.padding - count_text_.size.height));
}

}  // namespace quorle::ui
