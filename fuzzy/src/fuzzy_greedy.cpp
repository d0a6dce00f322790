// The fuzzy entry point, which routes each problem to the one-character search, the direct
// score, the optimal alignment or the exact comparison, and the greedy fallback.
#include "fuzzy/fuzzy_greedy.hpp"

#include <cassert>
#include <cstdint>
#include <limits>

#include "fuzzy/exact.hpp"
#include "fuzzy/fuzzy_optimal.hpp"
#include "fuzzy/prefilter.hpp"
#include "fuzzy/score.hpp"
#include "haystack.hpp"

namespace fuzzy {
namespace {

// Scores one match without the matrix: the one ending at `greedy_end`, with its start moved as far
// right as possible. `start` must already hold the first needle character, and the needle must not
// be empty, since `needle[k - 1]` is read with k at its length.
template <class H, class N>
std::optional<std::uint16_t> greedy(const Matcher& m, const H& h, std::span<const N> needle,
                                    std::size_t start, std::size_t greedy_end,
                                    Positions* positions) {
    if constexpr (!H::IS_BYTES) {
        // The scalar prefilter only placed the first character: find the rest left to right.
        std::size_t k = 1;
        std::size_t p = start + 1;
        for (; p < h.size() && k < needle.size(); ++p) {
            if (detail::same_char(h.fold(p), needle[k])) ++k;
        }
        if (k < needle.size()) return std::nullopt;
        // The loop steps p past the last match before it stops, so p is already the exclusive end.
        // The value passed in is not used for scalar text.
        greedy_end = p;
    }
    // Walking back from the greedy end gives the shortest match ending there.
    std::size_t k = needle.size();
    // `p-- > start` tests before it decrements, so p runs from greedy_end - 1 down to start
    // without wrapping at 0. With text `aab`, needle `ab` and range 0 to 3, b matches at 2 and a
    // at 1, so start moves from 0 to 1 and the gap disappears.
    for (std::size_t p = greedy_end; p-- > start;) {
        if (detail::same_char(h.fold(p), needle[k - 1])) {
            if (k == 1) {
                start = p;
                break;
            }
            --k;
        }
    }
    return detail::calculate_score_impl(m, h, needle, start, greedy_end, positions);
}

}  // namespace

std::optional<std::uint16_t> fuzzy_match_greedy_(const Matcher& matcher, Utf32Str haystack,
                                                 Utf32Str needle, std::size_t start,
                                                 std::size_t greedy_end, Positions* positions) {
    if (haystack.is_bytes() && !needle.is_bytes()) return std::nullopt;
    return detail::with_haystack(matcher, haystack, [&](const auto& h) {
        return detail::with_needle(
            needle, [&](auto n) { return greedy(matcher, h, n, start, greedy_end, positions); });
    });
}

namespace {

// 0 is a possible score, so no match needs a value outside 0 to 65535.
std::int32_t as_number(std::optional<std::uint16_t> s) {
    return s ? std::int32_t{*s} : -1;
}

}  // namespace

std::optional<std::uint16_t> Matcher::fuzzy_match(Utf32Str haystack, Utf32Str needle,
                                                  Positions* positions) {
    const std::int32_t s = fuzzy_match_or_negative(haystack, needle, positions);
    if (s < 0) return std::nullopt;
    return static_cast<std::uint16_t>(s);
}

// The order of the length tests matters: an empty needle returns 0 even against an empty haystack,
// before the equal-length case can take it, and the later branches rely on 0 < n < h.
std::int32_t Matcher::fuzzy_match_or_negative(Utf32Str haystack, Utf32Str needle,
                                              Positions* positions) {
    const std::size_t h = haystack.size();
    const std::size_t n = needle.size();
    assert(h <= std::numeric_limits<std::uint32_t>::max());
    if (n > h) return -1;
    if (n == 0) return 0;
    if (n == h) return as_number(exact_match_impl(haystack, needle, 0, h, positions));

    if (haystack.is_bytes()) {
        if (!needle.is_bytes()) return -1;
        if (n == 1) {
            const std::uint16_t s =
                substring_match_1_ascii(*this, haystack.bytes(), needle.bytes()[0], positions);
            // The one-character search reports no match as 0, which callers here would read as a
            // match scoring 0.
            return s == 0 ? -1 : s;
        }
        const auto window = prefilter_ascii(config_.ignore_case, haystack.bytes(), needle.bytes());
        if (!window) return -1;
        if (window->end - window->start == n) {
            return calculate_score(*this, haystack, needle, window->start, window->greedy_end,
                                   positions);
        }
        return as_number(fuzzy_match_optimal(*this, haystack, needle, window->start,
                                             window->greedy_end, window->end, positions));
    }

    const auto window = prefilter_non_ascii(config_.normalize, config_.ignore_case,
                                            haystack.scalars(), needle, n == 1);
    if (!window) return -1;
    if (n == 1) {
        return substring_match_1_non_ascii(*this, haystack.scalars(), needle.first(), window->start,
                                           positions);
    }
    if (window->end - window->start == n) {
        // The scalar prefilter does not check the middle characters, so even a window of exactly n
        // characters has to be compared, where the byte path can score at once.
        return as_number(exact_match_impl(haystack, needle, window->start, window->end, positions));
    }
    // start + 1 only fills the greedy_end slot: if the matrix does not fit, `greedy` finds the
    // real end itself for scalar text.
    return as_number(fuzzy_match_optimal(*this, haystack, needle, window->start, window->start + 1,
                                         window->end, positions));
}

}  // namespace fuzzy
