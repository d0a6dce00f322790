// Fast byte searches for the byte-form paths: one byte, or a letter in either case, forwards and
// backwards. Internal to the library.
#pragma once

// SSE2 where the target has it (every x86-64); plain loops elsewhere, or everywhere with
// QUORLE_PORTABLE, which CI uses to check that both give the same answers.
#if defined(__SSE2__) && !defined(QUORLE_PORTABLE)
#define FUZZY_FIND_SSE2 1
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzy::detail {

inline constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

/// True when `b` is a lower-case ASCII letter (its upper-case form differs only in bit 0x20).
constexpr bool is_ascii_lower_letter(std::uint8_t b) {
    return b >= 'a' && b <= 'z';
}

#ifdef FUZZY_FIND_SSE2
inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

/// First index of a byte equal to `lower` or to its upper-case form (`lower` is a-z): setting
/// bit 0x20 maps exactly those two bytes onto `lower`.
inline std::size_t find_either_case(const std::uint8_t* p, std::size_t n, std::uint8_t lower) {
    std::size_t i = 0;
#ifdef FUZZY_FIND_SSE2
    const __m128i target = _mm_set1_epi8(static_cast<char>(lower));
    const __m128i bit = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_or_si128(load16(p + i), bit);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, target)));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
        if ((p[i] | 0x20) == lower) return i;
    }
    return NOT_FOUND;
}

/// Last index of a byte equal to `lower` or its upper-case form.
inline std::size_t rfind_either_case(const std::uint8_t* p, std::size_t n, std::uint8_t lower) {
    std::size_t i = n;
#ifdef FUZZY_FIND_SSE2
    const __m128i target = _mm_set1_epi8(static_cast<char>(lower));
    const __m128i bit = _mm_set1_epi8(0x20);
    for (; i >= 16; i -= 16) {
        const __m128i v = _mm_or_si128(load16(p + i - 16), bit);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, target)));
        if (mask != 0) return i - 16 + static_cast<std::size_t>(31 - __builtin_clz(mask));
    }
#endif
    while (i > 0) {
        --i;
        if ((p[i] | 0x20) == lower) return i;
    }
    return NOT_FOUND;
}

/// First index where the needle byte `c` matches; `either_case` lets a lower-case letter also
/// match its upper-case form.
inline std::size_t find_byte(const std::uint8_t* p, std::size_t n, std::uint8_t c,
                             bool either_case) {
    if (n == 0) return NOT_FOUND;
    if (either_case && is_ascii_lower_letter(c)) return find_either_case(p, n, c);
    const void* hit = std::memchr(p, c, n);
    return hit == nullptr ? NOT_FOUND
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
}

/// Calls `visit(i)` for each index `i` where the needle byte `c` matches, in increasing order,
/// until it returns false. The text is compared 16 bytes at a time and every hit is taken from
/// the compare's bit mask: a search restarted after each hit (find_byte in a loop) pays its
/// set-up and its byte-by-byte tail once per hit, which cost a one-letter query over a million
/// paths about a third of its time.
template <class Visit>
inline void for_each_byte(const std::uint8_t* p, std::size_t n, std::uint8_t c, bool either_case,
                          Visit visit) {
    const bool fold = either_case && is_ascii_lower_letter(c);
#ifdef FUZZY_FIND_SSE2
    const __m128i target = _mm_set1_epi8(static_cast<char>(c));
    // Setting bit 0x20 maps both cases of `c` onto it; without folding nothing is set.
    const __m128i bit = _mm_set1_epi8(fold ? 0x20 : 0);
    const auto hits = [&](const std::uint8_t* block) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(load16(block), bit), target)));
    };
    const auto visit_hits = [&](unsigned mask, std::size_t base) {
        for (; mask != 0; mask &= mask - 1) {
            if (!visit(base + static_cast<std::size_t>(__builtin_ctz(mask)))) return false;
        }
        return true;
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (!visit_hits(hits(p + i), i)) return;
    }
    if (i == n) return;
    if (n >= 16) {
        // The last block ends at the text's end; the bytes it shares with the one before are
        // shifted out.
        visit_hits(hits(p + n - 16) >> (i - (n - 16)), i);
        return;
    }
    // A text shorter than a block is compared from a copy, so that nothing past its end is read.
    alignas(16) std::uint8_t block[16] = {};
    std::memcpy(block, p, n);
    visit_hits(hits(block) & ((1u << n) - 1), 0);
#else
    for (std::size_t i = 0; i < n; ++i) {
        if ((p[i] == c || (fold && (p[i] | 0x20) == c)) && !visit(i)) return;
    }
#endif
}

/// Last index where the needle byte `c` matches.
inline std::size_t rfind_byte(const std::uint8_t* p, std::size_t n, std::uint8_t c,
                              bool either_case) {
    if (n == 0) return NOT_FOUND;
    if (either_case && is_ascii_lower_letter(c)) return rfind_either_case(p, n, c);
#if defined(__GLIBC__) && defined(_GNU_SOURCE) && !defined(QUORLE_PORTABLE)
    const void* hit = memrchr(p, c, n);
    return hit == nullptr ? NOT_FOUND
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
#else
    // memrchr is a GNU extension; QUORLE_PORTABLE tries this loop on any system.
    for (std::size_t i = n; i > 0; --i) {
        if (p[i - 1] == c) return i - 1;
    }
    return NOT_FOUND;
#endif
}

/// Whether haystack byte `h` matches needle byte `c` under the byte-form rule.
constexpr bool byte_matches(std::uint8_t h, std::uint8_t c, bool either_case) {
    return h == c || (either_case && is_ascii_lower_letter(c) && (h | 0x20) == c);
}

}  // namespace fuzzy::detail
