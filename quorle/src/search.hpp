// Which entries match a query and in what order: every entry's name (and, to raise a score,
// its description) is scored against the parsed query, best first, ties in mode order (or, given
// a tie-break rank per entry, in rank order first).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

/// One entry's texts as a pass scores them. A text known to be all ASCII is matched as bytes
/// at once; one not known to be is looked at first, which for a one-letter query over a list of
/// paths is a third of the work.
struct Texts {
    std::string_view name;
    std::optional<std::string_view> description;
    bool name_ascii = false;         ///< the name is known to be all ASCII
    bool description_ascii = false;  ///< the description is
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
    /// With `tie_break` (one rank per entry, computed once by the caller), equal scores put the
    /// entries with a rank below `no_rank` first, lowest rank first, then the others in their
    /// order.
    void filter_indices(const modes::Entries& entries, std::string_view query,
                        std::vector<std::uint32_t>& indices,
                        std::span<const std::uint32_t> tie_break = {});

    /// The tie-break rank of an entry that has none.
    static constexpr std::uint32_t no_rank = std::numeric_limits<std::uint32_t>::max();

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
        /// The same for texts whose form may be known already.
        std::optional<std::uint32_t> add(const Texts& texts);
        /// The kept entries, best first, equal scores in the order they were offered.
        std::vector<Ranked> finish();
        /// The same order as `finish`, as the entries' input positions only, written over
        /// `indices` (whose storage is reused from one pass to the next).
        void finish_into(std::vector<std::uint32_t>& indices);

      private:
        friend class FuzzyMatcher;
        Pass(FuzzyMatcher& owner, std::string_view query, std::span<const std::uint32_t> tie_break);
        void order_ties();

        FuzzyMatcher& owner_;
        std::span<const std::uint32_t> tie_break_;
        std::optional<fuzzy::Pattern> pattern_;
        std::size_t next_ = 0;
    };

    /// Opens a pass for `query` (for inputs streamed rather than held in a list), with an
    /// optional tie-break rank per entry as for `filter_indices`.
    Pass start(std::string_view query, std::span<const std::uint32_t> tie_break = {});

    /// The score of one entry under `pattern`: its name's, raised by its description's when
    /// higher; −1 when the name does not match. A plain number, not an optional: it runs for
    /// every entry of a pass, and GCC returns an optional through memory, storing its flag
    /// apart and reading both back at once, which stalls every call.
    std::int64_t score_or_negative(const fuzzy::Pattern& pattern, const Texts& texts);

    /// The query parsed as every pass parses it (smart case, smart accents).
    static fuzzy::Pattern parse(std::string_view query);

    /// How much of a text is matched: its first 16 KiB (to a character boundary). A longer
    /// text is matched on that part alone, so a key costs no more for a line of a gigabyte
    /// than for one of a few thousand characters, far more than a row can show.
    static constexpr std::size_t max_matched_bytes = 16 * 1024;
    /// The part of `text` that is matched.
    static std::string_view matched_part(std::string_view text);

    /// The launcher's matcher configuration: delimiters "/,:;|", bonuses 10 and 9, whitespace
    /// before the text.
    static fuzzy::MatcherConfig config();

    /// The bytes of `name` that `query` matched when the name was scored: the characters of
    /// the alignment every atom's score comes from (none for an excluding atom), each with its
    /// combining marks, ascending. Empty for an empty query or a name that does not match,
    /// so an entry kept for its description alone shows nothing in its name. Costs about as
    /// much as scoring the name again: meant for the rows on screen, not for a filter pass.
    std::vector<fuzzy::ByteRange> matched_bytes(std::string_view name, std::string_view query);

  private:
    fuzzy::Matcher matcher_;
    std::vector<char32_t> name_scalars_;
    std::vector<char32_t> description_scalars_;
    std::vector<std::uint64_t> keys_;  // score and kept position, see sort_key
    std::vector<std::uint64_t> scratch_keys_;
    std::vector<std::size_t> kept_indices_;  // input position of each kept entry
    std::vector<std::size_t> ranked_kept_;   // kept positions of the entries with a rank
    // matched_bytes parses a query once for all the rows of a frame.
    std::string shown_query_;
    std::optional<fuzzy::Pattern> shown_pattern_;
    fuzzy::Positions positions_;
};

