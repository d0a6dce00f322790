// Which entries match a query and in what order: every entry's name (and, to raise a score,
// its description) is scored against the parsed query, best first, ties in mode order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/pattern.hpp"
#include "modes/mode.hpp"

namespace quorle::search {

/// One kept entry: its score, its position in the input and its position among the kept
/// entries (in input order).
struct Ranked {
    std::uint32_t score;
    std::size_t index;
    std::size_t kept = 0;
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

    /// The order `filter` gives the same entries held as `entries`, as positions in it, written
    /// over `indices`: what a caller that keeps the entries itself needs, without copying any.
    void filter_indices(const modes::Entries& entries, std::string_view query,
                        std::vector<std::uint32_t>& indices);

    /// The ranking `filter` gives entries named `names` without descriptions: the positions of
    /// the matching names with their scores, best first.
    std::vector<Ranked> rank(std::span<const std::string_view> names, std::string_view query);

    /// One filtering pass: the query parsed once, entries offered one by one in their order.
    /// While a pass is open the FuzzyMatcher must not be used otherwise.
    class Pass {
      public:
        /// Scores the next entry (its index is the number of entries offered before it). The
        /// name decides whether it is kept; a higher description score raises its score. The
        /// score when kept, nullopt when left out.
        std::optional<std::uint32_t> add(std::string_view name,
                                         std::optional<std::string_view> description = {});
        /// The kept entries, best first, equal scores in the order they were offered.
        std::vector<Ranked> finish();
        /// The same order as `finish`, as the entries' input positions only, written over
        /// `indices` (whose storage is reused from one pass to the next).
        void finish_into(std::vector<std::uint32_t>& indices);

      private:
        friend class FuzzyMatcher;
        Pass(FuzzyMatcher& owner, std::string_view query);

        FuzzyMatcher& owner_;
        std::optional<fuzzy::Pattern> pattern_;
        std::size_t next_ = 0;
    };

    /// Opens a pass for `query` (for inputs streamed rather than held in a list).
    Pass start(std::string_view query);

    /// The launcher's matcher configuration: delimiters "/,:;|", bonuses 10 and 9, whitespace
    /// before the text.
    static fuzzy::MatcherConfig config();

  private:
    fuzzy::Matcher matcher_;
    std::vector<char32_t> name_scalars_;
    std::vector<char32_t> description_scalars_;
    std::vector<std::uint64_t> keys_;  // score and kept position, see sort_key
    std::vector<std::uint64_t> scratch_keys_;
    std::vector<std::size_t> kept_indices_;  // input position of each kept entry
};

}  // namespace quorle::search
