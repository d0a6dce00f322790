// Straight-from-the-rules scoring used as the oracle of the equivalence tests.
#include "reference.hpp"

#include <algorithm>
#include <vector>

#include "fuzzy/chars.hpp"

namespace fuzzy::reference {
namespace {

using u16 = std::uint16_t;

// Subtraction that stops at 0, so a penalty larger than the score gives 0: sub(2, 3) is 0, where a
// plain u16 result would wrap to 65535.
u16 sub(u16 a, u16 b) {
    return a > b ? static_cast<u16>(a - b) : u16{0};
}

CharClass class_at(const MatcherConfig& c, Utf32Str h, std::size_t i) {
    if (h.is_bytes()) return char_class_ascii(h.bytes()[i], c.delimiters);
    return char_class(h.get(i), c.delimiters);
}

// Position 0 has no neighbour, so the configured start class stands in for one and i - 1 cannot
// wrap.
CharClass class_before(const MatcherConfig& c, Utf32Str h, std::size_t i) {
    return i == 0 ? c.start_class : class_at(c, h, i - 1);
}

// Classes come from the unfolded haystack, so the B of "fooBar" still earns its lower-to-upper
// bonus when case is ignored.
u16 position_bonus(const MatcherConfig& c, Utf32Str h, std::size_t i) {
    return bonus(c, class_before(c, h, i), class_at(c, h, i));
}

// Folds the haystack side only; needle characters are compared as they come, so they must already
// be folded. For a byte haystack the normalize switch has no effect.
char32_t folded(const MatcherConfig& c, Utf32Str h, std::size_t i) {
    const char32_t x = h.get(i);
    if (h.is_bytes()) {
        return (c.ignore_case && x >= 'A' && x <= 'Z') ? x + 32 : x;
    }
    // The accent goes first, so a capital accented letter becomes a plain capital that case
    // folding can then lower.
    char32_t y = c.normalize ? accent_fold(x) : x;
    return c.ignore_case ? case_fold(y) : y;
}

/// Whether haystack position i holds needle character k (the occurrence rule).
bool occurrence_char(const MatcherConfig& c, Utf32Str h, std::size_t i, Utf32Str n, std::size_t k) {
    if (h.is_bytes()) {
        const char32_t nc = n.get(k);
        const char32_t hc = h.get(i);
        if (hc == nc) return true;
        // This works in one direction only: a needle 'f' (102) also accepts 'F' (70), but a needle
        // 'F' accepts nothing except 'F'.
        return c.ignore_case && nc >= 'a' && nc <= 'z' && hc == nc - 32;
    }
    return folded(c, h, i) == n.get(k);
}

// Counts the whitespace to skip at the front. A text that is whitespace throughout gives 0 instead
// of its full length, so it stays available for matching.
std::size_t leading(Utf32Str h) {
    std::size_t i = 0;
    auto ws = [&](std::size_t k) {
        return h.is_bytes() ? is_byte_whitespace(static_cast<std::uint8_t>(h.get(k)))
                            : is_white_space(h.get(k));
    };
    while (i < h.size() && ws(i)) ++i;
    return i == h.size() ? 0 : i;
}

// The mirror of leading(), with the same 0 for an all-whitespace text. The index cannot wrap,
// because i < h.size() is tested before ws() runs.
std::size_t trailing(Utf32Str h) {
    std::size_t i = 0;
    auto ws = [&](std::size_t k) {
        return h.is_bytes() ? is_byte_whitespace(static_cast<std::uint8_t>(h.get(k)))
                            : is_white_space(h.get(k));
    };
    while (i < h.size() && ws(h.size() - 1 - i)) ++i;
    return i == h.size() ? 0 : i;
}

/// Occurrence choice over [from, h − n]: strictly better first character wins; a bonus of at
/// least the whitespace bonus ends the scan.
std::optional<std::size_t> choose_occurrence(const MatcherConfig& c, Utf32Str h, Utf32Str n,
                                             std::size_t from) {
    std::optional<std::size_t> best;
    u16 best_score = 0;
    for (std::size_t p = from; p + n.size() <= h.size(); ++p) {
        bool all = true;
        for (std::size_t k = 0; k < n.size(); ++k) all = all && occurrence_char(c, h, p + k, n, k);
        if (!all) continue;
        const u16 b = position_bonus(c, h, p);
        const u16 s = static_cast<u16>(16 + 2 * b);
        // An occurrence scores at least 16, so the first one always replaces the initial 0. The
        // strict comparison then keeps the earliest among equals.
        if (s > best_score) {
            best_score = s;
            best = p;
            if (b >= c.whitespace_bonus) break;
        }
    }
    return best;
}

/// The window [start, end) a fuzzy needle of at least two characters is aligned in: from the
/// first place of its first character that leaves room for the rest to the last place of its
/// last character. The byte form finds the characters between in order first (the window then
/// ends no earlier than where they do); the scalar form looks at the first and the last alone.
struct Window {
    std::size_t start;
    std::size_t end;
};

std::optional<Window> fuzzy_window(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    const std::size_t hl = h.size();
    const std::size_t nl = n.size();
    std::size_t start = 0;
    while (start + nl <= hl && !occurrence_char(c, h, start, n, 0)) ++start;
    if (start + nl > hl) return std::nullopt;
    // In the byte form this moves just past each needle character found in turn, so a missing
    // middle character is refused here.
    std::size_t from = start + 1;
    if (h.is_bytes()) {
        for (std::size_t k = 1; k < nl; ++k) {
            while (from < hl && !occurrence_char(c, h, from, n, k)) ++from;
            if (from == hl) return std::nullopt;
            ++from;
        }
    }
    // The backward scan stops at from, so it misses a last character sitting at from - 1. For
    // bytes that place is already known and becomes the default; for scalars 0 means "not found"
    // and fails the length test below.
    std::size_t end = h.is_bytes() ? from : 0;
    // The test uses q before the decrement, so the scan visits hl - 1 down to from. For "ab" in
    // "axbxxb" from is 3, the b at 5 is found and the window is [0, 6).
    for (std::size_t q = hl; q-- > from;) {
        if (occurrence_char(c, h, q, n, nl - 1)) {
            end = q + 1;
            break;
        }
    }
    // Only the scalar form can fail here: "eqb" in "ebx" finds its b at 1, and an end of 2 leaves
    // no room for three characters.
    if (end < start + nl) return std::nullopt;
    return Window{start, end};
}

}  // namespace

MatcherConfig launcher_config() {
    MatcherConfig c;
    c.delimiters = {'/', ',', ':', ';', '|'};
    return c;
}

// The order of the tests is the rule. What precedes a word character decides first, so a digit
// after a space gets the whitespace bonus and not the 5 for a digit after a letter. A delimiter
// character itself falls through to 0.
u16 bonus(const MatcherConfig& c, CharClass prev, CharClass cur) {
    const bool word = cur == CharClass::Lower || cur == CharClass::Upper ||
                      cur == CharClass::Letter || cur == CharClass::Digit;
    if (word && prev == CharClass::Whitespace) return c.whitespace_bonus;
    if (word && prev == CharClass::Delimiter) return c.delimiter_bonus;
    if (word && prev == CharClass::Other) return 8;
    if ((prev == CharClass::Lower && cur == CharClass::Upper) ||
        (prev != CharClass::Digit && cur == CharClass::Digit)) {
        return 5;
    }
    if (cur == CharClass::Whitespace) return c.whitespace_bonus;
    if (cur == CharClass::Other) return 8;
    return 0;
}

// Needs a non-empty needle whose first character sits at start; that position is scored without
// being compared. From there each needle character is taken at its earliest place inside the
// window.
u16 calculate_score(const MatcherConfig& c, Utf32Str h, Utf32Str n, std::size_t start,
                    std::size_t end) {
    u16 run_bonus = position_bonus(c, h, start);
    u16 score = static_cast<u16>(16 + 2 * run_bonus);
    std::size_t run = 1;
    bool gap = false;
    std::size_t next = 1;
    for (std::size_t p = start + 1; p < end; ++p) {
        // After the last needle character has matched, next equals n.size(); the clamp keeps the
        // index in range.
        const std::size_t k = std::min(next, n.size() - 1);
        if (folded(c, h, p) == n.get(k)) {
            const u16 b = position_bonus(c, h, p);
            u16 char_bonus = b;
            // The first character after a gap opens a new run and sets its bonus. Later ones
            // inherit it, so "fire" at a word start after a space scores 36 + 3 * 26 = 114 with a
            // whitespace bonus of 10.
            if (run == 0) {
                run_bonus = b;
            } else {
                // A strong boundary inside a run replaces a weaker inherited bonus for the rest of
                // that run.
                if (b >= 8 && b > run_bonus) run_bonus = b;
                char_bonus = std::max<u16>({b, run_bonus, 4});
            }
            score = static_cast<u16>(score + 16 + char_bonus);
            ++run;
            gap = false;
            ++next;
        } else {
            // The first skipped position costs 3 and each further one 1, so a gap of 20 costs 3 +
            // 19 = 22.
            score = sub(score, gap ? 1 : 3);
            run = 0;
            gap = true;
        }
    }
    return score;
}

// Needs a non-empty needle, since its first character is read unchecked. The forward pass fixes
// the earliest possible end, and the backward pass then pulls the start as far right as that end
// allows.
std::optional<u16> greedy(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    if (h.is_bytes() && !n.is_bytes()) return std::nullopt;
    std::size_t p = 0;
    while (p < h.size() && folded(c, h, p) != n.get(0)) ++p;
    if (p == h.size()) return std::nullopt;
    const std::size_t first = p;
    std::size_t k = 1;
    for (++p; p < h.size() && k < n.size(); ++p) {
        if (folded(c, h, p) == n.get(k)) ++k;
    }
    if (k < n.size()) return std::nullopt;
    // The loop steps p once more after the final match, so p is already the exclusive end.
    const std::size_t end = p;
    std::size_t start = first;
    std::size_t j = n.size();
    // For "fox" in "firefox" the forward pass gives [0, 7); going back over x, o and f stops at 4,
    // so [4, 7) is scored and the f at 0 is ignored.
    for (std::size_t q = end; q-- > first;) {
        if (folded(c, h, q) == n.get(j - 1)) {
            if (--j == 0) {
                start = q;
                break;
            }
        }
    }
    return calculate_score(c, h, n, start, end);
}

// Matches the needle against exactly [start, end), with no skipping, and leaves the scoring to
// calculate_score.
std::optional<u16> exact_impl(const MatcherConfig& c, Utf32Str h, Utf32Str n, std::size_t start,
                              std::size_t end) {
    // The order test comes first because end - start would wrap for a reversed range.
    if (end < start || n.size() != end - start) return std::nullopt;
    if (n.empty()) return u16{0};
    if (h.is_bytes() && !n.is_bytes()) return std::nullopt;
    for (std::size_t k = 0; k < n.size(); ++k) {
        char32_t nc = n.get(k);
        if (h.is_bytes() && c.ignore_case && nc >= 'A' && nc <= 'Z') nc += 32;
        if (folded(c, h, start + k) != nc) return std::nullopt;
    }
    return calculate_score(c, h, n, start, end);
}

std::optional<u16> exact(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    if (n.empty()) return u16{0};
    // A needle that itself begins with whitespace has to match from the very start, so nothing is
    // skipped for it. The other end is treated the same way.
    const std::size_t lead = is_white_space(n.first()) ? 0 : leading(h);
    const std::size_t trail = is_white_space(n.last()) ? 0 : trailing(h);
    // trailing() returns less than the full size for any non-empty text, so this holds only for an
    // empty haystack.
    if (trail == h.size()) return std::nullopt;
    return exact_impl(c, h, n, lead, h.size() - trail);
}

std::optional<u16> prefix(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    if (n.empty()) return u16{0};
    const std::size_t lead = is_white_space(n.first()) ? 0 : leading(h);
    // lead never exceeds h.size(), so the subtraction cannot wrap, and exact_impl is handed a
    // window inside the haystack.
    if (h.size() - lead < n.size()) return std::nullopt;
    return exact_impl(c, h, n, lead, lead + n.size());
}

std::optional<u16> postfix(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    if (n.empty()) return u16{0};
    const std::size_t trail = is_white_space(n.last()) ? 0 : trailing(h);
    // Without this test the start computed below would wrap for a needle longer than the remaining
    // text.
    if (h.size() - trail < n.size()) return std::nullopt;
    return exact_impl(c, h, n, h.size() - trail - n.size(), h.size() - trail);
}

std::optional<u16> substring(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    if (n.size() > h.size()) return std::nullopt;
    if (n.empty()) return u16{0};
    // Equal lengths leave a single candidate, compared whole; unlike exact(), no surrounding
    // whitespace is skipped.
    if (n.size() == h.size()) return exact_impl(c, h, n, 0, h.size());
    if (h.is_bytes() && !n.is_bytes()) return std::nullopt;
    const auto p = choose_occurrence(c, h, n, 0);
    if (!p) return std::nullopt;
    if (n.size() == 1) return static_cast<u16>(16 + 2 * position_bonus(c, h, *p));
    return calculate_score(c, h, n, *p, *p + n.size());
}

// Row i of the matrix places needle character i at every possible position, built from row i - 1
// either directly adjacent or across a gap. The result is the best score over all alignments.
std::optional<u16> fuzzy(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    const std::size_t hl = h.size();
    const std::size_t nl = n.size();
    if (nl > hl) return std::nullopt;
    if (nl == 0) return u16{0};
    if (nl == hl) return exact_impl(c, h, n, 0, hl);
    if (h.is_bytes() && !n.is_bytes()) return std::nullopt;
    if (nl == 1) {
        // A one-character needle is a substring search for it (the byte form only lets a
        // lower-case needle letter match both cases; the scalar form compares folded).
        const auto p = choose_occurrence(c, h, n, 0);
        if (!p) return std::nullopt;
        return static_cast<u16>(16 + 2 * position_bonus(c, h, *p));
    }
    // No alignment starts before the first place of the first character.
    std::size_t from = 0;
    while (from < hl && folded(c, h, from) != n.get(0)) ++from;
    if (from == hl) return std::nullopt;
    // Every position's folded character and bonus from there on, looked up once for all rows.
    std::vector<char32_t> chars(hl);
    std::vector<u16> bonuses(hl);
    for (std::size_t p = from; p < hl; ++p) {
        chars[p] = folded(c, h, p);
        bonuses[p] = position_bonus(c, h, p);
    }
    // Earliest position of every needle character (the row offsets), over the whole haystack.
    std::vector<std::size_t> first(nl);
    std::size_t k = 0;
    for (std::size_t p = from; p < hl && k < nl; ++p) {
        if (chars[p] == n.get(k)) first[k++] = p;
    }
    // Past this point at least one alignment exists, so the maximum taken at the end is a real
    // score.
    if (k < nl) return std::nullopt;
    // S and C for every (character, position); 0 marks "none".
    std::vector<std::vector<u16>> S(nl, std::vector<u16>(hl, 0));
    // C keeps the bonus carried by the run that ends in the same cell, which the next row needs to
    // extend that run.
    std::vector<std::vector<u16>> C(nl, std::vector<u16>(hl, 0));
    for (std::size_t p = first[0]; p < hl; ++p) {
        if (chars[p] == n.get(0)) {
            S[0][p] = static_cast<u16>(16 + 2 * bonuses[p]);
            C[0][p] = bonuses[p];
        }
    }
    for (std::size_t i = 1; i < nl; ++i) {
        u16 g = 0;
        for (std::size_t p = from; p < hl; ++p) {
            const u16 two_back = p >= 2 ? S[i - 1][p - 2] : u16{0};
            // g is the best score of the previous character placed at p - 2 or earlier, less its
            // gap cost. A placement enters at p - 2 with 3 off and loses 1 per step: for "fb" in
            // "fooBar", 36 becomes 33, then 32 at the B, giving 32 + 5 + 16 = 53.
            g = std::max(sub(g, 1), sub(two_back, 3));
            // first[i] is at least i, so passing this test also makes p - 1 below a valid index.
            if (p < first[i] || chars[p] != n.get(i)) continue;
            const u16 b = bonuses[p];
            const u16 gap_path = static_cast<u16>(g + b);
            const u16 diag = S[i - 1][p - 1];
            if (diag != 0) {
                u16 r = C[i - 1][p - 1];
                if (b >= 8 && b > r) r = b;
                const u16 char_bonus = std::max<u16>({b, r, 4});
                const u16 cons = static_cast<u16>(diag + char_bonus);
                // On a tie the gap path wins, and the cell then carries its own bonus and not the
                // run's.
                if (cons > gap_path) {
                    S[i][p] = static_cast<u16>(cons + 16);
                    // Raising the stored bonus to 4 changes no later score, since each consecutive
                    // character gets at least 4 anyway.
                    C[i][p] = std::max<u16>(r, 4);
                    continue;
                }
            }
            S[i][p] = static_cast<u16>(gap_path + 16);
            C[i][p] = b;
        }
    }
    // The last character may sit anywhere, so the whole last row counts.
    return *std::max_element(S[nl - 1].begin(), S[nl - 1].end());
}

// Needs w >= n, or the column count wraps; fuzzy_window refuses any shorter window.
bool matrix_fits(std::size_t w, std::size_t n, bool scalar) {
    if (n > 2048 || w > 65535 || n * w > 102400) return false;
    const auto up = [](std::size_t x, std::size_t to) { return (x + to - 1) / to * to; };
    const std::size_t cols = w - n + 1;
    const std::size_t front = scalar ? up(up(5 * w, 2) + 2 * n, 8) : up(2 * w + 2 * n, 8);
    // For w = 10 and n = 3 there are 8 columns: the byte form needs 32 + 64 + 24 = 120, the scalar
    // form 56 + 64 + 24 = 144.
    return front + 8 * cols + n * cols <= 133120;
}

std::optional<u16> fuzzy_within_limits(const MatcherConfig& c, Utf32Str h, Utf32Str n) {
    const std::size_t hl = h.size();
    const std::size_t nl = n.size();
    // These sizes and forms are settled by fuzzy() without a window or a size limit.
    if (nl < 2 || nl >= hl || (h.is_bytes() && !n.is_bytes())) return fuzzy(c, h, n);
    const auto window = fuzzy_window(c, h, n);
    if (!window) return std::nullopt;
    // A scalar window does not prove that the middle characters exist, so either scorer may still
    // return nullopt.
    if (!matrix_fits(window->end - window->start, nl, !h.is_bytes())) return greedy(c, h, n);
    return fuzzy(c, h, n);
}

std::optional<u16> alignment_score(MatcherConfig c, const Atom& atom, Utf32Str h,
                                   const std::vector<std::uint32_t>& positions) {
    c.ignore_case = atom.ignore_case;
    c.normalize = atom.normalize;
    const Utf32Str n = atom.needle.view();
    if (n.empty() || positions.size() != n.size()) return std::nullopt;
    if (h.is_bytes() && !n.is_bytes()) return std::nullopt;
    u16 score = 0;
    u16 run_bonus = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::size_t p = positions[k];
        if (p >= h.size() || !occurrence_char(c, h, p, n, k)) return std::nullopt;
        const u16 b = position_bonus(c, h, p);
        if (k == 0) {
            score = static_cast<u16>(16 + 2 * b);
            run_bonus = b;
            continue;
        }
        const std::size_t before = positions[k - 1];
        // Positions must rise strictly; a repeated one is refused too, which keeps the gap length
        // below from wrapping.
        if (p <= before) return std::nullopt;
        u16 char_bonus = b;
        if (p == before + 1) {
            if (b >= 8 && b > run_bonus) run_bonus = b;
            char_bonus = std::max<u16>({b, run_bonus, 4});
        } else {
            // 3 for the first skipped position, 1 for each further one, never below 0.
            score = sub(score, 3);
            // Positions 0, 5, 6 for "fox" in "firefox" skip four characters: the 3 above, then
            // three rounds here, take 36 to 30.
            for (std::size_t gap = p - before - 1; gap > 1; --gap) score = sub(score, 1);
            run_bonus = b;
        }
        score = static_cast<u16>(score + 16 + char_bonus);
    }
    return score;
}

std::optional<u16> atom_score(MatcherConfig c, const Atom& atom, Utf32Str h) {
    // The atom's switches replace those in the by-value copy, so the caller's configuration is
    // unchanged.
    c.ignore_case = atom.ignore_case;
    c.normalize = atom.normalize;
    const Utf32Str n = atom.needle.view();
    std::optional<u16> r;
    switch (atom.kind) {
        case MatchKind::Fuzzy:
            r = fuzzy_within_limits(c, h, n);
            break;
        case MatchKind::Substring:
            r = substring(c, h, n);
            break;
        case MatchKind::Prefix:
            r = prefix(c, h, n);
            break;
        case MatchKind::Postfix:
            r = postfix(c, h, n);
            break;
        case MatchKind::Exact:
            r = exact(c, h, n);
            break;
    }
    // A negative atom turns the outcome round: a match rejects the haystack and a miss passes with
    // 0. A negative atom with an empty needle therefore rejects everything, as each kind scores an
    // empty needle 0.
    if (atom.negative) return r ? std::nullopt : std::optional<u16>(0);
    return r;
}

}  // namespace fuzzy::reference
