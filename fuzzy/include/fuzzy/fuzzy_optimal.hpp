// The best fuzzy alignment by dynamic programming over the prefiltered window, inside the
// matcher's scratch block, with the greedy fallback when the problem does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzzy/matcher.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

/// Optimal score of `needle` (at least 2 characters) in the window [start, end). Always a score
/// for a byte-form haystack; nullopt when a scalar-form one lacks a middle needle character.
/// With `positions`, the best alignment is walked back from its last character (ties go to the
/// rightmost end) and its positions appended.
std::optional<std::uint16_t> fuzzy_match_optimal(Matcher& matcher, Utf32Str haystack,
                                                 Utf32Str needle, std::size_t start,
                                                 std::size_t greedy_end, std::size_t end,
                                                 Positions* positions = nullptr);

}  // namespace fuzzy
