// The linear fallback for fuzzy problems too large for the alignment matrix: a greedy forward
// match shortened by a greedy backward match, then scored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzzy/matcher.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

/// Greedy score of `needle` (at least 2 characters) from `start`; `greedy_end` is the byte-form
/// prefilter's greedy end (ignored for a scalar-form haystack, which is searched from start + 1).
/// nullopt when a scalar-form haystack does not hold the needle. The positions scored are
/// appended to `positions` when given.
std::optional<std::uint16_t> fuzzy_match_greedy_(const Matcher& matcher, Utf32Str haystack,
                                                 Utf32Str needle, std::size_t start,
                                                 std::size_t greedy_end,
                                                 Positions* positions = nullptr);

}  // namespace fuzzy
