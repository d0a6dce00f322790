// Character classes and folding. The Unicode properties come from ICU; case and accent folding
// from the generated tables.
#include "fuzzy/chars.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "fuzzy/tables.hpp"

namespace fuzzy {

// Sorts characters into the classes used for position bonuses, and folds case and accents. Values
// below 128 are settled by plain comparisons and the caller's delimiter list; the rest go to ICU
// properties and the generated tables, so only ASCII can be a delimiter. Class tests run in order
// and the first hit wins. The upper-case test and case folding share one binary search, and no
// function keeps state.
CharClass char_class_ascii(std::uint8_t byte, std::span<const std::uint8_t> delimiters) {
    if (byte >= 'a' && byte <= 'z') return CharClass::Lower;
    if (byte >= 'A' && byte <= 'Z') return CharClass::Upper;
    if (byte >= '0' && byte <= '9') return CharClass::Digit;
    if (is_byte_whitespace(byte)) return CharClass::Whitespace;
    if (std::find(delimiters.begin(), delimiters.end(), byte) != delimiters.end()) {
        return CharClass::Delimiter;
    }
    return CharClass::Other;
}

CharClass char_class_non_ascii(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    // The order settles overlaps: the micro sign U+00B5 is lower-case but also folds to U+03BC, so
    // testing folding first would make it Upper.
    if (u_hasBinaryProperty(u, UCHAR_LOWERCASE)) return CharClass::Lower;
    if (is_case_fold_source(c)) return CharClass::Upper;
    // Comes before the alphabetic test because letter numbers such as U+3007 are alphabetic too.
    const auto category = u_charType(u);
    if (category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
        category == U_OTHER_NUMBER) {
        return CharClass::Digit;
    }
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return CharClass::Letter;
    if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) return CharClass::Whitespace;
    return CharClass::Other;
}

CharClass char_class(char32_t c, std::span<const std::uint8_t> delimiters) {
    return c < 128 ? char_class_ascii(static_cast<std::uint8_t>(c), delimiters)
                   : char_class_non_ascii(c);
}

namespace {

const tables::CaseFoldPair* find_case_fold(char32_t c) {
    const auto& t = tables::CASE_FOLDING;
    const auto* it =
        std::lower_bound(t.begin(), t.end(), c,
                         [](const tables::CaseFoldPair& p, char32_t v) { return p.source < v; });
    // The search yields the first source not below `c`, which may be the end or a larger source,
    // so both are ruled out.
    return (it != t.end() && it->source == c) ? it : nullptr;
}

}  // namespace

bool is_case_fold_source(char32_t c) {
    return find_case_fold(c) != nullptr;
}

char32_t case_fold(char32_t c) {
    if (c < 128) return ascii_lower(static_cast<std::uint8_t>(c));
    const auto* p = find_case_fold(c);
    return p != nullptr ? p->target : c;
}

char32_t accent_fold(char32_t c) {
    // Three dense tables cover separate ranges, indexed by distance from their start: U+00E9 reads
    // TABLE1[0x29]. Scalars in the gaps, U+0370 to U+1CFF and U+1EF2 to U+2070, come back
    // unchanged.
    if (c < tables::TABLE1_START || c > 0x2184) return c;
    if (c < 0x0370) return tables::TABLE1[c - tables::TABLE1_START];
    if (c >= tables::TABLE2_START && c <= 0x1EF1) return tables::TABLE2[c - tables::TABLE2_START];
    if (c >= tables::TABLE3_START) return tables::TABLE3[c - tables::TABLE3_START];
    return c;
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

}  // namespace fuzzy
