// Character knowledge every matching algorithm shares: character classes, case folding, accent
// folding and the whitespace sets, for single bytes and for Unicode scalars.
#pragma once

#include <cstdint>
#include <span>

namespace fuzzy {

/// Class of one haystack character. The order matters: classes after Delimiter are word classes.
enum class CharClass : std::uint8_t {
    Whitespace = 0,
    Other = 1,
    Delimiter = 2,
    Lower = 3,
    Upper = 4,
    Letter = 5,
    Digit = 6,
};

/// Number of CharClass values.
inline constexpr std::size_t CHAR_CLASS_COUNT = 7;

/// True for Lower, Upper, Letter and Digit.
constexpr bool is_word_class(CharClass c) {
    return c > CharClass::Delimiter;
}

/// True for the byte-form whitespace set: tab, line feed, form feed, carriage return, space.
constexpr bool is_byte_whitespace(std::uint8_t b) {
    return b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}

/// A to Z become a to z; every other byte is unchanged.
constexpr std::uint8_t ascii_lower(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 32) : b;
}

/// Class of a byte: letters, digits, byte-form whitespace, one of `delimiters`, else Other.
CharClass char_class_ascii(std::uint8_t byte, std::span<const std::uint8_t> delimiters);

/// Class of a scalar of 128 or more from its Unicode properties (Lowercase, case-folding
/// source, numeric, Alphabetic, White_Space, in that order).
CharClass char_class_non_ascii(char32_t c);

/// Class of a scalar-form character: the byte rule below 128, char_class_non_ascii above.
CharClass char_class(char32_t c, std::span<const std::uint8_t> delimiters);

/// True when `c` is a source of the case-folding table (it has a different folded form).
bool is_case_fold_source(char32_t c);

/// The simple case folding of `c`, or `c` itself when it does not fold.
char32_t case_fold(char32_t c);

/// The Latin base letter of `c` from the accent tables, or `c` itself outside them.
char32_t accent_fold(char32_t c);

/// Haystack folding of a scalar: accent fold when `normalize`, then case fold when `ignore_case`.
inline char32_t fold_scalar(char32_t c, bool normalize, bool ignore_case) {
    if (c < 128) {
        return ignore_case ? ascii_lower(static_cast<std::uint8_t>(c)) : c;
    }
    if (normalize) c = accent_fold(c);
    if (ignore_case) c = case_fold(c);
    return c;
}

/// Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace fuzzy
