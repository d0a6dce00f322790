// Text styles, the bounded part of a text that is laid out, and pango layout creation.
#include "vorntk_render/text.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vorntk_render {
namespace {

struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const {
        pango_font_description_free(description);
    }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

struct AttrListDeleter {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();

// Font sizes in pango units. NaN gives 0; pango rejects negative sizes with a warning, so those
// become 0 too, and huge sizes saturate.
int font_size_units(double points) {
    const double units = points * PANGO_SCALE;
    if (std::isnan(units) || units <= 0) return 0;
    if (units >= static_cast<double>(int32_max)) return static_cast<int>(int32_max);
    return static_cast<int>(units);
}

// Layout widths in pango units, saturating instead of overflowing for absurd limits.
int width_units(std::int32_t pixels) {
    const std::int64_t units = std::int64_t{pixels} * PANGO_SCALE;
    return static_cast<int>(std::clamp(units, int32_min, int32_max));
}

bool is_valid_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

// How many bytes the line break at byte `at` of valid UTF-8 `text` takes (CR LF is one); 0 when
// none starts there. Lead bytes never occur inside a character, so any byte may be asked about.
std::size_t break_length(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\r\n")) return 2;
    if (rest.starts_with('\n') || rest.starts_with('\r') || rest.starts_with('\v') ||
        rest.starts_with('\f')) {
        return 1;
    }
    if (rest.starts_with("\u0085")) return 2;
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
    return 0;
}

bool has_break(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (break_length(text, i) > 0) return true;
    }
    return false;
}

// Appends valid UTF-8 `run` to `out`, its breaks marked when `breaks` says so; `offsets`, when
// given, receives where each of its bytes landed.
void append_run(std::string_view run, Breaks breaks, std::string& out,
                std::vector<std::size_t>* offsets) {
    if (breaks == Breaks::kept) {
        if (offsets != nullptr) {
            for (std::size_t k = 0; k < run.size(); ++k) offsets->push_back(out.size() + k);
        }
        out.append(run);
        return;
    }
    std::size_t k = 0;
    while (k < run.size()) {
        const std::size_t length = break_length(run, k);
        if (length == 0) {
            if (offsets != nullptr) offsets->push_back(out.size());
            out.push_back(run[k]);
            ++k;
            continue;
        }
        // Every byte of the break lies at its mark.
        if (offsets != nullptr) offsets->insert(offsets->end(), length, out.size());
        out.append(ShownText::break_mark);
        k += length;
    }
}

// pango wants valid UTF-8: every byte that is not part of a valid sequence (embedded NULs too)
// becomes U+FFFD, and breaks are marked when `breaks` says so. `offsets`, when given, receives
// the offset in the result of every byte of `text` and of its end, so that spans of `text` can
// be found in the layout.
std::string make_valid(std::string_view text, std::vector<std::size_t>* offsets,
                       Breaks breaks = Breaks::kept) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const gchar* end = nullptr;
        g_utf8_validate(text.data() + i, static_cast<gssize>(text.size() - i), &end);
        const auto good = static_cast<std::size_t>(end - (text.data() + i));
        append_run(text.substr(i, good), breaks, out, offsets);
        i += good;
        if (i < text.size()) {
            if (offsets != nullptr) offsets->push_back(out.size());
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    if (offsets != nullptr) offsets->push_back(out.size());
    return out;
}

// Appends `text` made valid (and its breaks marked when `breaks` says so) to `out`; when
// anything was replaced, `index` receives where each byte of `text` (and its end) landed,
// counted from where it was appended (else it stays empty: the bytes kept their places).
void append_valid(std::string_view text, std::string& out, std::vector<std::size_t>& index,
                  Breaks breaks = Breaks::kept) {
    if (is_valid_utf8(text) && (breaks == Breaks::kept || !has_break(text))) {
        out.append(text);
        return;
    }
    out.append(make_valid(text, &index, breaks));
}

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The start of the character that byte `at` of `text` belongs to, looking back no further than
// a character can be long: a run of stray continuation bytes is cut anywhere.
std::size_t character_floor(std::string_view text, std::size_t at) {
    for (std::size_t back = 0; back < 3 && at > 0 && at < text.size() && is_continuation(text[at]);
         ++back) {
        --at;
    }
    return at;
}

// The start of the first character at or after byte `at`, looking ahead as far as above.
std::size_t character_ceil(std::string_view text, std::size_t at) {
    for (std::size_t ahead = 0; ahead < 3 && at < text.size() && is_continuation(text[at]);
         ++ahead) {
        ++at;
    }
    return at;
}

// The offsets in valid UTF-8 `text` where its grapheme clusters start, and its end: pango's own
// segmentation, the one its cursor and its ellipsis follow. ASCII needs none: every byte is a
// cluster of its own but a line feed after a carriage return.
std::vector<std::size_t> cluster_bounds(std::string_view text) {
    std::vector<std::size_t> bounds;
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        bounds.reserve(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == 0 || text[i] != '\n' || text[i - 1] != '\r') bounds.push_back(i);
        }
        bounds.push_back(text.size());
        return bounds;
    }
    const auto chars = static_cast<std::size_t>(
        g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    std::vector<PangoLogAttr> attrs(chars + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, nullptr, attrs.data(),
                        static_cast<int>(attrs.size()));
    const char* p = text.data();
    for (std::size_t k = 0; k < chars; ++k) {
        if (k == 0 || attrs[k].is_cursor_position) {
            bounds.push_back(static_cast<std::size_t>(p - text.data()));
        }
        p = g_utf8_next_char(p);
    }
    bounds.push_back(text.size());
    return bounds;
}

