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

// The measuring tests need this to be wider than 280 pixels on one line even at 11.9 points.
// EllipsizedTextStaysWithinItsLimit asserts that first, so shortening the text fails there.
const std::string long_text =
    "a description far too long to fit in two hundred and eighty pixels at any usual size";

// Opens a context on a tiny surface, since layouts need a context to be created from but nothing
// is drawn here. A failed ASSERT in SetUp keeps googletest from running the test body, so the
// tests use the context unchecked.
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
    // Members are destroyed in reverse order, so the context declared below goes before the
    // surface it draws on.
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
    EXPECT_EQ(style.ellipsize, Ellipsize::none);
    EXPECT_FALSE(style.wrap);
    EXPECT_EQ(style.alignment, PANGO_ALIGN_LEFT);

    // with_font_family returns a changed copy. The original is checked again below, and the call
    // on a temporary shows that it can be chained onto a fresh style.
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
    // Pango stores sizes as integers in units of 1/PANGO_SCALE point: 11.5 × 1024 = 11776, so the
    // half point survives.
    EXPECT_EQ(pango_font_description_get_size(font), static_cast<int>(11.5 * PANGO_SCALE));
    // -1 is pango's value for no width limit, which is what a style without max_width must leave.
    EXPECT_EQ(pango_layout_get_width(l.get()), -1);
}

using SubstituteFamily = LayoutFixture;

// The test machine has DejaVu (the build's own dependencies bring it); which font stands in for
// a missing family is the machine's choice, so the test asks for it first.
TEST_F(SubstituteFamily, OnlyAFamilyNoInstalledFontHasGetsOne) {
    // The result is an optional: empty when the requested family can be used as it is, otherwise
    // the name of the family that takes its place.
    const auto substitute = [&](const std::string& family) {
        TextStyle style;
        style.font_family = family;
        return TextRenderer::substitute_family(context.get(), style);
    };
    // Everything below compares against this answer, so the test stops here if the missing family
    // gets no substitute.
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
    // A list in which no family exists falls back to the same font as a single missing name, so
    // the number of names tried does not affect the choice.
    EXPECT_EQ(substitute("No Such Family 7q, Nor This One"), stand_in);
}

// A style's size in points and the integer size, in pango units, expected in the layout's font
// description.
struct SizeCase {
    double points;
    int units;
};

