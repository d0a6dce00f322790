// The optimal fuzzy alignment: lay the matrix out in the scratch block, score it row by row, or
// fall back to the greedy scorer when the window or needle is too large.
#include "fuzzy/fuzzy_optimal.hpp"

#include "fuzzy/fuzzy_greedy.hpp"

namespace fuzzy {
namespace {

template <class C>
CharClass class_of(const Matcher& m, C c) {
    if constexpr (sizeof(C) == 1) {
        return m.byte_class(c);
    } else {
        return m.scalar_class(c);
    }
}

template <class C, class N>
std::optional<std::uint16_t> optimal(Matcher& m, Utf32Str haystack, Utf32Str needle,
                                     std::span<const C> text, std::span<const N> chars,
                                     std::size_t start, std::size_t greedy_end, std::size_t end,
                                     Positions* positions) {
    auto view = m.slab().alloc(text.subspan(start, end - start), chars.size());
    if (!view) return fuzzy_match_greedy_(m, haystack, needle, start, greedy_end, positions);
    const CharClass before = start > 0 ? class_of(m, text[start - 1]) : m.config().start_class;
    // Only a scalar-form haystack can lack a middle character: its prefilter skips them.
    if (!view->setup(m, chars, before)) return std::nullopt;
    if (positions == nullptr) {
        view->populate_matrix(chars);
        return view->best_score();
    }
    AlignmentTrace trace;
    view->populate_traced(chars, trace);
    return trace.walk_back(start, *positions);
}

}  // namespace

std::optional<std::uint16_t> fuzzy_match_optimal(Matcher& matcher, Utf32Str haystack,
                                                 Utf32Str needle, std::size_t start,
                                                 std::size_t greedy_end, std::size_t end,
                                                 Positions* positions) {
    if (haystack.is_bytes()) {
        if (!needle.is_bytes()) return std::nullopt;
        return optimal(matcher, haystack, needle, haystack.bytes(), needle.bytes(), start,
                       greedy_end, end, positions);
    }
    if (needle.is_bytes()) {
        return optimal(matcher, haystack, needle, haystack.scalars(), needle.bytes(), start,
                       greedy_end, end, positions);
    }
    return optimal(matcher, haystack, needle, haystack.scalars(), needle.scalars(), start,
                   greedy_end, end, positions);
}

}  // namespace fuzzy
