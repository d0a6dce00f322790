// The contiguous match kinds. Occurrences are visited left to right; one replaces the best so far
// only with a strictly better first character, and a word start after whitespace ends the scan.
#include "fuzzy/exact.hpp"

#include <cstring>

#include "find.hpp"
#include "fuzzy/prefilter.hpp"
#include "fuzzy/score.hpp"
#include "haystack.hpp"

namespace fuzzy {
namespace {

/// Running choice of the best occurrence.
struct Best {
    // Zero means nothing found yet: a real occurrence starts from SCORE_MATCH, so the first one
    // beats it.
    std::uint16_t score = 0;
    std::size_t pos = 0;
};

// Ranks occurrences by their first character alone, since the rest of a contiguous match is the
// same text. With the default whitespace bonus of 10 this gives 16 + 10 * 2 = 36; after a
// delimiter, 16 + 9 * 2 = 34.
std::uint16_t first_char_score(std::uint16_t bonus) {
    return static_cast<std::uint16_t>(SCORE_MATCH + bonus * BONUS_FIRST_CHAR_MULTIPLIER);
}

/// Whether the needle bytes from `from` on match the haystack at `p + from` (byte-form rule).
bool bytes_match_at(const std::uint8_t* h, std::span<const std::uint8_t> needle, std::size_t from,
                    bool either_case) {
    // `h` already points at the occurrence, so `k` indexes both sides. The caller guarantees that
    // needle.size() bytes are readable there.
    for (std::size_t k = from; k < needle.size(); ++k) {
        if (!detail::byte_matches(h[k], needle[k], either_case)) return false;
    }
    return true;
}

// Only a lower-case needle letter has a second form to look for. A needle such as "2024" therefore
// keeps the exact memmem search even when case is ignored.
bool needs_either_case(std::span<const std::uint8_t> needle, bool ignore_case) {
    if (!ignore_case) return false;
    for (const std::uint8_t c : needle) {
        if (detail::is_ascii_lower_letter(c)) return true;
    }
    return false;
}

/// Finds the next occurrence start at or after `from` (a position where the whole needle fits).
std::size_t next_occurrence_candidate(const std::uint8_t* h, std::size_t last_start,
                                      std::size_t from, std::span<const std::uint8_t> needle,
                                      bool either_case) {
    // Also ends the caller's scan after a hit at the last start, and keeps the subtraction below
    // from wrapping.
    if (from > last_start) return detail::NOT_FOUND;
    const std::size_t span = last_start - from + 1;
    if (!either_case) {
        // The searched length covers the possible starts plus the tail of the last one. With 10
        // haystack bytes, a 3-byte needle and `from` 2, `last_start` is 7, `span` is 6 and 8 bytes
        // are searched, positions 2 to 9. A hit here is a complete match.
        const void* hit = memmem(h + from, span + needle.size() - 1, needle.data(), needle.size());
        return hit == nullptr ? detail::NOT_FOUND
                              : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - h);
    }
    // Only the first byte is compared in this mode, so the caller must still check the rest of the
    // needle. The index is relative to `from`, and NOT_FOUND has to be passed on before `from` is
    // added.
    const std::size_t idx = detail::find_byte(h + from, span, needle[0], true);
    return idx == detail::NOT_FOUND ? idx : from + idx;
}

}  // namespace

// Returns 0 when `c` does not occur, which no real occurrence can score; substring_match turns
// that into nullopt.
std::uint16_t substring_match_1_ascii(const Matcher& matcher,
                                      std::span<const std::uint8_t> haystack, std::uint8_t c,
                                      Positions* positions) {
    const std::uint8_t* h = haystack.data();
    const bool either_case = matcher.config().ignore_case;
    const std::uint16_t stop = matcher.config().whitespace_bonus;
    Best best;
    detail::for_each_byte(h, haystack.size(), c, either_case, [&](std::size_t p) {
        // Position 0 has no predecessor, so the configured start class stands in. With the
        // default, Whitespace, a match at the very start is treated like one after a space.
        const CharClass prev = p > 0 ? matcher.byte_class(h[p - 1]) : matcher.config().start_class;
        const std::uint16_t bonus = matcher.bonus_for(prev, matcher.byte_class(h[p]));
        const std::uint16_t score = first_char_score(bonus);
        if (score > best.score) {
            best = {score, p};
            // A later occurrence would need a strictly higher bonus to replace this one, so the
            // scan ends once the whitespace bonus is reached.
            if (bonus >= stop) return false;
        }
        return true;
    });
    if (positions != nullptr && best.score != 0) {
        positions->push_back(static_cast<std::uint32_t>(best.pos));
    }
    return best.score;
}

