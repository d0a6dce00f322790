// The scratch block and the alignment matrix rows. Only one row of cells exists at a time; it is
// indexed by column (position minus row), so a cell's diagonal predecessor is the cell itself
// before it is overwritten.
#include "fuzzy/matrix.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fuzzy/matcher.hpp"
#include "haystack.hpp"

namespace fuzzy {
namespace {

constexpr std::size_t up2(std::size_t x) {
    return (x + 1) & ~std::size_t{1};
}
constexpr std::size_t up8(std::size_t x) {
    return (x + 7) & ~std::size_t{7};
}
constexpr std::size_t CELL_BYTES = 8;

struct Layout {
    std::size_t bonus;
    std::size_t row_offs;
    std::size_t cells;
    std::size_t matrix;
    std::size_t total;
};

Layout layout(std::size_t w, std::size_t n, bool scalar) {
    const std::size_t cols = w - n + 1;
    Layout l{};
    l.bonus = scalar ? 4 * w : w;
    l.row_offs = up2(l.bonus + w);
    l.cells = up8(l.row_offs + 2 * n);
    l.matrix = l.cells + CELL_BYTES * cols;
    l.total = l.matrix + n * cols;
    return l;
}

}  // namespace

void MatrixSlab::Free::operator()(std::byte* p) const {
    std::free(p);
}

MatrixSlab::MatrixSlab() : block_(static_cast<std::byte*>(std::aligned_alloc(8, SIZE))) {
    if (!block_) throw std::bad_alloc();
    std::memset(block_.get(), 0, SIZE);
}

std::size_t MatrixSlab::required_size(std::size_t w, std::size_t n, bool scalar) {
    return layout(w, n, scalar).total;
}

bool MatrixSlab::fits(std::size_t w, std::size_t n, bool scalar) {
    if (n > MAX_NEEDLE || w > MAX_WINDOW || n * w > MAX_CELLS || n > w) return false;
    return required_size(w, n, scalar) <= SIZE;
}

template <class C>
std::optional<MatcherDataView<C>> MatrixSlab::alloc(std::span<const C> window, std::size_t n) {
    constexpr bool scalar = sizeof(C) == 4;
    const std::size_t w = window.size();
    if (!fits(w, n, scalar)) return std::nullopt;
    const Layout l = layout(w, n, scalar);
    std::byte* base = block_.get();
    MatcherDataView<C> view{};
    view.haystack = reinterpret_cast<C*>(base);
    view.bonus = reinterpret_cast<std::uint8_t*>(base + l.bonus);
    view.row_offs = reinterpret_cast<std::uint16_t*>(base + l.row_offs);
    view.cells = reinterpret_cast<ScoreCell*>(base + l.cells);
    view.matrix = reinterpret_cast<std::uint8_t*>(base + l.matrix);
    view.w = w;
    view.n = n;
    view.cols = w - n + 1;
    std::memcpy(view.haystack, window.data(), w * sizeof(C));
    return view;
}

template <class C>
template <class N>
bool MatcherDataView<C>::setup(const Matcher& matcher, std::span<const N> needle,
                               CharClass prev_class) {
    const bool ignore_case = matcher.config().ignore_case;
    const bool normalize = matcher.config().normalize;
    std::size_t k = 0;
    for (std::size_t j = 0; j < w; ++j) {
        const C raw = haystack[j];
        CharClass cls;
        C folded;
        if constexpr (sizeof(C) == 1) {
            cls = matcher.byte_class(raw);
            folded = ignore_case ? ascii_lower(raw) : raw;
        } else {
            cls = matcher.scalar_class(raw);
            folded = fold_scalar(raw, normalize, ignore_case);
        }
        haystack[j] = folded;
        bonus[j] = static_cast<std::uint8_t>(matcher.bonus_for(prev_class, cls));
        prev_class = cls;
        if (k < n && detail::same_char(folded, needle[k])) {
            row_offs[k] = static_cast<std::uint16_t>(j);
            ++k;
        }
    }
    if (k < n) return false;

    for (std::size_t c = row_offs[0]; c < cols; ++c) {
        if (detail::same_char(haystack[c], needle[0])) {
            cells[c] = ScoreCell{
                static_cast<std::uint16_t>(SCORE_MATCH + bonus[c] * BONUS_FIRST_CHAR_MULTIPLIER),
                bonus[c], 0};
        } else {
            cells[c] = ScoreCell{0, 0, 0};
        }
    }
    score_row(1, needle[1]);
    return true;
}

template <class C>
template <class N>
void MatcherDataView<C>::populate_matrix(std::span<const N> needle) {
    for (std::size_t row = 2; row < n; ++row) score_row(row, needle[row]);
}

template <class C>
template <class N>
void MatcherDataView<C>::score_row(std::size_t row, N needle_char) {
    using detail::sat_sub;
    // Columns of the previous row start at its row offset; those before this row's own start
    // only feed the gap value.
    const std::size_t prev_start = row_offs[row - 1] - (row - 1);
    const std::size_t start = row_offs[row] - row;
    std::uint16_t gap = 0;
    std::uint16_t left = 0;  // previous row's score one column to the left
    for (std::size_t c = prev_start; c < start; ++c) {
        gap = std::max(sat_sub(gap, PENALTY_GAP_EXTENSION), sat_sub(left, PENALTY_GAP_START));
        left = cells[c].score;
    }
    const C* hay = haystack + row;
    const std::uint8_t* bon = bonus + row;
    for (std::size_t c = start; c < cols; ++c) {
        gap = std::max(sat_sub(gap, PENALTY_GAP_EXTENSION), sat_sub(left, PENALTY_GAP_START));
        const ScoreCell diag = cells[c];
        left = diag.score;
        if (!detail::same_char(hay[c], needle_char)) {
            cells[c] = ScoreCell{0, 0, 0};
            continue;
        }
        const std::uint16_t b = bon[c];
        const auto gap_path = static_cast<std::uint16_t>(gap + b);
        if (diag.score != 0) {
            std::uint16_t run = std::max<std::uint16_t>(diag.run_bonus, BONUS_CONSECUTIVE);
            if (b >= BONUS_BOUNDARY && b > run) run = b;
            const auto consecutive_path = static_cast<std::uint16_t>(diag.score + std::max(run, b));
            if (consecutive_path > gap_path) {
                cells[c] = ScoreCell{static_cast<std::uint16_t>(consecutive_path + SCORE_MATCH),
                                     static_cast<std::uint8_t>(run), 1};
                continue;
            }
        }
        cells[c] = ScoreCell{static_cast<std::uint16_t>(gap_path + SCORE_MATCH),
                             static_cast<std::uint8_t>(b), 0};
    }
}

template <class C>
std::uint16_t MatcherDataView<C>::best_score() const {
    std::uint16_t best = 0;
    for (std::size_t c = row_offs[n - 1] - (n - 1); c < cols; ++c) {
        best = std::max(best, cells[c].score);
    }
    return best;
}

template std::optional<MatcherDataView<std::uint8_t>> MatrixSlab::alloc(
    std::span<const std::uint8_t>, std::size_t);
template std::optional<MatcherDataView<char32_t>> MatrixSlab::alloc(std::span<const char32_t>,
                                                                    std::size_t);
template struct MatcherDataView<std::uint8_t>;
template struct MatcherDataView<char32_t>;
template bool MatcherDataView<std::uint8_t>::setup(const Matcher&, std::span<const std::uint8_t>,
                                                   CharClass);
template bool MatcherDataView<char32_t>::setup(const Matcher&, std::span<const std::uint8_t>,
                                               CharClass);
template bool MatcherDataView<char32_t>::setup(const Matcher&, std::span<const char32_t>,
                                               CharClass);
template void MatcherDataView<std::uint8_t>::populate_matrix(std::span<const std::uint8_t>);
template void MatcherDataView<char32_t>::populate_matrix(std::span<const std::uint8_t>);
template void MatcherDataView<char32_t>::populate_matrix(std::span<const char32_t>);

}  // namespace fuzzy
