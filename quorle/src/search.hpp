// Which entries match a query and in what order: every entry's name and keywords (and, to raise
// a score, its description) are scored against the parsed query, best first, ties in mode order
// (or, given a tie-break rank per entry, in rank order first).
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

/// One entry's texts as a pass scores them. A text known to be all ASCII is matched as bytes
/// at once; one not known to be is looked at first, which for a one-letter query over a list of
/// paths is a third of the work.
struct Texts {
    std::string_view name;
    std::optional<std::string_view> description;
    bool name_ascii = false;         ///< the name is known to be all ASCII
    bool description_ascii = false;  ///< the description is
    /// Hidden words that admit the entry as its name does (`modes::EntryTexts::keywords`).
    std::optional<std::string_view> keywords = std::nullopt;
    bool keywords_ascii = false;  ///< the keywords are known to be all ASCII
};

/// Scores entries with one reused Matcher: the work of one thread of a `Ranking`. Not for use
/// from two threads at once.
class FuzzyMatcher {
  public:
    /// Creates the matcher (and its scratch block) with the launcher's configuration.
    FuzzyMatcher();

    /// Copies of the entries whose name matches `query`, best first; equal scores keep their
    /// order in `items`. A description can raise an entry's score but never admit it. An empty
    /// query returns copies of all entries in their order. Ranked by a `Ranking`, as the popup
    /// ranks.
    static std::vector<modes::Item> filter(std::span<const modes::Item> items,
                                           std::string_view query);

    /// The tie-break rank of an entry that has none.
    static constexpr std::uint32_t no_rank = std::numeric_limits<std::uint32_t>::max();

    /// The score of one entry under `pattern`: the best of its name's and its keywords', raised
    /// by its description's when higher; −1 when neither the name nor the keywords match. A
    /// plain number, not an optional: it runs for every entry of a pass, and GCC returns an
    /// optional through memory, storing its flag apart and reading both back at once, which
    /// stalls every call.
    std::int64_t score_or_negative(const fuzzy::Pattern& pattern, const Texts& texts);

    /// The query parsed as every pass parses it (smart accents; smart case unless asked to
    /// ignore it).
    static fuzzy::Pattern parse(std::string_view query,
                                fuzzy::CaseMode case_mode = fuzzy::CaseMode::Smart);

    /// How much of a text is matched: its first MiB (to a character boundary). Any line of a
    /// realistic length is matched whole, however far along its match lies; a longer one (a
    /// line of a gigabyte) is matched on that part alone, so a key costs no more for it than
    /// for a line of a MiB.
    static constexpr std::size_t max_matched_bytes = 1024 * 1024;
    /// The part of `text` that is matched.
    static std::string_view matched_part(std::string_view text);

    /// The launcher's matcher configuration: delimiters "/,:;|", bonuses 10 and 9, whitespace
    /// before the text.
    static fuzzy::MatcherConfig config();

    /// The bytes of `name` that `pattern` matched when the name was scored: the characters of
    /// the alignment every atom's score comes from (none for an excluding atom), each with its
    /// combining marks, ascending. Empty for a name that does not match, so an entry kept for
    /// its description alone shows nothing in its name. Costs about as much as scoring the
    /// name again: meant for the rows on screen, not for a filter pass.
    std::vector<fuzzy::ByteRange> matched_bytes(std::string_view name,
                                                const fuzzy::Pattern& pattern);

  private:
    fuzzy::Matcher matcher_;
    std::vector<char32_t> name_scalars_;
    std::vector<char32_t> description_scalars_;
    fuzzy::Positions positions_;
    std::vector<std::size_t> cluster_starts_;  // of the name whose matched bytes are asked for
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
/// knows them, `name_is_ascii(i)` and `description_is_ascii(i)`, and `keywords(i)` and
/// `keywords_are_ascii(i)`.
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
        if constexpr (requires { list_.keywords(index); }) {
            texts.keywords = list_.keywords(index);
            texts.keywords_ascii = list_.keywords_are_ascii(index);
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
/// exactly that of one plain pass over the whole list: the matching entries sorted stably by
/// score, best first (equal scores by tie-break rank, then in input order). The one ranking of
/// the popup, of `--filter` and of `fuzzy-filter`.
class Ranking {
  public:
    /// The threads a ranking of a long list is worth sharing among: the processors, up to 8.
    static unsigned all_processors();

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
    /// How later queries treat the case of letters: smart (ignored unless the query has a
    /// capital) unless set otherwise.
    void set_case_mode(fuzzy::CaseMode mode) { case_mode_ = mode; }

    /// Whether the current query keeps every entry in input order (it has no words).
    bool keeps_all() const { return !pattern_; }

    /// The score of the entry at position `k` of the order last written (0 for every entry
    /// while the query keeps all).
    std::uint32_t score(std::size_t k) const { return pattern_ ? order_scores_[k] : 0; }

    /// The query as the last `set_query` parsed it; none when it keeps every entry.
    const fuzzy::Pattern* pattern() const { return pattern_ ? &*pattern_ : nullptr; }

    /// The bytes of `name` the current query matched (`FuzzyMatcher::matched_bytes` with the
    /// pattern ranked by): none while the query keeps every entry. For the rows on screen, on
    /// the calling thread.
    std::vector<fuzzy::ByteRange> matched_bytes(std::string_view name);

    /// How many entries the ranking covers (the size of `texts` at the last call).
    std::size_t covered() const { return covered_; }
    /// How many entries the last call scored: for a narrowing query, only the previous
    /// survivors (and any new entries).
    std::size_t last_scored() const { return last_scored_; }

  private:
    fuzzy::CaseMode case_mode_ = fuzzy::CaseMode::Smart;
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