// Scalar counterpart of substring_match_1_ascii. Only the haystack side is folded here, so `c`
// must already be in folded form. `start` comes from the prefilter, which puts it at the first
// matching position.
std::uint16_t substring_match_1_non_ascii(const Matcher& matcher,
                                          std::span<const char32_t> haystack, char32_t c,
                                          std::size_t start, Positions* positions) {
    const auto h = detail::scalar_haystack(matcher, haystack);
    const std::uint16_t stop = matcher.config().whitespace_bonus;
    Best best;
    for (std::size_t p = start; p < h.size(); ++p) {
        if (h.fold(p) != c) continue;
        const std::uint16_t bonus =
            matcher.bonus_for(detail::class_before(matcher, h, p), h.cls(p));
        const std::uint16_t score = first_char_score(bonus);
        if (score > best.score) {
            best = {score, p};
            if (bonus >= stop) break;
        }
    }
    if (positions != nullptr && best.score != 0) {
        positions->push_back(static_cast<std::uint32_t>(best.pos));
    }
    return best.score;
}

std::optional<std::uint16_t> substring_match_ascii(const Matcher& matcher,
                                                   std::span<const std::uint8_t> haystack,
                                                   std::span<const std::uint8_t> needle,
                                                   Positions* positions) {
    const std::uint8_t* h = haystack.data();
    const std::size_t n = needle.size();
    // Must precede the subtraction, which would wrap for a needle longer than the haystack.
    if (n > haystack.size()) return std::nullopt;
    const std::size_t last_start = haystack.size() - n;
    const bool either_case = needs_either_case(needle, matcher.config().ignore_case);
    const std::uint16_t stop = matcher.config().whitespace_bonus;
    Best best;
    bool found = false;
    for (std::size_t p = 0;;) {
        p = next_occurrence_candidate(h, last_start, p, needle, either_case);
        if (p == detail::NOT_FOUND) break;
        const CharClass prev = p > 0 ? matcher.byte_class(h[p - 1]) : matcher.config().start_class;
        const std::uint16_t bonus = matcher.bonus_for(prev, matcher.byte_class(h[p]));
        const std::uint16_t score = first_char_score(bonus);
        // The score is tested first, so the remaining bytes are compared only for a candidate that
        // could win. After memmem the whole needle is known to match and that comparison is
        // skipped.
        if (score > best.score && (!either_case || bytes_match_at(h + p, needle, 1, true))) {
            best = {score, p};
            found = true;
            if (bonus >= stop) break;
        }
        // Advances by one rather than by the needle length, so overlapping occurrences are
        // considered: "aa" in "aaa" is tried at 0 and 1.
        ++p;
    }
    if (!found) return std::nullopt;
    // `best.score` only chose the place; the returned score covers the whole needle. The range
    // meets calculate_score's precondition because the needle fills it exactly.
    return calculate_score(matcher, Utf32Str::from_bytes(haystack), Utf32Str::from_bytes(needle),
                           best.pos, best.pos + n, positions);
}

std::optional<std::uint16_t> substring_match_non_ascii(const Matcher& matcher,
                                                       std::span<const char32_t> haystack,
                                                       Utf32Str needle, std::size_t start,
                                                       Positions* positions) {
    const auto h = detail::scalar_haystack(matcher, haystack);
    const std::size_t n = needle.size();
    if (n > h.size()) return std::nullopt;
    const std::uint16_t stop = matcher.config().whitespace_bonus;
    const char32_t first = needle.first();
    Best best;
    bool found = false;
    for (std::size_t p = start; p + n <= h.size(); ++p) {
        if (h.fold(p) != first) continue;
        const std::uint16_t bonus =
            matcher.bonus_for(detail::class_before(matcher, h, p), h.cls(p));
        const std::uint16_t score = first_char_score(bonus);
        // Ties keep the earlier occurrence, and a candidate that cannot win is dropped before its
        // other characters are folded.
        if (score <= best.score) continue;
        bool all = true;
        for (std::size_t k = 1; k < n && all; ++k) all = h.fold(p + k) == needle.get(k);
        // Must come before `best` is updated: a partial match that raised the best score could
        // hide a complete one further on.
        if (!all) continue;
        best = {score, p};
        found = true;
        if (bonus >= stop) break;
    }
    if (!found) return std::nullopt;
    return calculate_score(matcher, Utf32Str::from_scalars(haystack), needle, best.pos,
                           best.pos + n, positions);
}

