// Character classes, folding tables and text views.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzzy/chars.hpp"
#include "fuzzy/tables.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {
namespace {

// Pins the character layer to expected values written out by hand. The raw tables are checked for
// size and shape, the folding and classification functions for chosen scalars and range edges, and
// the Utf32Str views for their form, contents and whitespace counts. One randomised test compares
// the quick grapheme path with ICU's segmenter. This constant list is the only data the tests
// share, so they can run in any order.
const std::vector<std::uint8_t> DELIMITERS = {'/', ',', ':', ';', '|'};

TEST(CaseFoldingTable, HasUnicode15SimpleFoldingSortedBySource) {
    const auto& t = tables::CASE_FOLDING;
    ASSERT_EQ(t.size(), 1454u);
    for (std::size_t i = 1; i < t.size(); ++i) {
        // Strictly less, so a source listed twice fails as well as one out of order.
        ASSERT_LT(t[i - 1].source, t[i].source) << i;
    }
    for (const auto& pair : t) ASSERT_NE(pair.source, pair.target);
}

TEST(CaseFold, Examples) {
    struct Case {
        char32_t in, out;
    };
    // Simple folding maps one scalar to one scalar: capital sharp s (U+1E9E) becomes ß rather than
    // two letters, and the micro sign (U+00B5) becomes Greek mu (U+03BC). U+0130 has no simple
    // folding and stays.
    const std::vector<Case> cases = {
        {U'A', U'a'},
        {U'z', U'z'},
        {U'1', U'1'},
        {0x1E9E, 0x00DF},
        {0x1F88, 0x1F80},
        {0x00C9, 0x00E9},
        {0x0100, 0x0101},
        {0x00E9, 0x00E9},
        {0x4E2D, 0x4E2D},
        {0x00B5, 0x03BC},
        {0x0130, 0x0130 /* status T/F only */},
    };
    for (const auto& c : cases) {
        // The cast is needed because C++20 deletes stream output of char32_t; hex makes the
        // failure read like a code point.
        EXPECT_EQ(case_fold(c.in), c.out) << std::hex << static_cast<std::uint32_t>(c.in);
    }
    // Smart case in the query parser depends on this difference: a folding source in the needle
    // makes the atom case-sensitive.
    EXPECT_TRUE(is_case_fold_source(U'A'));
    EXPECT_FALSE(is_case_fold_source(U'a'));
}

// A row with equal fields states that the scalar must pass through unchanged.
struct AccentRow {
    char32_t in;
    char32_t out;
};

TEST(AccentFold, Latin1Rows) {
    const std::u32string from = U"ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖØÙÚÛÜÝßàáâãäåçèéêëìíîïñòóôõöøùúûüýÿÆÐ×Þæð÷þ";
    const std::u32string to = U"AAAAAACEEEEIIIINOOOOOOUUUUYsaaaaaaceeeeiiiinoooooouuuuyyÆÐ×Þæð÷þ";
    // Both strings are read with the same index, so a difference in length has to stop the test
    // before the loop. The letters from Æ to the end of the string are expected to map to
    // themselves.
    ASSERT_EQ(from.size(), to.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        EXPECT_EQ(accent_fold(from[i]), to[i]) << i;
    }
}

TEST(AccentFold, OtherSpelledOutRows) {
    const std::vector<AccentRow> rows = {
        // Latin Extended-A/B: small letters lose diacritics, capitals stay except İ and Ÿ.
        {U'ā', U'a'},
        {U'ă', U'a'},
        {U'ą', U'a'},
        {U'ł', U'l'},
        {U'ǎ', U'a'},
        {U'ȁ', U'a'},
        {U'Ā', U'Ā'},
        {U'İ', U'I'},
        {U'Ÿ', U'Y'},
        {U'ı', U'i'},
        {U'ſ', U's'},
        // IPA letters.
        {U'ɐ', U'a'},
        {U'ʀ', U'R'},
        {U'ɪ', U'I'},
        // Combining small letters U+0363..U+036F.
        {0x0363, U'a'},
        {0x0364, U'e'},
        {0x0365, U'i'},
        {0x0366, U'o'},
        {0x0367, U'u'},
        {0x0368, U'c'},
        {0x0369, U'd'},
        {0x036A, U'h'},
        {0x036B, U'm'},
        {0x036C, U'r'},
        {0x036D, U't'},
        {0x036E, U'v'},
        {0x036F, U'x'},
        // A combining mark that is not a letter stays.
        {0x0301, 0x0301},
        // TABLE2: small capitals, subscripts, Latin Extended Additional with one diacritic.
        {U'ᴀ', U'A'},
        {0x1D62, U'i'},
        {U'ḁ', U'a'},
        {U'ḃ', U'b'},
        {U'ạ', U'a'},
        {U'ủ', U'u'},
        // TABLE3: the listed superscript and subscript letters and the reversed c.
        {U'ⁱ', U'i'},
        {U'ₕ', U'h'},
        {U'ₖ', U'k'},
        {U'ₗ', U'l'},
        {U'ₘ', U'm'},
        {U'ₚ', U'p'},
        {U'ₛ', U's'},
        {U'ₜ', U't'},
        {U'ↄ', U'c'},
        {0x2080, 0x2080},
        // Outside the three ranges nothing changes.
        {U'a', U'a'},
        {0x00BF, 0x00BF},
        {0x0370, 0x0370},
        {0x1CFF, 0x1CFF},
        {0x1EF2, 0x1EF2},
        {0x2070, 0x2070},
        {0x2185, 0x2185},
        {0x4E2D, 0x4E2D},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(accent_fold(r.in), r.out) << std::hex << static_cast<std::uint32_t>(r.in);
    }
}

// An entry at index i stands for the scalar start + i, so a slot left at zero or shifted by one
// would fail unless it happened to hold a Latin letter.
TEST(AccentTables, EveryEntryIsItselfOrALatinLetter) {
    auto check = [](const auto& table, char32_t start) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const char32_t v = table[i];
            const bool latin = (v >= U'a' && v <= U'z') || (v >= U'A' && v <= U'Z');
            EXPECT_TRUE(v == start + i || latin) << std::hex << start + i;
        }
    };
    // The sizes agree with the edge rows of the previous test: 688 scalars lie between U+00BF and
    // U+0370, 498 between U+1CFF and U+1EF2, and 276 between U+2070 and U+2185.
    EXPECT_EQ(tables::TABLE1.size(), 688u);
    EXPECT_EQ(tables::TABLE2.size(), 498u);
    EXPECT_EQ(tables::TABLE3.size(), 276u);
    check(tables::TABLE1, tables::TABLE1_START);
    check(tables::TABLE2, tables::TABLE2_START);
    check(tables::TABLE3, tables::TABLE3_START);
}

