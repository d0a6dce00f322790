// The greedy scorer: scores a needle whose characters match greedily, left to right, inside a
// range of the haystack, applying position bonuses, run bonuses and gap penalties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzzy/matcher.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

/// Score of `needle` over [start, end) of `haystack`. Precondition: start < end, the first needle
/// character is at `start`, and the others match greedily with the last at end − 1. The
/// positions it counts as matches are appended to `positions` when given.
std::uint16_t calculate_score(const Matcher& matcher, Utf32Str haystack, Utf32Str needle,
                              std::size_t start, std::size_t end, Positions* positions = nullptr);

}  // namespace fuzzy
