// The scratch block and the alignment matrix rows. Two rows exist at a time, each holding only
// the positions where its needle character matches, so a row costs a byte search plus work
// proportional to its matches rather than to the window.
#include "fuzzy/matrix.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "find.hpp"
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

// Byte offsets from the start of the block; the window's own characters sit at offset 0.
struct Layout {
    std::size_t bonus;
    std::size_t row_offs;
    std::size_t cells;
    std::size_t matrix;
    std::size_t total;
};

// Needs n <= w, or `cols` wraps. A row has w - n + 1 possible positions, because n - 1 characters
// must fit around it. For a byte window with w = 10 and n = 3: cols 8, bonus 10, row_offs 20,
// cells 26 rounded up to 32, matrix 32 + 64 = 96, total 96 + 24 = 120. The rounding keeps the
// 16-bit offsets and the row entries aligned.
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

// Memory from `aligned_alloc` has to go back through `free`; the default deleter's `delete` would
// be undefined behaviour.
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

// The limits come first: n > w must be ruled out before `required_size` subtracts them. Positions
// are stored in 16 bits throughout, so MAX_WINDOW has to stay within that range.
bool MatrixSlab::fits(std::size_t w, std::size_t n, bool scalar) {
    if (n > MAX_NEEDLE || w > MAX_WINDOW || n * w > MAX_CELLS || n > w) return false;
    return required_size(w, n, scalar) <= SIZE;
}

// Lays a view over the one shared block, so a second call overwrites what an earlier view points
// to. The view owns nothing and must not outlive the slab.
template <class C>
std::optional<MatcherDataView<C>> MatrixSlab::alloc(std::span<const C> window, std::size_t n) {
    constexpr bool scalar = sizeof(C) == 4;
    const std::size_t w = window.size();
    if (!fits(w, n, scalar)) return std::nullopt;
    const Layout l = layout(w, n, scalar);
    std::byte* base = block_.get();
    MatcherDataView<C> view{};
    view.w = w;
    view.n = n;
    view.cols = w - n + 1;
    view.haystack = reinterpret_cast<C*>(base);
    view.bonus = reinterpret_cast<std::uint8_t*>(base + l.bonus);
    view.row_offs = reinterpret_cast<std::uint16_t*>(base + l.row_offs);
    // The cell region (8 bytes per column) holds two rows of 4-byte entries; the matrix region
    // (n >= 2 bytes per column) holds their run bonuses.
    view.rows[0] = reinterpret_cast<RowEntry*>(base + l.cells);
    view.rows[1] = view.rows[0] + view.cols;
    view.runs[0] = reinterpret_cast<std::uint8_t*>(base + l.matrix);
    view.runs[1] = view.runs[0] + view.cols;
    // Copied because the scalar form of `setup` folds the characters in place, which must not
    // touch the caller's text.
    std::memcpy(view.haystack, window.data(), w * sizeof(C));
    return view;
}

// Matches the needle greedily from the left and stores in `row_offs[k]` the earliest position
// character k can take; false means some character is missing. In window `xaab` with needle `ab`
// the offsets are 1 and 3, so row 0 later covers 1 to 2 and row 1 only 3. It must succeed before
// either populate method runs.
template <class C>
template <class N>
bool MatcherDataView<C>::setup(const Matcher& matcher, std::span<const N> needle,
                               CharClass prev_class) {
    const bool ignore_case = matcher.config().ignore_case;
    if constexpr (sizeof(C) == 1) {
        // Byte form: the window stays unfolded and is searched with the byte rule, which is the
        // same as comparing folded bytes; bonuses are computed only where a row matches.
        byte_setup_ = ByteSetup{matcher.byte_classes(), &matcher, prev_class, ignore_case};
        std::size_t pos = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t idx = find_folded(pos, w, static_cast<std::uint8_t>(needle[k]));
            if (idx == detail::NOT_FOUND) return false;
            row_offs[k] = static_cast<std::uint16_t>(idx);
            // Moving past the hit makes the offsets strictly increasing, so a repeated letter, as
            // in needle `aa`, needs two separate positions.
            pos = idx + 1;
        }
    } else {
        const bool normalize = matcher.config().normalize;
        std::size_t k = 0;
        for (std::size_t j = 0; j < w; ++j) {
            const C raw = haystack[j];
            // The class comes from the raw character: after folding, an upper-case letter would no
            // longer earn its camel-case bonus.
            const CharClass cls = matcher.scalar_class(raw);
            const C folded = fold_scalar(raw, normalize, ignore_case);
            haystack[j] = folded;
            bonus[j] = static_cast<std::uint8_t>(matcher.bonus_for(prev_class, cls));
            prev_class = cls;
            // The loop runs on after the last needle character is placed, since the rest of the
            // window still needs folding and bonuses; `k < n` then guards the needle access.
            if (k < n && detail::same_char(folded, needle[k])) {
                row_offs[k] = static_cast<std::uint16_t>(j);
                ++k;
            }
        }
        if (k < n) return false;
    }
    return true;
}

