// Constant Unicode tables the matcher folds characters with: simple case folding and accent
// folding. Generated from the Unicode 15.0 data files by fuzzy/tools/gen_tables.py.
#pragma once

#include <array>
#include <cstdint>

namespace fuzzy::tables {

/// One simple case-folding pair: `source` folds to `target`.
struct CaseFoldPair {
    char32_t source;
    char32_t target;
};

/// The simple case folding of Unicode 15.0 (statuses C and S), sorted by source.
extern const std::array<CaseFoldPair, 1454> CASE_FOLDING;

inline constexpr char32_t TABLE1_START = 0x00C0;  ///< first scalar of TABLE1
inline constexpr char32_t TABLE2_START = 0x1D00;  ///< first scalar of TABLE2
inline constexpr char32_t TABLE3_START = 0x2071;  ///< first scalar of TABLE3

/// Accent folding of U+00C0..U+036F: each entry is its character's Latin base letter or itself.
extern const std::array<char32_t, 688> TABLE1;
/// Accent folding of U+1D00..U+1EF1 (small capitals, subscripts, Latin Extended Additional).
extern const std::array<char32_t, 498> TABLE2;
/// Accent folding of U+2071..U+2184 (superscript and subscript letters, reversed c).
extern const std::array<char32_t, 276> TABLE3;

}  // namespace fuzzy::tables