std::optional<std::uint16_t> Matcher::exact_match_impl(Utf32Str haystack, Utf32Str needle,
                                                       std::size_t start, std::size_t end,
                                                       Positions* positions) const {
    const std::size_t n = needle.size();
    // The first test keeps `end - start` from wrapping. `end` is not checked against the haystack,
    // so callers must pass a range inside it.
    if (end < start || n != end - start) return std::nullopt;
    if (n == 0) return std::uint16_t{0};
    if (haystack.is_bytes()) {
        // A scalar-form needle never matches a byte-form haystack, but a byte-form needle may meet
        // a scalar-form haystack below, where get() widens its bytes.
        if (!needle.is_bytes()) return std::nullopt;
        const std::uint8_t* h = haystack.bytes().data() + start;
        const std::uint8_t* nb = needle.bytes().data();
        if (config_.ignore_case) {
            for (std::size_t k = 0; k < n; ++k) {
                // Both sides are lowered here, whereas the scalar branch folds only the haystack
                // and relies on a needle that is already folded.
                if (ascii_lower(h[k]) != ascii_lower(nb[k])) return std::nullopt;
            }
        } else if (std::memcmp(h, nb, n) != 0) {
            return std::nullopt;
        }
    } else {
        const auto h = detail::scalar_haystack(*this, haystack.scalars());
        for (std::size_t k = 0; k < n; ++k) {
            if (h.fold(start + k) != needle.get(k)) return std::nullopt;
        }
    }
    return calculate_score(*this, haystack, needle, start, end, positions);
}

namespace {

// Needs a non-empty needle because it reads the first character; the callers return early for an
// empty one. A needle that itself begins with whitespace turns skipping off, so that its
// whitespace is compared too.
std::size_t leading_skip(Utf32Str haystack, Utf32Str needle) {
    return is_white_space(needle.first()) ? 0 : haystack.leading_white_space();
}

std::size_t trailing_skip(Utf32Str haystack, Utf32Str needle) {
    return is_white_space(needle.last()) ? 0 : haystack.trailing_white_space();
}

}  // namespace

std::optional<std::uint16_t> Matcher::exact_match(Utf32Str haystack, Utf32Str needle,
                                                  Positions* positions) const {
    if (needle.empty()) return std::uint16_t{0};
    const std::size_t leading = leading_skip(haystack, needle);
    const std::size_t trailing = trailing_skip(haystack, needle);
    // Whitespace-only text reports 0 trailing positions, so this holds only for an empty haystack.
    if (trailing == haystack.size()) return std::nullopt;
    // For "  foo " and "foo", 2 leading and 1 trailing positions are skipped, leaving [2, 5),
    // which has the needle's length. With " foo" the leading skip is off, the range is [0, 5), and
    // the lengths 5 and 4 differ.
    return exact_match_impl(haystack, needle, leading, haystack.size() - trailing, positions);
}

std::optional<std::uint16_t> Matcher::prefix_match(Utf32Str haystack, Utf32Str needle,
                                                   Positions* positions) const {
    if (needle.empty()) return std::uint16_t{0};
    const std::size_t leading = leading_skip(haystack, needle);
    if (haystack.size() - leading < needle.size()) return std::nullopt;
    return exact_match_impl(haystack, needle, leading, leading + needle.size(), positions);
}

std::optional<std::uint16_t> Matcher::postfix_match(Utf32Str haystack, Utf32Str needle,
                                                    Positions* positions) const {
    if (needle.empty()) return std::uint16_t{0};
    const std::size_t trailing = trailing_skip(haystack, needle);
    // Guarantees that `end - needle.size()` below cannot wrap. For "foobar " and "bar", `trailing`
    // is 1, `end` is 6 and the range is [3, 6).
    if (haystack.size() - trailing < needle.size()) return std::nullopt;
    const std::size_t end = haystack.size() - trailing;
    return exact_match_impl(haystack, needle, end - needle.size(), end, positions);
}

std::optional<std::uint16_t> Matcher::substring_match(Utf32Str haystack, Utf32Str needle,
                                                      Positions* positions) const {
    const std::size_t h = haystack.size();
    const std::size_t n = needle.size();
    if (n > h) return std::nullopt;
    if (n == 0) return std::uint16_t{0};
    // With equal lengths the only possible occurrence is the whole haystack, so it is compared
    // directly, without skipping whitespace.
    if (n == h) return exact_match_impl(haystack, needle, 0, h, positions);
    if (haystack.is_bytes()) {
        if (!needle.is_bytes()) return std::nullopt;
        if (n == 1) {
            const std::uint16_t s =
                substring_match_1_ascii(*this, haystack.bytes(), needle.bytes()[0], positions);
            if (s == 0) return std::nullopt;
            return s;
        }
        return substring_match_ascii(*this, haystack.bytes(), needle.bytes(), positions);
    }
    // Only the window's start is used, as the place where scanning begins. For a single character
    // the search for a last one is switched off.
    const auto window = prefilter_non_ascii(config_.normalize, config_.ignore_case,
                                            haystack.scalars(), needle, n == 1);
    if (!window) return std::nullopt;
    if (n == 1) {
        // No test for 0 is needed as in the byte form: a window exists only if the character was
        // found, so the score is at least SCORE_MATCH.
        return substring_match_1_non_ascii(*this, haystack.scalars(), needle.first(), window->start,
                                           positions);
    }
    return substring_match_non_ascii(*this, haystack.scalars(), needle, window->start, positions);
}

}  // namespace fuzzy