template <class C>
std::size_t MatcherDataView<C>::find_folded(std::size_t from, std::size_t to, std::uint8_t c) const
    requires(sizeof(C) == 1) {
    // A folded byte is never an upper-case letter.
    if (byte_setup_.ignore_case && c >= 'A' && c <= 'Z') return detail::NOT_FOUND;
    // Also keeps `to - from` from wrapping; `collect` gets here with from == to after a hit in the
    // last column.
    if (from >= to) return detail::NOT_FOUND;
    const std::size_t idx =
        detail::find_byte(haystack + from, to - from, c, byte_setup_.ignore_case);
    return idx == detail::NOT_FOUND ? idx : from + idx;
}

// The byte window keeps its case, so the classes can still be read from it here. The scalar window
// is already folded, so its bonus has to come from the table `setup` filled.
template <class C>
std::uint16_t MatcherDataView<C>::bonus_at(std::size_t p) const {
    if constexpr (sizeof(C) == 1) {
        const CharClass* classes = byte_setup_.classes;
        const CharClass before = p > 0 ? classes[haystack[p - 1]] : byte_setup_.before;
        return byte_setup_.matcher->bonus_for(before, classes[haystack[p]]);
    } else {
        return bonus[p];
    }
}

template <class C>
template <class N>
void MatcherDataView<C>::populate_matrix(std::span<const N> needle) {
    fill<false>(needle, nullptr);
}

// Clearing first lets a trace be reused. The rows themselves keep only the last two, so the trace
// is what preserves the earlier ones for `walk_back`.
template <class C>
template <class N>
void MatcherDataView<C>::populate_traced(std::span<const N> needle, AlignmentTrace& trace) {
    trace.cells.clear();
    trace.row_starts.clear();
    fill<true>(needle, &trace);
}

template <class C>
template <bool Trace, class N>
void MatcherDataView<C>::fill(std::span<const N> needle, AlignmentTrace* trace) {
    score_first_row<Trace>(needle[0], trace);
    for (std::size_t row = 1; row < n; ++row) score_row<Trace>(row, needle[row], trace);
}

// Returns the number of entries written, in increasing position order, which `score_row` and the
// binary search in `walk_back` both need. With w = 10 and n = 3, row 1 ends at 8, leaving 9 for
// the last character. Since `row_offs[row]` is at least `row`, the entries fit in `cols`.
template <class C>
template <class N>
std::size_t MatcherDataView<C>::collect(std::size_t row, N needle_char, RowEntry* out) const {
    // Row `row` covers the positions from its row offset to the last one that leaves room for
    // the rest of the needle.
    const std::size_t first = row_offs[row];
    const std::size_t last = w - n + row;
    std::size_t count = 0;
    if constexpr (sizeof(C) == 1) {
        const auto c = static_cast<std::uint8_t>(needle_char);
        for (std::size_t p = find_folded(first, last + 1, c); p != detail::NOT_FOUND;
             p = find_folded(p + 1, last + 1, c)) {
            out[count++] = RowEntry{static_cast<std::uint16_t>(p), 0};
        }
    } else {
        for (std::size_t p = first; p <= last; ++p) {
            if (detail::same_char(haystack[p], needle_char)) {
                out[count++] = RowEntry{static_cast<std::uint16_t>(p), 0};
            }
        }
    }
    return count;
}