TEST(CharClass, Bytes) {
    struct Case {
        std::uint8_t byte;
        CharClass cls;
    };
    // Byte 11, the vertical tab, is Other although its neighbours 9, 10, 12 and 13 are Whitespace.
    const std::vector<Case> cases = {
        {'a', CharClass::Lower},     {'z', CharClass::Lower},     {'A', CharClass::Upper},
        {'Z', CharClass::Upper},     {'0', CharClass::Digit},     {'9', CharClass::Digit},
        {9, CharClass::Whitespace},  {10, CharClass::Whitespace}, {12, CharClass::Whitespace},
        {13, CharClass::Whitespace}, {32, CharClass::Whitespace}, {11, CharClass::Other},
        {'_', CharClass::Other},     {'-', CharClass::Other},     {'.', CharClass::Other},
        {'/', CharClass::Delimiter}, {',', CharClass::Delimiter}, {':', CharClass::Delimiter},
        {';', CharClass::Delimiter}, {'|', CharClass::Delimiter}, {0x80, CharClass::Other},
        {0xFF, CharClass::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(char_class_ascii(c.byte, DELIMITERS), c.cls) << int{c.byte};
        // Runs the scalar function over the same rows to keep both in step. Bytes from 128 up are
        // not characters by themselves, so U+00BF is passed for them and Other expected.
        EXPECT_EQ(char_class(c.byte < 128 ? char32_t{c.byte} : U'\u00BF', DELIMITERS),
                  c.byte < 128 ? c.cls : CharClass::Other);
    }
    // The Delimiter class comes only from the list passed in; with an empty list the slash is
    // Other.
    EXPECT_EQ(char_class_ascii('/', {}), CharClass::Other);
}

TEST(CharClass, Scalars) {
    struct Case {
        char32_t c;
        CharClass cls;
    };
    // Digit reaches beyond decimal digits to ½ (U+00BD), and Letter is for letters without case
    // such as U+4E2D.
    const std::vector<Case> cases = {
        {0x00C9, CharClass::Upper},
        {0x00E9, CharClass::Lower},
        {0x00AA, CharClass::Lower},
        {0x4E2D, CharClass::Letter},
        {0x00BD, CharClass::Digit},
        {0x00A0, CharClass::Whitespace},
        {0x3000, CharClass::Whitespace},
        {0x0660, CharClass::Digit},
        // A roman numeral that case-folds is Upper before it is numeric; U+16EE is plain Nl.
        {0x2167, CharClass::Upper},
        {0x2177, CharClass::Lower},
        {0x16EE, CharClass::Digit},
        {0x00BF, CharClass::Other},
        {0x1F600, CharClass::Other},
        {0x0301, CharClass::Other},
        {11, CharClass::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(char_class(c.c, DELIMITERS), c.cls)
            << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

TEST(WhiteSpace, Sets) {
    for (const char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    EXPECT_FALSE(is_white_space(U'a'));
    // The zero width space is not white space in Unicode, despite its name.
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_TRUE(is_byte_whitespace(9));
    // The byte set leaves out the vertical tab that the scalar set above accepts, so the two
    // functions are not interchangeable.
    EXPECT_FALSE(is_byte_whitespace(11));
}

TEST(HaystackFolding, FoldsAccentThenCase) {
    EXPECT_EQ(fold_scalar(0x00C9, true, true), U'e');
    EXPECT_EQ(fold_scalar(0x00C9, true, false), U'E');
    EXPECT_EQ(fold_scalar(0x00C9, false, true), 0x00E9);
    // Shows the order of the steps. The accent table leaves capital Ā alone, then case folding
    // gives ā; the other order would go on to strip the accent and give a.
    EXPECT_EQ(fold_scalar(0x0100, true, true), 0x0101);
    EXPECT_EQ(fold_scalar(U'A', true, false), U'A');
    EXPECT_EQ(fold_scalar(U'A', false, true), U'a');
}

TEST(Utf32Str, Views) {
    struct Case {
        std::string text;
        bool bytes;
        std::u32string positions;
    };
    // In byte rows `positions` lists the bytes of the text, in scalar rows the first scalar of
    // each cluster. The form depends on the reduced text: e with a combining acute reduces to a
    // plain e, which is ASCII, so the view covers all three original bytes.
    const std::vector<Case> cases = {
        {"", true, U""},
        {"Firefox", true, U"Firefox"},
        {"Caf\u00e9", false, U"Caf\u00e9"},
        // Combining mark on an ASCII letter: byte form over all bytes, the mark's two bytes too.
        {"e\u0301", true, U"e\xCC\x81"},
        // A flag is one cluster: its first regional indicator.
        {"\U0001F1E9\U0001F1EA", false, U"\U0001F1E9"},
        {"a\U0001F1E9\U0001F1EAb", false, U"a\U0001F1E9b"},
        // Carriage return and line feed are one cluster.
        {"\u00e9\r\nx", false, U"\u00e9\rx"},
        // Marks after a non-ASCII letter are dropped.
        {"\u00e9\u0301\u0302z", false, U"\u00e9z"},
        {"\xE4\xB8\xAD\xE6\x96\x87", false, U"\u4e2d\u6587"},
    };
    for (const auto& c : cases) {
        std::vector<char32_t> buffer;
        const Utf32Str v = Utf32Str::new_(c.text, buffer);
        EXPECT_EQ(v.is_bytes(), c.bytes) << c.text;
        // Stops here on a wrong size, since the loop below indexes the expected string with the
        // view's length.
        ASSERT_EQ(v.size(), c.positions.size()) << c.text;
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v.get(i), c.positions[i]) << c.text;
        if (c.bytes) {
            // The byte form points into the caller's text instead of copying it, so the text must
            // outlive the view.
            EXPECT_EQ(static_cast<const void*>(v.bytes().data()),
                      static_cast<const void*>(c.text.data()));
        }
    }
}

TEST(Utf32Str, AsciiLeavesBufferUntouched) {
    std::vector<char32_t> buffer = {U'x', U'y'};
    const Utf32Str v = Utf32Str::new_("plain", buffer);
    EXPECT_TRUE(v.is_bytes());
    // ASCII text returns before the buffer is cleared, so the old contents remain and must not be
    // taken for this view's scalars.
    EXPECT_EQ(buffer.size(), 2u);
    const Utf32Str w = Utf32Str::new_("\u00e9", buffer);
    EXPECT_FALSE(w.is_bytes());
    // The old x and y are gone: non-ASCII text clears the buffer before filling it.
    EXPECT_EQ(buffer, std::vector<char32_t>{0x00E9});
}

/// UTF-8 encoding of one scalar.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+0301 gives CC 81: 0x301 shifted right by 6 is 0x0C, and the low six bits are 1.
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // U+1F44D gives F0 9F 91 8D, each byte after the first carrying six bits.
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return s;
}

TEST(GraphemeClusters, ShortcutAgreesWithSegmenter) {
    // Scalars of every cluster-break kind that matters: letters, controls, CR and LF, combining
    // marks, ZWJ, pictographs, regional indicators, Hangul jamo and syllables, a spacing mark,
    // a prepended concatenation mark, plus ill-formed bytes.
    const std::vector<std::string> pieces = {
        "a",          "Z",          " ",           "\r",          "\n",           "\t",
        utf8(0xE9),   utf8(0x4E2D), utf8(0x00A0),  utf8(0x0301),  utf8(0x200D),   utf8(0x1F44D),
        utf8(0x2764), utf8(0xFE0F), utf8(0x1F1E9), utf8(0x1F1EA), utf8(0x1100),   utf8(0x1161),
        utf8(0x11A8), utf8(0xAC00), utf8(0xAC01),  utf8(0x0903),  utf8(0x0600),   utf8(0x0915),
        utf8(0x094D), "\xFF",       "\xC3",        "\xE2\x82",    "\xED\xA0\x80",
    };
    // The fixed seed produces the same texts on every run, so the iteration number in a failure
    // message is enough to find the text again.
    std::mt19937 rng(3);
    for (int iter = 0; iter < 20000; ++iter) {
        std::string text;
        const std::size_t len = 1 + rng() % 7;
        for (std::size_t i = 0; i < len; ++i) text += pieces[rng() % pieces.size()];
        std::vector<char32_t> fast;
        std::vector<char32_t> reference;
        append_cluster_starts(text, fast);
        detail::append_cluster_starts_segmenter(text, reference);
        // When the shortcut refuses a text, both sides use the segmenter, and equality then shows
        // that the refusal took back everything it had appended.
        ASSERT_EQ(fast, reference) << iter;
    }
}

TEST(Utf32Str, InvalidUtf8ReadsAsReplacementCharacter) {
    std::vector<char32_t> buffer;
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    const Utf32Str v = Utf32Str::new_(
        "a\xFF"
        "b",
        buffer);
    ASSERT_FALSE(v.is_bytes());
    ASSERT_EQ(v.size(), 3u);
    // The bad byte takes one position of its own between a and b, so later positions still line
    // up.
    EXPECT_EQ(v.get(1), 0xFFFDu);
}

TEST(IsAscii, EveryLengthAndPosition) {
    // Lengths around the 16- and 8-byte blocks, with one high byte at each position.
    for (std::size_t len = 0; len <= 40; ++len) {
        std::string text(len, 'a');
        EXPECT_TRUE(is_ascii(text)) << len;
        for (std::size_t pos = 0; pos < len; ++pos) {
            text[pos] = static_cast<char>(0x80);
            EXPECT_FALSE(is_ascii(text)) << len << " " << pos;
            // Restored so that the next check again has exactly one high byte, at a new position.
            text[pos] = 'a';
        }
    }
}

TEST(Utf32Str, WhitespaceCounts) {
    struct Case {
        std::u32string text;
        bool scalar;
        std::size_t leading, trailing;
    };
    // Text that is white throughout counts as 0 at both ends, not its full length. The vertical
    // tab rows differ only in form: it is white space in scalar form but not in byte form.
    const std::vector<Case> cases = {
        {U"  ab ", false, 2, 1},        {U"   ", false, 0, 0},   {U"", false, 0, 0},
        {U"\vab\v", false, 0, 0},       {U"\vab\v", true, 1, 1}, {U"\u00a0x", true, 1, 0},
        {U"x\u3000\u3000", true, 0, 2},
    };
    for (const auto& c : cases) {
        // Narrows each scalar to one byte, which is correct only for ASCII; the rows with wider
        // scalars use the scalar form and ignore this string.
        std::string bytes(c.text.begin(), c.text.end());
        const Utf32Str v = c.scalar ? Utf32Str::from_scalars(c.text) : Utf32Str::from_bytes(bytes);
        EXPECT_EQ(v.leading_white_space(), c.leading);
        EXPECT_EQ(v.trailing_white_space(), c.trailing);
    }
}

}  // namespace
}  // namespace fuzzy
