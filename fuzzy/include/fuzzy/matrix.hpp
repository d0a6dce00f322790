// The matcher's fixed scratch block and the dynamic-programming layout the optimal alignment uses
// inside it, so scoring never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "fuzzy/chars.hpp"

namespace fuzzy {

class Matcher;

/// One cell of the current matrix row: the best score of an alignment ending here (0: none) and
/// the run bonus that alignment carries.
struct ScoreCell {
    std::uint16_t score;
    std::uint8_t run_bonus;
    std::uint8_t consecutive;  ///< reached through the consecutive path
};

/// Working memory of one optimal alignment over a window of `w` positions and a needle of `n`
/// characters, laid out inside a MatrixSlab. `C` is the haystack character type (byte or scalar).
template <class C>
struct MatcherDataView {
    C* haystack;              ///< the window, folded by setup
    std::uint8_t* bonus;      ///< position bonus of every window position
    std::uint16_t* row_offs;  ///< first window position each needle character can take
    ScoreCell* cells;         ///< the current matrix row, indexed by column (position − row)
    std::uint8_t* matrix;     ///< per-cell bytes for matched-position reconstruction (unused)
    std::size_t w;            ///< window length
    std::size_t n;            ///< needle length (at least 2)
    std::size_t cols;         ///< w − n + 1

    /// Folds the window in place, stores the bonuses (the class before the window is
    /// `prev_class`), computes the row offsets and scores rows 0 and 1. False when some needle
    /// character cannot be placed.
    template <class N>
    bool setup(const Matcher& matcher, std::span<const N> needle, CharClass prev_class);

    /// Scores rows 2 to n − 1, each overwriting the previous one in place.
    template <class N>
    void populate_matrix(std::span<const N> needle);

    /// The highest score in the last row (call after populate_matrix).
    std::uint16_t best_score() const;

  private:
    template <class N>
    void score_row(std::size_t row, N needle_char);
};

/// The matcher's 133120-byte, 8-byte aligned, zero-filled scratch block, allocated once.
class MatrixSlab {
  public:
    static constexpr std::size_t SIZE = 133120;
    static constexpr std::size_t MAX_NEEDLE = 2048;
    static constexpr std::size_t MAX_WINDOW = 65535;
    static constexpr std::size_t MAX_CELLS = 102400;

    MatrixSlab();

    /// Total bytes a view over a window of `w` positions and a needle of `n` characters needs
    /// (`scalar`: the haystack is in scalar form).
    static std::size_t required_size(std::size_t w, std::size_t n, bool scalar);

    /// True when a window of `w` positions and a needle of `n` characters fit the limits.
    static bool fits(std::size_t w, std::size_t n, bool scalar);

    /// Lays a view out for `window` (copied into the block) and a needle of `n` characters, or
    /// refuses (nullopt) when the problem exceeds the limits.
    template <class C>
    std::optional<MatcherDataView<C>> alloc(std::span<const C> window, std::size_t n);

  private:
    struct Free {
        void operator()(std::byte* p) const;
    };
    std::unique_ptr<std::byte[], Free> block_;
};

}  // namespace fuzzy
