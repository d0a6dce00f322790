// Text styles and layouts: what the style sets on the pango layout, and width limits.
#include "vorntk_render/text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vorntk_render/renderer.hpp"

namespace vorntk_render {
namespace {

const std::string long_text =
    "a description far too long to fit in two hundred and eighty pixels at any usual size";

struct LayoutFixture : ::testing::Test {
    void SetUp() override {
        auto created = Surface::create(10, 10);
        ASSERT_TRUE(created);
        surface.emplace(std::move(*created));
        auto opened = surface->context();
        ASSERT_TRUE(opened);
        context = std::move(*opened);
    }
    LayoutPtr layout(std::string_view text, const TextStyle& style) {
        return TextRenderer::create_layout(context.get(), text, style);
    }
    std::optional<Surface> surface;
    ContextPtr context;
};

using CreateLayout = LayoutFixture;

TEST(TextStyle, DefaultsAndFamilyReplacement) {
    const TextStyle style;
    EXPECT_EQ(style.font_family, "sans-serif");
    EXPECT_FALSE(style.max_width);
    EXPECT_EQ(style.size, 14.0);
    EXPECT_EQ(style.color, (vorntk_core::Color{1.0, 1.0, 1.0, 1.0}));
    EXPECT_FALSE(style.ellipsize);
    EXPECT_FALSE(style.wrap);
    EXPECT_EQ(style.alignment, PANGO_ALIGN_LEFT);

    const TextStyle mono = style.with_font_family("monospace");
    EXPECT_EQ(mono.font_family, "monospace");
    EXPECT_EQ(style.font_family, "sans-serif");
    EXPECT_EQ(TextStyle{}.with_font_family("serif").font_family, "serif");
}

TEST_F(CreateLayout, AppliesFontTextAndAlignment) {
    TextStyle style;
    style.font_family = "DejaVu Sans";
    style.size = 11.5;
    style.alignment = PANGO_ALIGN_RIGHT;
    const LayoutPtr l = layout("héllo wörld", style);
    EXPECT_STREQ(pango_layout_get_text(l.get()), "héllo wörld");
    EXPECT_EQ(pango_layout_get_alignment(l.get()), PANGO_ALIGN_RIGHT);
    const PangoFontDescription* font = pango_layout_get_font_description(l.get());
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(pango_font_description_get_family(font), "DejaVu Sans");
    EXPECT_EQ(pango_font_description_get_size(font), static_cast<int>(11.5 * PANGO_SCALE));
    EXPECT_EQ(pango_layout_get_width(l.get()), -1);
}

using SubstituteFamily = LayoutFixture;

// The test machine has DejaVu (the build's own dependencies bring it); which font stands in for
// a missing family is the machine's choice, so the test asks for it first.
TEST_F(SubstituteFamily, OnlyAFamilyNoInstalledFontHasGetsOne) {
    const auto substitute = [&](const std::string& family) {
        TextStyle style;
        style.font_family = family;
        return TextRenderer::substitute_family(context.get(), style);
    };
    const auto stand_in = substitute("No Such Family 7q");
    ASSERT_TRUE(stand_in);
    EXPECT_FALSE(stand_in->empty());
    EXPECT_NE(*stand_in, "No Such Family 7q");
    struct Case {
        std::string family;
        bool substituted;
    };
    const std::vector<Case> cases = {
        {"DejaVu Sans", false},
        {"dejavusans", false},  // fontconfig's comparison: case and blanks do not count
        {"DEJAVU  SANS", false},
        {"DejaVu Serif", false},
        {*stand_in, false},
        // Generic families stand for whatever the system prefers.
        {"sans-serif", false},
        {"Monospace", false},
        {"serif", false},
        {"sans", false},
        {"No Such Family 7q, sans-serif", false},
        // In a list, any installed family will do.
        {"No Such Family 7q, DejaVu Serif", false},
        {"No Such Family 7q, Nor This One", true},
        {"DejaVu", true},  // the start of a family's name is not the family
        {"No Such Family 7q", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substitute(c.family).has_value(), c.substituted) << c.family;
    }
    EXPECT_EQ(substitute("No Such Family 7q, Nor This One"), stand_in);
}

struct SizeCase {
    double points;
    int units;
};

TEST_F(CreateLayout, FontSizeSaturates) {
    const std::vector<SizeCase> cases = {
        {14.0, 14 * PANGO_SCALE},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e12, std::numeric_limits<int>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
        {-3.0, 0},  // pango refuses negative sizes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        TextStyle style;
        style.size = c.points;
        const LayoutPtr l = layout("x", style);
        EXPECT_EQ(pango_font_description_get_size(pango_layout_get_font_description(l.get())),
                  c.units);
    }
}

struct LimitCase {
    std::optional<std::int32_t> max_width;
    bool ellipsize;
    bool wrap;
    int width;
    PangoEllipsizeMode ellipsize_mode;
    PangoWrapMode wrap_mode;
};

TEST_F(CreateLayout, EllipsisAndWrapNeedAWidthLimit) {
    const std::vector<LimitCase> cases = {
        {std::nullopt, false, false, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {std::nullopt, true, true, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {280, false, false, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {280, true, false, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_END, PANGO_WRAP_WORD},
        {280, false, true, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {std::numeric_limits<std::int32_t>::max(), false, false, std::numeric_limits<int>::max(),
         PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.max_width.value_or(-1) << " " << c.ellipsize << c.wrap);
        TextStyle style;
        style.max_width = c.max_width;
        style.ellipsize = c.ellipsize;
        style.wrap = c.wrap;
        const LayoutPtr l = layout(long_text, style);
        EXPECT_EQ(pango_layout_get_width(l.get()), c.width);
        EXPECT_EQ(pango_layout_get_ellipsize(l.get()), c.ellipsize_mode);
        EXPECT_EQ(pango_layout_get_wrap(l.get()), c.wrap_mode);
    }
}

TEST_F(CreateLayout, InvalidUtf8ShowsAsReplacementCharacters) {
    const std::string text = std::string("a\xff") + '\0' + "b";
    const LayoutPtr l = layout(text, TextStyle{});
    EXPECT_STREQ(pango_layout_get_text(l.get()),
                 "a\xef\xbf\xbd\xef\xbf\xbd"
                 "b");
}

struct SpanCase {
    std::string text;
    std::vector<TextSpan> spans;
    std::vector<std::pair<guint, guint>> expected;  // in the layout's (valid) text
};

// The foreground colour attributes of a layout: where they lie, checking their colour.
std::vector<std::pair<guint, guint>> coloured(PangoLayout* layout, const vorntk_core::Color& c) {
    std::vector<std::pair<guint, guint>> out;
    PangoAttrList* list = pango_layout_get_attributes(layout);
    if (list == nullptr) return out;
    GSList* attributes = pango_attr_list_get_attributes(list);
    for (GSList* it = attributes; it != nullptr; it = it->next) {
        const auto* attribute = static_cast<PangoAttribute*>(it->data);
        if (attribute->klass->type != PANGO_ATTR_FOREGROUND) continue;
        const PangoColor& colour = reinterpret_cast<const PangoAttrColor*>(attribute)->color;
        EXPECT_EQ(colour.red, static_cast<guint16>(c.r * 65535 + 0.5));
        EXPECT_EQ(colour.green, static_cast<guint16>(c.g * 65535 + 0.5));
        EXPECT_EQ(colour.blue, static_cast<guint16>(c.b * 65535 + 0.5));
        out.emplace_back(attribute->start_index, attribute->end_index);
    }
    g_slist_free_full(attributes,
                      [](gpointer a) { pango_attribute_destroy(static_cast<PangoAttribute*>(a)); });
    return out;
}

TEST_F(CreateLayout, ColourSpansLandOnTheBytesOfTheGivenText) {
    const std::string invalid = std::string("a\xff") + '\0' + "b";
    const std::vector<SpanCase> cases = {
        {"Firefox", {{0, 1}, {4, 5}}, {{0, 1}, {4, 5}}},
        {"Firefox", {}, {}},
        {"Caf\u00e9", {{3, 5}}, {{3, 5}}},
        // Each invalid byte became three bytes of U+FFFD: "b" moved from 3 to 7.
        {invalid, {{3, 4}}, {{7, 8}}},
        {invalid, {{1, 2}, {3, 9}}, {{1, 4}, {7, 8}}},
    };
    const vorntk_core::Color accent = vorntk_core::Theme::dark().match_text;
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.text);
        const LayoutPtr l = layout(c.text, TextStyle{});
        // Given twice: the second call replaces the first.
        TextRenderer::color_spans(l.get(), c.text, std::vector<TextSpan>{{0, 1}}, accent);
        TextRenderer::color_spans(l.get(), c.text, c.spans, accent);
        EXPECT_EQ(coloured(l.get(), accent), c.expected);
    }
}

struct MeasureFixture : ::testing::Test {
    void SetUp() override {
        auto created = Renderer::with_theme(600, 400, vorntk_core::Theme::dark());
        ASSERT_TRUE(created);
        renderer.emplace(std::move(*created));
    }
    TextSize measure(std::string_view text, const TextStyle& style) {
        auto size = renderer->measure_text(text, style);
        EXPECT_TRUE(size);
        return size.value_or(TextSize{});
    }
    std::optional<Renderer> renderer;
};

using MeasureText = MeasureFixture;

TEST_F(MeasureText, EllipsizedTextStaysWithinItsLimit) {
    TextStyle unlimited;
    unlimited.size = 14.0 * 0.85;
    const TextSize full = measure(long_text, unlimited);
    ASSERT_GT(full.width, 280);

    TextStyle limited = unlimited;
    limited.max_width = 280;
    limited.ellipsize = true;
    const TextSize cut = measure(long_text, limited);
    EXPECT_LE(cut.width, 280);
    EXPECT_GT(cut.width, 200);
    EXPECT_EQ(cut.height, full.height);  // still one line

    auto context = renderer->context();
    ASSERT_TRUE(context);
    const LayoutPtr l = TextRenderer::create_layout(context->get(), long_text, limited);
    EXPECT_TRUE(pango_layout_is_ellipsized(l.get()));
    EXPECT_EQ(pango_layout_get_line_count(l.get()), 1);
}

TEST_F(MeasureText, WidthLimitAloneWrapsOntoMoreLines) {
    TextStyle unlimited;
    const TextSize one_line = measure(long_text, unlimited);
    TextStyle limited;
    limited.max_width = 280;
    const TextSize wrapped = measure(long_text, limited);
    EXPECT_LE(wrapped.width, 280);
    EXPECT_GE(wrapped.height, 2 * one_line.height);
}

TEST_F(MeasureText, FlagsWithoutALimitChangeNothing) {
    TextStyle flags;
    flags.ellipsize = true;
    flags.wrap = true;
    EXPECT_EQ(measure(long_text, flags), measure(long_text, TextStyle{}));
}

TEST_F(MeasureText, SizesGrowWithTextAndFont) {
    const TextSize empty = measure("", TextStyle{});
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.height, 0);
    const TextSize short_text = measure("Search:", TextStyle{});
    EXPECT_GT(short_text.width, 0);
    EXPECT_GT(measure("Search: more", TextStyle{}).width, short_text.width);
    TextStyle bigger;
    bigger.size = 28.0;
    EXPECT_GT(measure("Search:", bigger).height, short_text.height);
}

}  // namespace
}  // namespace vorntk_render