/// The texts of a list of entries by position: what `Ranking` reads.
class TextSource {
  public:
    virtual ~TextSource() = default;
    /// Number of entries (it may grow between calls).
    virtual std::size_t size() const = 0;
    /// The texts of the entry at `index`.
    virtual Texts at(std::size_t index) const = 0;
};

/// `TextSource` over any list with `size()`, `name(i)` and `description(i)`, and, when the list
/// knows them, `name_is_ascii(i)` and `description_is_ascii(i)`.
template <class List>
class TextsOf final : public TextSource {
  public:
    explicit TextsOf(const List& list) : list_(list) {}
    std::size_t size() const override { return list_.size(); }
    Texts at(std::size_t index) const override {
        Texts texts{list_.name(index), list_.description(index)};
        if constexpr (requires { list_.name_is_ascii(index); }) {
            texts.name_ascii = list_.name_is_ascii(index);
            texts.description_ascii = list_.description_is_ascii(index);
        }
        return texts;
    }

  private:
    const List& list_;
};

/// Whether every text `next` matches is matched by `previous` too (so `next` needs only the
/// entries `previous` kept): each atom of `previous` is implied by an atom of `next`. Exact for
/// the smart case and accent modes the launcher parses with; false whenever unsure.
bool narrows(const fuzzy::Pattern& previous, const fuzzy::Pattern& next);

/// The ranking of a list of entries that may grow, kept from one query to the next: a query
/// that narrows the previous one scores only the entries that one kept, entries appended since
/// the last call are scored alone and merged in, and large passes are split over several
/// threads, each scoring a contiguous share of the entries in their order. The order is always
/// exactly that of `FuzzyMatcher::filter_indices` over the whole list.
class Ranking {
  public:
    /// A ranking scoring in up to `threads` threads (0 and 1: the calling thread only).
    explicit Ranking(unsigned threads = 1);
    ~Ranking();
    Ranking(const Ranking&) = delete;
    Ranking& operator=(const Ranking&) = delete;

    /// Ranks every entry of `texts` for `query`, best first, as positions written over `order`.
    void set_query(const TextSource& texts, std::string_view query,
                   std::vector<std::uint32_t>& order);

    /// Ranks the entries added to `texts` since the last call into `order` (which must be the
    /// vector the last call wrote, unchanged): they are scored for the current query and merged
    /// in, equal scores after the entries before them.
    void extend(const TextSource& texts, std::vector<std::uint32_t>& order);

    /// Equal scores from now on put the entries with a rank below `FuzzyMatcher::no_rank` first,
    /// lowest rank first, then the others in input order (`ranks` has one rank per entry and
    /// must outlive the ranking's use of it; empty: input order only). Entries that arrive
    /// later rank after those before them, as `extend` says.
    void set_tie_break(std::span<const std::uint32_t> ranks) { tie_break_ = ranks; }

    /// Whether the current query keeps every entry in input order (it has no words).
    bool keeps_all() const { return !pattern_; }

    /// How many entries the ranking covers (the size of `texts` at the last call).
    std::size_t covered() const { return covered_; }
    /// How many entries the last call scored: for a narrowing query, only the previous
    /// survivors (and any new entries).
    std::size_t last_scored() const { return last_scored_; }

  private:
    struct Kept {
        std::uint32_t index;
        std::uint32_t score;
    };
    /// Scores the `count` entries `at(k)` gives (in increasing positions) and writes the kept
    /// ones in that order over `out`.
    template <class At>
    void score_all(const TextSource& texts, std::size_t count, At at, std::vector<Kept>& out);
    /// Writes `kept` (input order) ranked into `order` and `order_scores_`.
    void rank(const std::vector<Kept>& kept, std::vector<std::uint32_t>& order);

    unsigned threads_;
    std::vector<std::unique_ptr<FuzzyMatcher>> matchers_;  // one per thread
    std::optional<fuzzy::Pattern> pattern_;    // none: the empty query, everything kept
    std::vector<Kept> kept_;                   // in input order
    std::vector<Kept> next_kept_;              // the next pass's, its storage reused
    std::vector<std::vector<Kept>> parts_;     // what each thread but the first keeps, reused
    std::vector<std::uint32_t> order_scores_;  // the score of each entry of `order`
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint64_t> scratch_keys_;
    std::span<const std::uint32_t> tie_break_;  // see set_tie_break
    std::vector<std::size_t> ranked_kept_;      // kept positions of the entries with a rank
    std::size_t covered_ = 0;
    std::size_t last_scored_ = 0;
};

}  // namespace quorle::search
