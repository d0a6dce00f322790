// Which entries match a query and in what order: every entry's name (and, to raise a score,
// its description) is scored against the parsed query, best first, ties in mode order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/pattern.hpp"
#include "modes/mode.hpp"

namespace quorle::search {

/// One kept entry: its position in the input and its score.
struct Ranked {
    std::uint32_t score;
    std::size_t index;
    bool operator==(const Ranked&) const = default;
};

/// Filters and ranks entries with one reused Matcher. Not for use from two threads at once.
class FuzzyMatcher {
  public:
    /// Creates the matcher (and its scratch block) with the launcher's configuration.
    FuzzyMatcher();

    /// Copies of the entries whose name matches `query`, best first; equal scores keep their
    /// order in `items`. A description can raise an entry's score but never admit it. An empty
    /// query returns copies of all entries in their order.
    std::vector<modes::Item> filter(std::span<const modes::Item> items, std::string_view query);

    /// The ranking `filter` gives entries named `names` without descriptions: the positions of
    /// the matching names with their scores, best first.
    std::vector<Ranked> rank(std::span<const std::string_view> names, std::string_view query);

    /// The launcher's matcher configuration: delimiters "/,:;|", bonuses 10 and 9, whitespace
    /// before the text.
    static fuzzy::MatcherConfig config();

  private:
    template <class NameAt, class DescriptionAt>
    std::vector<Ranked> rank_entries(std::size_t count, std::string_view query, NameAt name_at,
                                     DescriptionAt description_at);

    fuzzy::Matcher matcher_;
    std::vector<char32_t> name_scalars_;
    std::vector<char32_t> description_scalars_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint64_t> scratch_keys_;
};

}  // namespace quorle::search
