// The matcher's fixed scratch block and the dynamic-programming layout the optimal alignment uses
// inside it, so scoring never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzzy/chars.hpp"

namespace fuzzy {

class Matcher;

/// A matched cell of a matrix row: the window position of the needle character and the best
/// score of an alignment ending there. Rows hold only the positions where their character
/// matches; every other cell is "no match" and contributes nothing.
struct RowEntry {
    std::uint16_t pos;
    std::uint16_t score;
};

/// A scored cell kept for walking the best alignment back: where the previous needle character
/// sits in the best alignment ending here (window positions; none for the first row).
struct TracedCell {
    std::uint16_t pos;
    std::uint16_t score;
    std::uint16_t from;
};

/// Every scored row of one alignment. Only the positions are wanted from it, for a handful of
/// texts, so it lives on the heap rather than in the scratch block.
struct AlignmentTrace {
    std::vector<TracedCell> cells;        ///< the rows one after the other, each by position
    std::vector<std::size_t> row_starts;  ///< index in `cells` of each row's first cell

    /// The best score of the last row and, appended to `positions` with `offset` added, the
    /// positions of the alignment that reaches it (ties go to the rightmost end). Needs at least
    /// one cell in every row.
    std::uint16_t walk_back(std::size_t offset, std::vector<std::uint32_t>& positions) const;
};

/// Working memory of one optimal alignment over a window of `w` positions and a needle of `n`
/// characters, laid out inside a MatrixSlab. `C` is the haystack character type (byte or scalar).
template <class C>
struct MatcherDataView {
    C* haystack;              ///< the window (scalar form: folded by setup)
    std::uint8_t* bonus;      ///< position bonus of every window position (scalar form)
    std::uint16_t* row_offs;  ///< first window position each needle character can take
    RowEntry* rows[2];        ///< the previous and the current row (cell region, cols each)
    std::uint8_t* runs[2];    ///< run bonus of each row entry (matrix region, cols each)
    std::size_t lens[2];      ///< entries in each row
    std::size_t w;            ///< window length
    std::size_t n;            ///< needle length (at least 2)
    std::size_t cols;         ///< w − n + 1

    /// Computes the row offsets (the class before the window is `prev_class`); a scalar-form
    /// window is folded in place and its bonuses stored first. False when some needle character
    /// cannot be placed.
    template <class N>
    bool setup(const Matcher& matcher, std::span<const N> needle, CharClass prev_class);

    /// Scores rows 0 to n − 1, each replacing the row before the previous one.
    template <class N>
    void populate_matrix(std::span<const N> needle);

    /// populate_matrix, keeping every row and each cell's predecessor in `trace`.
    template <class N>
    void populate_traced(std::span<const N> needle, AlignmentTrace& trace);

    /// The highest score in the last row (call after populate_matrix).
    std::uint16_t best_score() const;

  private:
    /// What the byte form needs to compute bonuses on demand.
    struct ByteSetup {
        const CharClass* classes = nullptr;
        const Matcher* matcher = nullptr;
        CharClass before = CharClass::Whitespace;
        bool ignore_case = false;
    };
    ByteSetup byte_setup_{};

    std::size_t find_folded(std::size_t from, std::size_t to, std::uint8_t c) const
        requires(sizeof(C) == 1);
    std::uint16_t bonus_at(std::size_t p) const;
    template <class N>
    std::size_t collect(std::size_t row, N needle_char, RowEntry* out) const;
    template <bool Trace, class N>
    void fill(std::span<const N> needle, AlignmentTrace* trace);
    template <bool Trace, class N>
    void score_first_row(N needle_char, AlignmentTrace* trace);
    template <bool Trace, class N>
    void score_row(std::size_t row, N needle_char, AlignmentTrace* trace);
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