constexpr std::uint16_t NO_PREDECESSOR = 0xffff;

// Characters skipped before the first match cost nothing. The first bonus is multiplied in the
// score, but the run keeps the plain value for the characters that follow directly.
template <class C>
template <bool Trace, class N>
void MatcherDataView<C>::score_first_row(N needle_char, AlignmentTrace* trace) {
    RowEntry* row = rows[0];
    std::uint8_t* run = runs[0];
    lens[0] = collect(0, needle_char, row);
    if constexpr (Trace) trace->row_starts.push_back(trace->cells.size());
    for (std::size_t k = 0; k < lens[0]; ++k) {
        const auto b = static_cast<std::uint8_t>(bonus_at(row[k].pos));
        row[k].score = static_cast<std::uint16_t>(SCORE_MATCH + b * BONUS_FIRST_CHAR_MULTIPLIER);
        run[k] = b;
        if constexpr (Trace) trace->cells.push_back({row[k].pos, row[k].score, NO_PREDECESSOR});
    }
}

// Rows alternate between two buffers by parity: row 3 reads buffer 0 and writes buffer 1. Rows
// must therefore be scored in order.
template <class C>
template <bool Trace, class N>
void MatcherDataView<C>::score_row(std::size_t index, N needle_char, AlignmentTrace* trace) {
    const RowEntry* prev = rows[(index - 1) & 1];
    const std::uint8_t* prev_run = runs[(index - 1) & 1];
    const std::size_t prev_len = lens[(index - 1) & 1];
    RowEntry* cur = rows[index & 1];
    std::uint8_t* cur_run = runs[index & 1];
    const std::size_t len = collect(index, needle_char, cur);
    lens[index & 1] = len;

    // The gap value at p is the best previous-row score at q <= p - 2 less 3 for the first
    // skipped position and 1 for each further one, never below 0: max(S(q) + q) - p - 1.
    // Traced, the gap path's predecessor is the cell that gives the gap value (the rightmost of
    // equals).
    std::size_t q = 0;
    int best = -1;
    [[maybe_unused]] std::uint16_t best_pos = NO_PREDECESSOR;
    if constexpr (Trace) trace->row_starts.push_back(trace->cells.size());
    for (std::size_t k = 0; k < len; ++k) {
        const std::size_t p = cur[k].pos;
        // q only moves forward over the whole row, as positions increase in both rows, so the cost
        // is linear. When it stops, `prev[q]` is the first entry at p - 1 or later, the only one
        // that can be adjacent.
        while (q < prev_len && prev[q].pos + 2u <= p) {
            const int value = static_cast<int>(prev[q].score) + static_cast<int>(prev[q].pos);
            if constexpr (Trace) {
                if (value >= best) best_pos = prev[q].pos;
            }
            best = std::max(best, value);
            ++q;
        }
        // A previous score of 24 at position 2 gives best = 26; at p = 5 the gap value is 26 - 5 -
        // 1 = 20, that is 24 less 3 and 1 for the two skipped positions. With nothing two or more
        // back, best is still -1 and the value is clamped to 0.
        const int g = best - static_cast<int>(p) - 1;
        const auto gap = static_cast<std::uint16_t>(g > 0 ? g : 0);
        const std::uint16_t b = bonus_at(p);
        const auto gap_path = static_cast<std::uint16_t>(gap + b);
        if (q < prev_len && prev[q].pos + 1u == p) {
            // A run carries the bonus it began with, at least BONUS_CONSECUTIVE, and a stronger
            // boundary inside it takes over. A smaller bonus b that still exceeds the run counts
            // for this character through `std::max(run, b)` but is not carried on.
            std::uint16_t run = std::max<std::uint16_t>(prev_run[q], BONUS_CONSECUTIVE);
            if (b >= BONUS_BOUNDARY && b > run) run = b;
            const auto consecutive_path =
                static_cast<std::uint16_t>(prev[q].score + std::max(run, b));
            // On a tie the gap path wins, which also decides the stored run and the traced
            // predecessor.
            if (consecutive_path > gap_path) {
                cur[k].score = static_cast<std::uint16_t>(consecutive_path + SCORE_MATCH);
                cur_run[k] = static_cast<std::uint8_t>(run);
                if constexpr (Trace)
                    trace->cells.push_back({cur[k].pos, cur[k].score, prev[q].pos});
                continue;
            }
        }
        // After a gap a new run begins, with this character's own bonus.
        cur[k].score = static_cast<std::uint16_t>(gap_path + SCORE_MATCH);
        cur_run[k] = static_cast<std::uint8_t>(b);
        if constexpr (Trace) trace->cells.push_back({cur[k].pos, cur[k].score, best_pos});
    }
}

