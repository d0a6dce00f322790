// The reference the ranking is checked against: every entry scored afresh with a plain matcher,
// then sorted stably by score, best first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/pattern.hpp"
#include "search.hpp"

namespace quorle::testing {

/// One kept entry: its score and its position in the input.
struct Scored {
    std::uint32_t score;
    std::size_t index;
    bool operator==(const Scored&) const = default;
};

/// The ranking of the first `count` entries of `list` (with `size`, `name(i)`, `description(i)`,
/// and perhaps `keywords(i)`) for `query`, by the plain rule: a name or keywords that match keep
/// their entry with the better of their scores, a higher description score raises it, equal
/// scores stay in input order. An empty query keeps all with score 0.
template <class List>
std::vector<Scored> plain_ranking(const List& list, std::size_t count, std::string_view query) {
    std::vector<Scored> kept;
    if (query.empty()) {
        for (std::size_t i = 0; i < count; ++i) kept.push_back(Scored{0, i});
        return kept;
    }
    fuzzy::Matcher matcher(search::FuzzyMatcher::config());
    const auto pattern = search::FuzzyMatcher::parse(query);
    std::vector<char32_t> buffer;
    for (std::size_t i = 0; i < count; ++i) {
        auto admitted = pattern.score(fuzzy::Utf32Str::new_(list.name(i), buffer), matcher);
        if constexpr (requires { list.keywords(i); }) {
            if (const std::optional<std::string_view> k = list.keywords(i)) {
                if (const auto s = pattern.score(fuzzy::Utf32Str::new_(*k, buffer), matcher)) {
                    admitted = std::max(admitted.value_or(0), *s);
                }
            }
        }
        if (!admitted) continue;
        std::uint32_t score = *admitted;
        if (const std::optional<std::string_view> d = list.description(i)) {
            if (const auto s = pattern.score(fuzzy::Utf32Str::new_(*d, buffer), matcher)) {
                score = std::max(score, *s);
            }
        }
        kept.push_back(Scored{score, i});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    return kept;
}

/// What `search::Ranking` gives the same entries: each kept one's score and position.
template <class List>
std::vector<Scored> ranked(const List& list, std::string_view query) {
    search::Ranking ranking;
    const search::TextsOf<List> texts(list);
    std::vector<std::uint32_t> order;
    ranking.set_query(texts, query, order);
    std::vector<Scored> out;
    for (std::size_t k = 0; k < order.size(); ++k) out.push_back(Scored{ranking.score(k), order[k]});
    return out;
}

/// Lines as a list of entries without descriptions.
struct Lines {
    const std::vector<std::string_view>& lines;
    std::size_t size() const { return lines.size(); }
    std::string_view name(std::size_t i) const { return lines[i]; }
    std::optional<std::string_view> description(std::size_t) const { return std::nullopt; }
};

}  // namespace quorle::testing
