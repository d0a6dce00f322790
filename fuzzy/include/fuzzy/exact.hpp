// Occurrence searches of the contiguous match kinds: find where a needle appears unbroken and
// pick the occurrence whose first character scores best. Each appends the chosen occurrence's
// positions to `positions` when given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fuzzy/matcher.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

/// Best first-character score of byte `c` in a byte-form haystack; 0 without occurrence (every
/// occurrence scores above 0). A plain number rather than an optional: this is the whole cost
/// of a one-letter query, and the optional's flag, stored apart from the number and read back
/// with it, stalled each return.
std::uint16_t substring_match_1_ascii(const Matcher& matcher,
                                      std::span<const std::uint8_t> haystack, std::uint8_t c,
                                      Positions* positions = nullptr);

/// Best first-character score of `c` in a scalar-form haystack from `start`, where the caller
/// found an occurrence.
std::uint16_t substring_match_1_non_ascii(const Matcher& matcher,
                                          std::span<const char32_t> haystack, char32_t c,
                                          std::size_t start, Positions* positions = nullptr);

/// Score of the best occurrence of a byte-form needle of 2 or more bytes; nullopt without one.
std::optional<std::uint16_t> substring_match_ascii(const Matcher& matcher,
                                                   std::span<const std::uint8_t> haystack,
                                                   std::span<const std::uint8_t> needle,
                                                   Positions* positions = nullptr);

/// Score of the best occurrence of a needle of 2 or more characters from `start`.
std::optional<std::uint16_t> substring_match_non_ascii(const Matcher& matcher,
                                                       std::span<const char32_t> haystack,
                                                       Utf32Str needle, std::size_t start,
                                                       Positions* positions = nullptr);

}  // namespace fuzzy
