// Uniform access to haystack and needle characters in either form, so each algorithm is written
// once as a template over the four form combinations. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzzy/chars.hpp"
#include "fuzzy/matcher.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy::detail {

/// A byte-form haystack with the matcher's classes and case switch.
struct ByteHaystack {
    using Char = std::uint8_t;
    static constexpr bool IS_BYTES = true;

    const std::uint8_t* text;
    std::size_t len;
    const CharClass* classes;
    bool ignore_case;

    std::size_t size() const { return len; }
    CharClass cls(std::size_t i) const { return classes[text[i]]; }
    Char fold(std::size_t i) const { return fold_char(text[i]); }
    Char fold_char(Char c) const { return ignore_case ? ascii_lower(c) : c; }
    CharClass class_of(Char c) const { return classes[c]; }
};

/// A scalar-form haystack with the matcher's classes and folding switches.
struct ScalarHaystack {
    using Char = char32_t;
    static constexpr bool IS_BYTES = false;

    const char32_t* text;
    std::size_t len;
    const Matcher* matcher;
    bool normalize;
    bool ignore_case;

    std::size_t size() const { return len; }
    CharClass cls(std::size_t i) const { return matcher->scalar_class(text[i]); }
    Char fold(std::size_t i) const { return fold_char(text[i]); }
    Char fold_char(Char c) const { return fold_scalar(c, normalize, ignore_case); }
    CharClass class_of(Char c) const { return matcher->scalar_class(c); }
};

inline ByteHaystack byte_haystack(const Matcher& m, std::span<const std::uint8_t> text) {
    return {text.data(), text.size(), m.byte_classes(), m.config().ignore_case};
}

inline ScalarHaystack scalar_haystack(const Matcher& m, std::span<const char32_t> text) {
    return {text.data(), text.size(), &m, m.config().normalize, m.config().ignore_case};
}

/// Compares characters of different widths as scalars.
template <class A, class B>
constexpr bool same_char(A a, B b) {
    return static_cast<char32_t>(a) == static_cast<char32_t>(b);
}

/// Calls `f` with the haystack accessor of `haystack`'s form.
template <class F>
decltype(auto) with_haystack(const Matcher& m, Utf32Str haystack, F&& f) {
    if (haystack.is_bytes()) return f(byte_haystack(m, haystack.bytes()));
    return f(scalar_haystack(m, haystack.scalars()));
}

/// Calls `f` with the needle's characters as a span of its form.
template <class F>
decltype(auto) with_needle(Utf32Str needle, F&& f) {
    if (needle.is_bytes()) return f(needle.bytes());
    return f(needle.scalars());
}

/// Class before position `i`: the previous character's, or the configured start class.
template <class H>
CharClass class_before(const Matcher& m, const H& h, std::size_t i) {
    return i > 0 ? h.cls(i - 1) : m.config().start_class;
}

/// Subtraction that stops at 0.
constexpr std::uint16_t sat_sub(std::uint16_t a, std::uint16_t b) {
    return a > b ? static_cast<std::uint16_t>(a - b) : std::uint16_t{0};
}

/// Greedy scorer over the accessor types (score.cpp); appends the positions it counts as
/// matches to `positions` when given.
template <class H, class N>
std::uint16_t calculate_score_impl(const Matcher& m, const H& h, std::span<const N> needle,
                                   std::size_t start, std::size_t end,
                                   Positions* positions = nullptr);

}  // namespace fuzzy::detail
