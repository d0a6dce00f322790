// What the popup shows of its entries: the query, the ranking of the mode's entries for it (the
// history breaking ties and ordering the empty query), and the selection. The popup and
// `--filter` both rank through it, so a listing is exactly the popup's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "history.hpp"
#include "modes/entries.hpp"
#include "modes/mode.hpp"
#include "search.hpp"

namespace quorle {

/// The ranked entries of one popup. It reads the entries (owned by the mode) through the list
/// given to `show`, which must outlive its use.
class PopupState {
  public:
    /// Ranks in up to `threads` threads.
    explicit PopupState(unsigned threads = 1);

    /// How many threads ranking `mode`'s entries is worth: list mode can hold a million lines,
    /// so its passes are shared among the processors.
    static unsigned threads_for(const modes::Mode& mode);

    /// Shows `entries` from now on, ordered by `order` (the history's of these entries; empty:
    /// the mode's order); `rank` then ranks them.
    void show(const modes::Entries& entries, history::History::Order order);

    /// Ranks the entries for `query` anew.
    void rank(std::string_view query);

    /// Ranks the entries that arrived since the last ranking into the list, for the current
    /// query. False when none arrived.
    bool take_new_entries();

    /// How many entries the ranking covers.
    std::size_t covered() const { return ranking_.covered(); }

    /// The matching entries, best first, as positions in the entries.
    const std::vector<std::uint32_t>& order() const { return order_; }
    /// The score of `order()[k]`.
    std::uint32_t score(std::size_t k) const { return ranking_.score(k); }

    /// The bytes of `name` the current query matched, from the pattern the ranking parsed.
    std::vector<fuzzy::ByteRange> matched_bytes(std::string_view name) {
        return ranking_.matched_bytes(name);
    }

  private:
    search::Ranking ranking_;
    const modes::Entries* entries_ = nullptr;
    /// The history's order of the shown entries (its ranks break the ranking's ties).
    history::History::Order history_order_;
    std::vector<std::uint32_t> order_;
};

}  // namespace quorle
