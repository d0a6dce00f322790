// Text styles and pango layout creation.
#include "vorntk_render/text.hpp"

#include <fontconfig/fontconfig.h>
#include <algorithm>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorntk_render {
namespace {

struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const {
        pango_font_description_free(description);
    }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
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

// pango wants valid UTF-8; invalid bytes (and embedded NULs) become U+FFFD.
void set_layout_text(PangoLayout* layout, std::string_view text) {
    const auto length = static_cast<gssize>(text.size());
    if (g_utf8_validate(text.data(), length, nullptr)) {
        pango_layout_set_text(layout, text.data(), static_cast<int>(length));
        return;
    }
    std::unique_ptr<gchar, GFreeDeleter> valid(g_utf8_make_valid(text.data(), length));
    pango_layout_set_text(layout, valid.get(), -1);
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

LayoutPtr TextRenderer::create_layout(cairo_t* context, std::string_view text,
                                      const TextStyle& style) {
    LayoutPtr layout(pango_cairo_create_layout(context));
    FontDescriptionPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(), style.font_family.c_str());
    pango_font_description_set_size(font.get(), font_size_units(style.size));
    pango_layout_set_font_description(layout.get(), font.get());
    set_layout_text(layout.get(), text);
    pango_layout_set_alignment(layout.get(), style.alignment);
    if (style.max_width) {
        pango_layout_set_width(layout.get(), width_units(*style.max_width));
        if (style.ellipsize) pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        if (style.wrap) pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    }
    return layout;
}

void TextRenderer::prepare_fonts() {
    // The map is the thread's default one, the same that layouts on cairo contexts use.
    pango_cairo_font_map_get_default();
}

}  // namespace vorntk_render
