// The matcher engine object: configuration, the scoring constants shared by every match kind,
// and the entry points of the fuzzy, substring, prefix, postfix and exact kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzzy/chars.hpp"
#include "fuzzy/matrix.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

inline constexpr std::uint16_t SCORE_MATCH = 16;
inline constexpr std::uint16_t PENALTY_GAP_START = 3;
inline constexpr std::uint16_t PENALTY_GAP_EXTENSION = 1;
inline constexpr std::uint16_t BONUS_BOUNDARY = 8;
inline constexpr std::uint16_t BONUS_CAMEL123 = 5;
inline constexpr std::uint16_t BONUS_CONSECUTIVE = 4;
inline constexpr std::uint16_t BONUS_FIRST_CHAR_MULTIPLIER = 2;

/// Haystack positions of the characters a match used, for showing why a text matched. Every
/// matching call that takes one appends the positions of the alignment that gave its score;
/// scoring alone passes none and pays nothing for them.
using Positions = std::vector<std::uint32_t>;

/// How a Matcher classifies and scores. `normalize` and `ignore_case` are per-atom switches.
struct MatcherConfig {
    std::vector<std::uint8_t> delimiters;           ///< bytes of class Delimiter
    std::uint16_t whitespace_bonus = 10;            ///< word start after whitespace; whitespace
    std::uint16_t delimiter_bonus = 9;              ///< word start after a delimiter
    CharClass start_class = CharClass::Whitespace;  ///< class assumed before position 0
    bool normalize = true;                          ///< accent-fold haystack characters
    bool ignore_case = true;                        ///< case-fold haystack characters
};

/// The matcher: a configuration plus the scratch block of the optimal alignment. One thread at
/// a time; every scoring call takes it mutably. Move-only.
class Matcher {
  public:
    /// Allocates the scratch block once. The delimiters and bonuses are fixed from here on.
    explicit Matcher(MatcherConfig config);

    const MatcherConfig& config() const { return config_; }
    /// Sets the per-atom folding switches (they stay until the next call).
    void set_folding(bool ignore_case, bool normalize) {
        config_.ignore_case = ignore_case;
        config_.normalize = normalize;
    }

    /// Position bonus of a character of class `cur` after one of class `prev`.
    std::uint16_t bonus_for(CharClass prev, CharClass cur) const {
        return bonus_[static_cast<std::size_t>(prev)][static_cast<std::size_t>(cur)];
    }
    /// Class of a byte-form character.
    CharClass byte_class(std::uint8_t b) const { return byte_classes_[b]; }
    /// Class of a scalar-form character.
    CharClass scalar_class(char32_t c) const {
        return c < 128 ? byte_classes_[c] : char_class_non_ascii(c);
    }
    /// Table of byte classes, indexed by byte.
    const CharClass* byte_classes() const { return byte_classes_.data(); }

    // Each match kind below appends to `positions`, when given and the needle matches, the
    // haystack positions of the alignment its score comes from (nothing for an empty needle).

    /// Best fuzzy score of `needle` in `haystack`; nullopt when it does not match.
    std::optional<std::uint16_t> fuzzy_match(Utf32Str haystack, Utf32Str needle,
                                             Positions* positions = nullptr);
    /// fuzzy_match as a plain number, −1 for no match (the form the hot loop uses).
    std::int32_t fuzzy_match_or_negative(Utf32Str haystack, Utf32Str needle,
                                         Positions* positions = nullptr);
    /// The needle compared against the range [start, end) as a whole.
    std::optional<std::uint16_t> exact_match_impl(Utf32Str haystack, Utf32Str needle,
                                                  std::size_t start, std::size_t end,
                                                  Positions* positions = nullptr) const;
    /// The needle equals the haystack, surrounding whitespace ignored unless the needle has it.
    std::optional<std::uint16_t> exact_match(Utf32Str haystack, Utf32Str needle,
                                             Positions* positions = nullptr) const;
    /// The haystack starts with the needle (after leading whitespace, unless the needle has it).
    std::optional<std::uint16_t> prefix_match(Utf32Str haystack, Utf32Str needle,
                                              Positions* positions = nullptr) const;
    /// The haystack ends with the needle (before trailing whitespace, unless the needle has it).
    std::optional<std::uint16_t> postfix_match(Utf32Str haystack, Utf32Str needle,
                                               Positions* positions = nullptr) const;
    /// The needle appears contiguously; the occurrence with the best first character counts.
    std::optional<std::uint16_t> substring_match(Utf32Str haystack, Utf32Str needle,
                                                 Positions* positions = nullptr) const;

    /// The scratch block of the optimal alignment.
    MatrixSlab& slab() { return slab_; }

  private:
    MatcherConfig config_;
    std::array<CharClass, 256> byte_classes_{};
    std::array<std::array<std::uint16_t, CHAR_CLASS_COUNT>, CHAR_CLASS_COUNT> bonus_{};
    MatrixSlab slab_;
};

/// The bonus rule itself, from the configuration (Matcher::bonus_for caches it).
std::uint16_t compute_bonus(const MatcherConfig& config, CharClass prev, CharClass cur);

}  // namespace fuzzy
