// A plain rendering of the scoring rules, written straight from their description: no scratch
// block, no prefilter windows, no byte searches. The tests compare the optimised engine with it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/pattern.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy::reference {

/// Bonus of `cur` after `prev`, from the rule itself.
std::uint16_t bonus(const MatcherConfig& config, CharClass prev, CharClass cur);

/// Greedy scorer over [start, end).
std::uint16_t calculate_score(const MatcherConfig& config, Utf32Str haystack, Utf32Str needle,
                              std::size_t start, std::size_t end);

/// Greedy fallback: forward from the first occurrence of the first character, then backward.
std::optional<std::uint16_t> greedy(const MatcherConfig& config, Utf32Str haystack,
                                    Utf32Str needle);

/// Fuzzy score with the full alignment matrix (never the greedy fallback).
std::optional<std::uint16_t> fuzzy(const MatcherConfig& config, Utf32Str haystack, Utf32Str needle);

/// Whether the matcher's scratch block holds the alignment of a needle of `n` characters over a
/// window of `w` positions (`scalar`: a scalar-form haystack), by the matrix-size rule.
bool matrix_fits(std::size_t w, std::size_t n, bool scalar);

/// Fuzzy score as the matcher owes it for any length: the full alignment when the window from
/// the first place of the first character to the last place of the last one fits the scratch
/// block, else the greedy fallback.
std::optional<std::uint16_t> fuzzy_within_limits(const MatcherConfig& config, Utf32Str haystack,
                                                 Utf32Str needle);

std::optional<std::uint16_t> exact_impl(const MatcherConfig& config, Utf32Str haystack,
                                        Utf32Str needle, std::size_t start, std::size_t end);
std::optional<std::uint16_t> exact(const MatcherConfig& config, Utf32Str haystack, Utf32Str needle);
std::optional<std::uint16_t> prefix(const MatcherConfig& config, Utf32Str haystack,
                                    Utf32Str needle);
std::optional<std::uint16_t> postfix(const MatcherConfig& config, Utf32Str haystack,
                                     Utf32Str needle);
std::optional<std::uint16_t> substring(const MatcherConfig& config, Utf32Str haystack,
                                       Utf32Str needle);

/// One atom's score with the atom's folding switches (fuzzy atoms by `fuzzy_within_limits`).
std::optional<std::uint16_t> atom_score(MatcherConfig config, const Atom& atom, Utf32Str haystack);

/// Score of the alignment that puts needle character k of `atom` at haystack position
/// `positions[k]`, by the scoring rules alone (first character, gaps, runs), with the atom's
/// folding switches; nullopt when that is no alignment (wrong count, not ascending, a character
/// that does not match).
std::optional<std::uint16_t> alignment_score(MatcherConfig config, const Atom& atom,
                                             Utf32Str haystack,
                                             const std::vector<std::uint32_t>& positions);

/// The launcher's configuration.
MatcherConfig launcher_config();

}  // namespace fuzzy::reference