// A part of an original text made valid, and where its characters came from.
struct ValidPart {
    std::string text;
    std::vector<std::size_t> index;  // empty: the bytes are as they were

    explicit ValidPart(std::string_view part) { append_valid(part, text, index); }
    // The original offset of a character start of `text`.
    std::size_t to_original(std::size_t at) const {
        if (index.empty()) return at;
        return static_cast<std::size_t>(std::lower_bound(index.begin(), index.end(), at) -
                                        index.begin());
    }
};

// How many bytes the first ShownText::max_graphemes clusters of `text` take, within
// ShownText::max_bytes. When the window read ends inside the text, its last cluster may go on
// beyond it and is left out, unless it is the only one (then the cut falls inside it, at a
// character).
std::size_t head_length(std::string_view text) {
    const std::size_t window = character_floor(text, std::min(text.size(), ShownText::max_bytes));
    const ValidPart part(text.substr(0, window));
    const std::vector<std::size_t> bounds = cluster_bounds(part.text);
    std::size_t clusters = bounds.size() - 1;
    if (window < text.size() && clusters > 1) --clusters;
    if (clusters <= ShownText::max_graphemes) {
        return window < text.size() && bounds.size() > 2 ? part.to_original(bounds[clusters])
                                                         : window;
    }
    return part.to_original(bounds[ShownText::max_graphemes]);
}

// Where the last ShownText::max_graphemes clusters of `text` start, not before `from` and
// within ShownText::max_bytes; `from` when no more are left out than that.
std::size_t tail_start(std::string_view text, std::size_t from) {
    const std::size_t window = character_ceil(
        text, std::max(from, text.size() - std::min(text.size(), ShownText::max_bytes)));
    const ValidPart part(text.substr(window));
    const std::vector<std::size_t> bounds = cluster_bounds(part.text);
    const std::size_t clusters = bounds.size() - 1;
    if (window == from && clusters <= ShownText::max_graphemes) return from;
    if (clusters == 0) return window;
    // A window that starts inside the text may start inside a cluster: its first is left out.
    const std::size_t first = window == from ? 0 : std::min<std::size_t>(1, clusters - 1);
    const std::size_t k =
        clusters > ShownText::max_graphemes ? clusters - ShownText::max_graphemes : 0;
    return window + part.to_original(bounds[std::max(k, first)]);
}

// Names that stand for a kind of font rather than a font: fontconfig's aliases and CSS's
// generic families. Whatever they resolve to is what was asked for.
bool generic_family(std::string_view name) {
    static constexpr std::array<std::string_view, 14> generic = {
        "sans-serif", "sans",         "serif",   "monospace", "mono",  "system-ui", "ui-sans-serif",
        "ui-serif",   "ui-monospace", "cursive", "fantasy",   "emoji", "math",      "fangsong"};
    return std::any_of(generic.begin(), generic.end(), [&](std::string_view g) {
        return g.size() == name.size() &&
               g_ascii_strncasecmp(g.data(), name.data(), name.size()) == 0;
    });
}

// Whether two family names are one to fontconfig, which compares them ignoring case and blanks.
bool same_family(std::string_view a, std::string_view b) {
    const auto skip = [](std::string_view& s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    };
    while (true) {
        skip(a);
        skip(b);
        if (a.empty() || b.empty()) return a.empty() && b.empty();
        if (g_ascii_tolower(a.front()) != g_ascii_tolower(b.front())) return false;
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
}

// The families of a family list as pango reads it: separated by commas, blanks around them
// dropped.
std::vector<std::string> family_list(std::string_view families) {
    std::vector<std::string> out;
    while (true) {
        const auto comma = families.find(',');
        std::string_view name = families.substr(0, comma);
        while (!name.empty() && g_ascii_isspace(name.front())) name.remove_prefix(1);
        while (!name.empty() && g_ascii_isspace(name.back())) name.remove_suffix(1);
        if (!name.empty()) out.emplace_back(name);
        if (comma == std::string_view::npos) return out;
        families.remove_prefix(comma + 1);
    }
}

guint16 channel16(double value) {
    return static_cast<guint16>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
}

}  // namespace

TextStyle TextStyle::with_font_family(std::string family) && {
    font_family = std::move(family);
    return std::move(*this);
}