// Appends one position per needle character and returns the score. The last row must have a cell,
// which holds once `setup` has succeeded.
std::uint16_t AlignmentTrace::walk_back(std::size_t offset,
                                        std::vector<std::uint32_t>& positions) const {
    const std::size_t rows = row_starts.size();
    const auto row_begin = [&](std::size_t r) { return cells.begin() + row_starts[r]; };
    const auto row_end = [&](std::size_t r) {
        return r + 1 < rows ? cells.begin() + row_starts[r + 1] : cells.end();
    };
    auto cell = row_begin(rows - 1);
    for (auto it = cell; it != row_end(rows - 1); ++it) {
        // `>=` picks the rightmost of equal scores.
        if (it->score >= cell->score) cell = it;
    }
    const std::uint16_t score = cell->score;
    const std::size_t first = positions.size();
    positions.resize(first + rows);
    for (std::size_t r = rows; r-- > 0;) {
        // Filled from the back, so the new positions come out ascending behind those already
        // present; `offset` turns window positions into haystack positions.
        positions[first + r] = static_cast<std::uint32_t>(offset + cell->pos);
        // Cells of row 0 hold NO_PREDECESSOR, so the walk has to stop before looking it up.
        if (r == 0) break;
        const std::uint16_t from = cell->from;
        // `from` is the position of a cell in the row above and that row is sorted, so the search
        // lands exactly on it.
        cell = std::lower_bound(row_begin(r - 1), row_end(r - 1), from,
                                [](const TracedCell& c, std::uint16_t pos) { return c.pos < pos; });
    }
    return score;
}

// Valid after a populate method, while the last row is still in its buffer: for n = 3 that is
// buffer 0.
template <class C>
std::uint16_t MatcherDataView<C>::best_score() const {
    const RowEntry* last = rows[(n - 1) & 1];
    std::uint16_t best = 0;
    for (std::size_t k = 0; k < lens[(n - 1) & 1]; ++k) best = std::max(best, last[k].score);
    return best;
}

template std::optional<MatcherDataView<std::uint8_t>> MatrixSlab::alloc(
    std::span<const std::uint8_t>, std::size_t);
template std::optional<MatcherDataView<char32_t>> MatrixSlab::alloc(std::span<const char32_t>,
                                                                    std::size_t);
template struct MatcherDataView<std::uint8_t>;
template struct MatcherDataView<char32_t>;
// Instantiating the struct does not instantiate its member templates, so each form pair used from
// another source file needs its own line. A byte window with a scalar needle is absent because
// `fuzzy_match_optimal` rejects that pair first.
template bool MatcherDataView<std::uint8_t>::setup(const Matcher&, std::span<const std::uint8_t>,
                                                   CharClass);
template bool MatcherDataView<char32_t>::setup(const Matcher&, std::span<const std::uint8_t>,
                                               CharClass);
template bool MatcherDataView<char32_t>::setup(const Matcher&, std::span<const char32_t>,
                                               CharClass);
template void MatcherDataView<std::uint8_t>::populate_matrix(std::span<const std::uint8_t>);
template void MatcherDataView<char32_t>::populate_matrix(std::span<const std::uint8_t>);
template void MatcherDataView<char32_t>::populate_matrix(std::span<const char32_t>);
template void MatcherDataView<std::uint8_t>::populate_traced(std::span<const std::uint8_t>,
                                                             AlignmentTrace&);
template void MatcherDataView<char32_t>::populate_traced(std::span<const std::uint8_t>,
                                                         AlignmentTrace&);
template void MatcherDataView<char32_t>::populate_traced(std::span<const char32_t>,
                                                         AlignmentTrace&);

}  // namespace fuzzy
