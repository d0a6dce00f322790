// The greedy scorer shared by every match kind, written once over the four form combinations.
#include "fuzzy/score.hpp"

#include <algorithm>

#include "haystack.hpp"

namespace fuzzy {
namespace detail {

// Scores a window already chosen by the caller in one pass from left to right, taking `start` as
// the match of the first needle character without checking it. Matches add a base score plus a
// bonus from the classes of the character and its predecessor, and skipped characters cost a
// penalty. calculate_score picks the haystack and needle forms and calls the matching
// instantiation.
template <class H, class N>
std::uint16_t calculate_score_impl(const Matcher& m, const H& h, std::span<const N> needle,
                                   std::size_t start, std::size_t end, Positions* positions) {
    if (positions != nullptr) positions->push_back(static_cast<std::uint32_t>(start));
    CharClass prev = class_before(m, h, start);
    CharClass cls = h.cls(start);
    std::uint16_t run_bonus = m.bonus_for(prev, cls);
    auto score = static_cast<std::uint16_t>(SCORE_MATCH + run_bonus * BONUS_FIRST_CHAR_MULTIPLIER);
    prev = cls;
    // The index never moves past the last needle character, so needle[next] stays in range up to
    // the window's end.
    std::size_t next = needle.size() > 1 ? 1 : 0;
    std::size_t run_length = 1;
    bool in_gap = false;
    for (std::size_t p = start + 1; p < end; ++p) {
        cls = h.cls(p);
        if (same_char(h.fold(p), needle[next])) {
            std::uint16_t bonus = m.bonus_for(prev, cls);
            if (run_length != 0) {
                // A stronger boundary inside a run lifts the bonus for the rest of that run.
                if (bonus >= BONUS_BOUNDARY && bonus > run_bonus) run_bonus = bonus;
                bonus = std::max({bonus, run_bonus, BONUS_CONSECUTIVE});
            } else {
                run_bonus = bonus;
            }
            score = static_cast<std::uint16_t>(score + SCORE_MATCH + bonus);
            if (positions != nullptr) positions->push_back(static_cast<std::uint32_t>(p));
            in_gap = false;
            ++run_length;
            if (next + 1 < needle.size()) ++next;
        } else {
            // A gap of three characters costs one start and two extensions.
            score = sat_sub(score, in_gap ? PENALTY_GAP_EXTENSION : PENALTY_GAP_START);
            in_gap = true;
            run_length = 0;
        }
        // Updated for skipped characters too, since the bonus depends on the direct neighbour.
        prev = cls;
    }
    return score;
}

// The template body lives in this source file, so other translation units can link only to the
// four combinations instantiated here.
template std::uint16_t calculate_score_impl(const Matcher&, const ByteHaystack&,
                                            std::span<const std::uint8_t>, std::size_t, std::size_t,
                                            Positions*);
template std::uint16_t calculate_score_impl(const Matcher&, const ByteHaystack&,
                                            std::span<const char32_t>, std::size_t, std::size_t,
                                            Positions*);
template std::uint16_t calculate_score_impl(const Matcher&, const ScalarHaystack&,
                                            std::span<const std::uint8_t>, std::size_t, std::size_t,
                                            Positions*);
template std::uint16_t calculate_score_impl(const Matcher&, const ScalarHaystack&,
                                            std::span<const char32_t>, std::size_t, std::size_t,
                                            Positions*);

}  // namespace detail

// The forms are resolved once per call, which keeps that choice out of the per-character loop.
std::uint16_t calculate_score(const Matcher& matcher, Utf32Str haystack, Utf32Str needle,
                              std::size_t start, std::size_t end, Positions* positions) {
    return detail::with_haystack(matcher, haystack, [&](const auto& h) {
        return detail::with_needle(needle, [&](auto n) {
            return detail::calculate_score_impl(matcher, h, n, start, end, positions);
        });
    });
}

}  // namespace fuzzy