TextStyle TextStyle::with_font_family(std::string family) const& {
    TextStyle copy = *this;
    return std::move(copy).with_font_family(std::move(family));
}

ShownText::ShownText(std::string_view text, Breaks breaks) : size_(text.size()) {
    // Every cluster takes a byte at least: a text this short is shown whole.
    head_end_ = text.size() <= max_graphemes ? text.size() : head_length(text);
    tail_start_ = head_end_ == text.size() ? head_end_ : tail_start(text, head_end_);
    cut_ = tail_start_ > head_end_;
    if (!cut_) head_end_ = tail_start_ = text.size();
    append_valid(text.substr(0, head_end_), text_, head_index_, breaks);
    if (!cut_) return;
    text_.append("\u2026");
    tail_at_ = text_.size();
    append_valid(text.substr(tail_start_), text_, tail_index_, breaks);
}

std::size_t ShownText::index_of(std::size_t offset) const {
    if (offset >= size_) return text_.size();
    if (offset <= head_end_) return head_index_.empty() ? offset : head_index_[offset];
    if (offset < tail_start_) return head_index_.empty() ? head_end_ : head_index_[head_end_];
    const std::size_t in_tail = offset - tail_start_;
    return tail_at_ + (tail_index_.empty() ? in_tail : tail_index_[in_tail]);
}

LayoutPtr TextRenderer::create_layout(cairo_t* context, std::string_view text,
                                      const TextStyle& style) {
    return create_layout(context, ShownText(text), style);
}

LayoutPtr TextRenderer::create_layout(cairo_t* context, const ShownText& text,
                                      const TextStyle& style) {
    LayoutPtr layout(pango_cairo_create_layout(context));
    FontDescriptionPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(), style.font_family.c_str());
    pango_font_description_set_size(font.get(), font_size_units(style.size));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.text().data(), static_cast<int>(text.text().size()));
    pango_layout_set_alignment(layout.get(), style.alignment);
    if (style.max_width) {
        pango_layout_set_width(layout.get(), width_units(*style.max_width));
        if (style.ellipsize == Ellipsize::middle) {
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_MIDDLE);
        } else if (style.ellipsize == Ellipsize::end) {
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        }
        if (style.wrap) pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    }
    return layout;
}

void TextRenderer::color_spans(PangoLayout* layout, std::string_view text,
                               std::span<const TextSpan> spans, const vorntk_core::Color& color) {
    color_spans(layout, ShownText(text), spans, color);
}

void TextRenderer::color_spans(PangoLayout* layout, const ShownText& text,
                               std::span<const TextSpan> spans, const vorntk_core::Color& color) {
    const auto at = [&](std::size_t offset) { return static_cast<guint>(text.index_of(offset)); };
    std::unique_ptr<PangoAttrList, AttrListDeleter> list(pango_attr_list_new());
    for (const TextSpan& span : spans) {
        if (span.start >= span.end || at(span.start) >= at(span.end)) continue;
        PangoAttribute* fg =
            pango_attr_foreground_new(channel16(color.r), channel16(color.g), channel16(color.b));
        fg->start_index = at(span.start);
        fg->end_index = at(span.end);
        pango_attr_list_insert(list.get(), fg);
        if (color.a < 1.0) {
            PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel16(color.a));
            alpha->start_index = at(span.start);
            alpha->end_index = at(span.end);
            pango_attr_list_insert(list.get(), alpha);
        }
    }
    pango_layout_set_attributes(layout, list.get());
}

std::optional<std::string> TextRenderer::substitute_family(cairo_t* context,
                                                           const TextStyle& style) {
    const std::vector<std::string> asked = family_list(style.font_family);
    if (asked.empty() || std::any_of(asked.begin(), asked.end(), generic_family)) {
        return std::nullopt;
    }
    // The context a layout on `context` gets, so the font comes from the cache the first text
    // in this style fills (or fills it for that text).
    const std::unique_ptr<PangoContext, GObjectDeleter> pango(pango_cairo_create_context(context));
    FontDescriptionPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(), style.font_family.c_str());
    pango_font_description_set_size(font.get(), font_size_units(style.size));
    const std::unique_ptr<PangoFont, GObjectDeleter> loaded(
        pango_context_load_font(pango.get(), font.get()));
    if (!loaded || !PANGO_IS_FC_FONT(loaded.get())) return std::nullopt;
    // A font has a family name or several ("DejaVu Sans" and "DejaVu Sans Condensed"); any of
    // them is the one asked for.
    const FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(loaded.get()));
    std::optional<std::string> first;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (!first) first = std::string(reinterpret_cast<const char*>(family));
        const std::string_view found(reinterpret_cast<const char*>(family));
        for (const std::string& name : asked) {
            if (same_family(found, name)) return std::nullopt;
        }
    }
    return first;
}

void TextRenderer::prepare_fonts() {
    // The map is the thread's default one, the same that layouts on cairo contexts use.
    pango_cairo_font_map_get_default();
}

}  // namespace vorntk_render