TEST_F(CreateLayout, FontSizeSaturates) {
    // Converting an out-of-range or NaN double to int is undefined in C++, so the limits must be
    // applied before the cast. 1e12 × 1024 is far above the int maximum and ends at that maximum,
    // while NaN and negative sizes end at 0.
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

// The first three fields go into the style; the last three are what pango's getters must then
// report.
struct LimitCase {
    std::optional<std::int32_t> max_width;
    Ellipsize ellipsize;
    bool wrap;
    int width;
    PangoEllipsizeMode ellipsize_mode;
    PangoWrapMode wrap_mode;
};

TEST_F(CreateLayout, EllipsisAndWrapNeedAWidthLimit) {
    // Without a limit the width stays -1 and the ellipsize mode stays NONE, even where the style
    // asks for an ellipsis. With one, pixels become pango units: 280 × 1024 = 286720. The largest
    // int32 would overflow when scaled, so it saturates. The wrap mode is by word in each row,
    // whatever the flag says.
    const std::vector<LimitCase> cases = {
        {std::nullopt, Ellipsize::none, false, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {std::nullopt, Ellipsize::end, true, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {std::nullopt, Ellipsize::middle, false, -1, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {280, Ellipsize::none, false, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {280, Ellipsize::end, false, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_END, PANGO_WRAP_WORD},
        {280, Ellipsize::middle, false, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_MIDDLE,
         PANGO_WRAP_WORD},
        {280, Ellipsize::none, true, 280 * PANGO_SCALE, PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
        {std::numeric_limits<std::int32_t>::max(), Ellipsize::none, false,
         std::numeric_limits<int>::max(), PANGO_ELLIPSIZE_NONE, PANGO_WRAP_WORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.max_width.value_or(-1) << " " << static_cast<int>(c.ellipsize)
                     << c.wrap);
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
    // The zero byte is appended as a char because a C string would end at it. The text is four
    // bytes: a, 0xff, 0, b.
    const std::string text = std::string("a\xff") + '\0' + "b";
    const LayoutPtr l = layout(text, TextStyle{});
    // Both the 0xff and the zero byte become U+FFFD, three bytes each, so the four bytes grow to
    // eight. The literal is split before the b because b is a hex digit and would be read as part
    // of the \xbd escape.
    EXPECT_STREQ(pango_layout_get_text(l.get()),
                 "a\xef\xbf\xbd\xef\xbf\xbd"
                 "b");
}

// Spans are half-open byte ranges in the text as given, while the expected ranges count bytes of
// the text the layout holds. The two differ once invalid bytes have been replaced.
struct SpanCase {
    std::string text;
    std::vector<TextSpan> spans;
    std::vector<std::pair<guint, guint>> expected;  // in the layout's (valid) text
};

// The foreground colour attributes of a layout: where they lie, checking their colour.
std::vector<std::pair<guint, guint>> coloured(PangoLayout* layout, const vorntk_core::Color& c) {
    std::vector<std::pair<guint, guint>> out;
    // The layout keeps ownership of this list, so it is not released here; null means that no
    // attributes were set.
    PangoAttrList* list = pango_layout_get_attributes(layout);
    if (list == nullptr) return out;
    // Unlike the list above, this returns copies of the attributes that belong to the caller,
    // hence the g_slist_free_full at the end.
    GSList* attributes = pango_attr_list_get_attributes(list);
    for (GSList* it = attributes; it != nullptr; it = it->next) {
        const auto* attribute = static_cast<PangoAttribute*>(it->data);
        if (attribute->klass->type != PANGO_ATTR_FOREGROUND) continue;
        const PangoColor& colour = reinterpret_cast<const PangoAttrColor*>(attribute)->color;
        // Pango colours have 16 bits per channel. Adding 0.5 before the cast rounds to the nearest
        // value, so 0.5 gives 32768 and not 32767.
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
    // In the second row the empty span list must clear the colour set just before it. In the last
    // row the span ends at 9 although the text has four bytes: it is clamped to the end, 4, which
    // is 8 in the layout.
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
        // The original text is passed along with the layout because the spans are offsets into it
        // and have to be translated into the layout's own text.
        TextRenderer::color_spans(l.get(), c.text, c.spans, accent);
        EXPECT_EQ(coloured(l.get(), accent), c.expected);
    }
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

// A text of `size` bytes cycling through the alphabet, so a part cut from it shows where.
std::string letters(std::size_t size) {
    // Each letter is one byte and one cluster, so offsets, bytes and graphemes all agree for these
    // texts.
    std::string out(size, 'a');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
    return out;
}

// One input and the exact text expected from ShownText; the name only labels a failure.
struct ShownCase {
    std::string name;
    std::string text;
    std::string shown;  // what a layout is given
};

TEST(ShownTextTable, KeepsWholeGraphemesAtBothEndsOfALongText) {
    // The bound applies to each end separately: a text is cut only when it is longer than the head
    // and the tail together, so 2 × n letters stay whole.
    constexpr std::size_t n = ShownText::max_graphemes;
    const std::string ellipsis = "\u2026";
    const std::string accented = "e\u0301";              // one cluster of two characters
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster
    const std::string big = letters(1 << 20);
    // After the one-byte letter each mark takes two bytes, so character boundaries lie at odd
    // offsets. That is why the expected head stops one byte short of max_bytes, while the tail,
    // counted back from the end in whole marks, takes exactly max_bytes.
    const std::string marks = "a" + repeat("\u0301", 20000);  // one cluster of 40001 bytes
    const std::vector<ShownCase> cases = {
        {"short", "h\u00e9llo", "h\u00e9llo"},
        {"empty", "", ""},
        // Nothing is left out of a text that two parts would cover anyway.
        {"twice the bound", letters(2 * n), letters(2 * n)},
        {"ascii", big, big.substr(0, n) + ellipsis + big.substr(big.size() - n)},
        // Counted in clusters, not characters: the accent stays with its letter.
        {"combining", repeat(accented, 3 * n),
         repeat(accented, n) + ellipsis + repeat(accented, n)},
        // Clusters of 18 bytes: the byte bound comes first, and no cluster is split.
        {"emoji", repeat(family, 3 * n),
         repeat(family, ShownText::max_bytes / family.size()) + ellipsis +
             repeat(family, ShownText::max_bytes / family.size())},
        // One cluster longer than the bound is cut inside, between characters.
        {"one huge cluster", marks,
         marks.substr(0, ShownText::max_bytes - 1) + ellipsis +
             marks.substr(marks.size() - ShownText::max_bytes)},
        {"invalid bytes", std::string(3 * n, '\xff'),
         repeat("\uFFFD", n) + ellipsis + repeat("\uFFFD", n)},
        {"a carriage return and line feed is one", repeat("\r\n", 3 * n),
         repeat("\r\n", n) + ellipsis + repeat("\r\n", n)},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownText shown(c.text);
        // The sizes are compared as numbers and the texts only as a bool, so a mismatch does not
        // print strings that can be many thousands of bytes long.
        EXPECT_EQ(shown.text().size(), c.shown.size());
        EXPECT_TRUE(shown.text() == c.shown);
        // None of the inputs contains an ellipsis of its own, so finding one in the expected text
        // means that something was left out.
        EXPECT_EQ(shown.cut(), c.shown.find(ellipsis) != std::string::npos);
    }
}

TEST(ShownTextTable, MapsOffsetsOfTheTextIntoWhatIsShown) {
    constexpr std::size_t n = ShownText::max_graphemes;
    const std::string big = letters(1 << 20);
    const ShownText shown(big);
    ASSERT_TRUE(shown.cut());
    // The shown text is n letters, the three-byte ellipsis and n more letters. Offsets in the head
    // map to themselves.
    EXPECT_EQ(shown.index_of(0), 0u);
    EXPECT_EQ(shown.index_of(n - 1), n - 1);
    // Everything left out lies at the ellipsis.
    EXPECT_EQ(shown.index_of(n), n);
    EXPECT_EQ(shown.index_of(big.size() / 2), n);
    // The first byte of the tail comes right after the ellipsis, at n + 3, and the rest of the
    // tail follows one to one.
    EXPECT_EQ(shown.index_of(big.size() - n), n + 3);
    EXPECT_EQ(shown.index_of(big.size() - 1), n + 3 + n - 1);
    EXPECT_EQ(shown.index_of(big.size()), shown.text().size());
    // An offset past the end is clamped to the end of the shown text, so a span that is too long
    // cannot point outside the layout.
    EXPECT_EQ(shown.index_of(big.size() + 7), shown.text().size());

    // Invalid bytes became three bytes each, at both ends.
    const ShownText invalid(std::string(3 * n, '\xff'));
    EXPECT_EQ(invalid.index_of(1), 3u);
    // The head takes 3 × n bytes and the ellipsis 3. The last input byte then has n - 1 replaced
    // bytes before it in the tail, each three bytes wide.
    EXPECT_EQ(invalid.index_of(3 * n - 1), 3 * n + 3 + 3 * (n - 1));
}

// The indexes list has one entry more than the text has bytes, because the end of a span may be
// the end of the text.
struct BreakCase {
    std::string name;
    std::string text;
    std::string marked;                // what a layout is given with Breaks::marked
    std::vector<std::size_t> indexes;  // index_of for each byte of the text and its end
};

// Every kind of line break becomes one mark and the text one line; spans of the original still
// land on their characters.
TEST_F(CreateLayout, MarkedBreaksKeepATextOnOneLine) {
    const std::string mark(ShownText::break_mark);
    // The mark is three bytes long, so in "a\nb" the b moves from 2 to 4. Each byte of a longer
    // break maps to the start of its mark: both bytes of \r\n give 1, and the three of U+2028 give
    // 0.
    const std::vector<BreakCase> cases = {
        {"line feed", "a\nb", "a" + mark + "b", {0, 1, 4, 5}},
        {"carriage return and line feed as one", "a\r\nb", "a" + mark + "b", {0, 1, 1, 4, 5}},
        {"carriage return", "a\rb", "a" + mark + "b", {0, 1, 4, 5}},
        {"vertical tab and form feed", "\v\f", mark + mark, {0, 3, 6}},
        {"next line", "a\u0085", "a" + mark, {0, 1, 1, 4}},
        {"line separator", "\u2028b", mark + "b", {0, 0, 0, 3, 4}},
        {"paragraph separator", "a\u2029", "a" + mark, {0, 1, 1, 1, 4}},
        {"invalid byte beside a break", "\xff\n", "\uFFFD" + mark, {0, 3, 6}},
        {"two lines in a row", "\n\n", mark + mark, {0, 3, 6}},
        {"no break", "plain", "plain", {0, 1, 2, 3, 4, 5}},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownText shown(c.text, Breaks::marked);
        EXPECT_EQ(shown.text(), c.marked);
        std::vector<std::size_t> indexes;
        for (std::size_t i = 0; i <= c.text.size(); ++i) indexes.push_back(shown.index_of(i));
        EXPECT_EQ(indexes, c.indexes);
        TextStyle style;
        style.max_width = 200;
        // Pango ellipsizes each paragraph on its own, so a break left in the text would still
        // produce a second line and fail the count below.
        style.ellipsize = Ellipsize::end;
        const LayoutPtr l = TextRenderer::create_layout(context.get(), shown, style);
        EXPECT_EQ(pango_layout_get_line_count(l.get()), 1);
    }
    // By default a break starts a new line.
    const LayoutPtr kept = layout("a\nb", TextStyle{});
    EXPECT_EQ(pango_layout_get_line_count(kept.get()), 2);
    // A long text cut in the middle keeps its marks at both ends.
    const std::string line = repeat("ab\n", 3 * ShownText::max_graphemes);
    // Each repeat is three clusters, 9 × max_graphemes in all, which is well past what the two
    // ends can hold, so the middle is dropped.
    const ShownText cut(line, Breaks::marked);
    ASSERT_TRUE(cut.cut());
    EXPECT_EQ(cut.text().find('\n'), std::string::npos);
    EXPECT_TRUE(cut.text().starts_with("ab" + mark + "ab"));
    EXPECT_TRUE(cut.text().ends_with("ab" + mark));
    // The last byte of the input is a line feed, so it maps to where the final mark starts and not
    // to the mark's last byte.
    EXPECT_EQ(cut.index_of(line.size() - 1), cut.text().size() - mark.size());
}

TEST_F(CreateLayout, ALongTextIsLaidOutAsItsShownPartsAndColouredThere) {
    const std::string big = letters(1 << 22);
    TextStyle style;
    style.max_width = 280;
    style.ellipsize = Ellipsize::middle;
    // The whole 4 MiB string is passed in; create_layout shortens it the way ShownText does, which
    // the text comparison below confirms.
    const LayoutPtr l = layout(big, style);
    const ShownText shown(big);
    EXPECT_EQ(std::string(pango_layout_get_text(l.get())), shown.text());
    // Two cuts are at work: ShownText has already dropped the middle of the text, and pango then
    // ellipsizes what remains to fit 280 pixels.
    EXPECT_TRUE(pango_layout_is_ellipsized(l.get()));
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(l.get(), &width, &height);
    EXPECT_LE(width, 280);
    EXPECT_EQ(pango_layout_get_line_count(l.get()), 1);

    const vorntk_core::Color accent = vorntk_core::Theme::dark().match_text;
    const std::size_t last = big.size() - 1;
    // One span lies in the head, one in the part left out and one on the final byte. Both ends of
    // the middle span map to the ellipsis, so it is empty and gets no attribute. The last byte is
    // at 2n + 2, the final position of a shown text of 2n + 3 bytes.
    TextRenderer::color_spans(l.get(), big,
                              std::vector<TextSpan>{{1, 2}, {5000, 6000}, {last, last + 1}},
                              accent);
    const auto n = static_cast<guint>(ShownText::max_graphemes);
    EXPECT_EQ(coloured(l.get(), accent),
              (std::vector<std::pair<guint, guint>>{{1, 2}, {2 * n + 2, 2 * n + 3}}));
}

// Where the right edge of a one-line layout falls in its text.
int index_at_right_edge(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_size(layout, &width, &height);
    int index = 0;
    int trailing = 0;
    // Size and position are both in pango units, so subtracting PANGO_SCALE steps one pixel inside
    // the right edge and lands on the last visible glyph. Half the height keeps the point within
    // the line.
    pango_layout_xy_to_index(layout, width - PANGO_SCALE, height / 2, &index, &trailing);
    return index;
}

TEST_F(CreateLayout, AMiddleEllipsisKeepsTheEndAndAnEndEllipsisTheStart) {
    // The path is 23 + 40 × 7 + 9 = 312 bytes, and the closing file name is its last 9, starting
    // at 303.
    const std::string path = "/home/someone/projects/" + repeat("deeper/", 40) + "notes.txt";
    TextStyle style;
    style.max_width = 280;
    style.ellipsize = Ellipsize::middle;
    const LayoutPtr middle = layout(path, style);
    EXPECT_TRUE(pango_layout_is_ellipsized(middle.get()));
    // With the ellipsis in the middle the right edge shows the file name, at byte 303 or later.
    // With it at the end, the edge falls on an earlier byte.
    EXPECT_GE(index_at_right_edge(middle.get()), static_cast<int>(path.size() - 9));
    style.ellipsize = Ellipsize::end;
    const LayoutPtr end = layout(path, style);
    EXPECT_TRUE(pango_layout_is_ellipsized(end.get()));
    EXPECT_LT(index_at_right_edge(end.get()), static_cast<int>(path.size() - 9));
}

// Measures through a Renderer, which is the path callers take, where the layout tests above call
// TextRenderer directly.
struct MeasureFixture : ::testing::Test {
    void SetUp() override {
        auto created = Renderer::with_theme(600, 400, vorntk_core::Theme::dark());
        ASSERT_TRUE(created);
        renderer.emplace(std::move(*created));
    }
    TextSize measure(std::string_view text, const TextStyle& style) {
        auto size = renderer->measure_text(text, style);
        // ASSERT_TRUE needs a function returning void, so a failure is only recorded here and a
        // default size is returned to let the test go on.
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
    // If the full text already fitted, the checks on the limited one would pass without any
    // ellipsis, so the test stops here.
    ASSERT_GT(full.width, 280);

    TextStyle limited = unlimited;
    limited.max_width = 280;
    limited.ellipsize = Ellipsize::end;
    const TextSize cut = measure(long_text, limited);
    EXPECT_LE(cut.width, 280);
    // The lower bound catches a layout that cuts far more than the limit requires.
    EXPECT_GT(cut.width, 200);
    EXPECT_EQ(cut.height, full.height);  // still one line

    // measure_text reports only a size, so the layout is built again from the same style to ask
    // pango whether it cut the text and how many lines it has.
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
    // Neither wrap nor ellipsize is set: the limit by itself is enough to make the text flow onto
    // further lines.
    limited.max_width = 280;
    const TextSize wrapped = measure(long_text, limited);
    EXPECT_LE(wrapped.width, 280);
    EXPECT_GE(wrapped.height, 2 * one_line.height);
}

TEST_F(MeasureText, FlagsWithoutALimitChangeNothing) {
    TextStyle flags;
    flags.ellipsize = Ellipsize::middle;
    flags.wrap = true;
    // Both flags act only within a width limit, so the size must equal that of the default style
    // exactly.
    EXPECT_EQ(measure(long_text, flags), measure(long_text, TextStyle{}));
}

TEST_F(MeasureText, SizesGrowWithTextAndFont) {
    const TextSize empty = measure("", TextStyle{});
    EXPECT_EQ(empty.width, 0);
    // An empty text still has one line, whose height comes from the font, so callers can reserve
    // room before anything is typed.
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
