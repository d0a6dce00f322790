// What the popup shows of its entries: the query and its cursor, the ranking of the mode's
// entries for it (the history breaking ties and ordering a query without words), with the
// query's own row ahead of them when the mode takes the query as meant, and the highlighted row
// with the window of rows on screen. The one owner of all three, changed only through its verbs;
// the popup and `--filter` both rank through it, so a listing is exactly the popup's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history.hpp"
#include "modes/entries.hpp"
#include "modes/mode.hpp"
#include "search.hpp"

namespace quorle {

/// The query, the ranked entries and the selection of one popup. It reads the entries through
/// the mode given to `show`, which must outlive its use. Every edit of the query ranks the
/// entries again (the query parsed once, for the ranking and for the matched characters of the
/// rows on screen) and returns the selection to the top.
class PopupState {
  public:
    /// Rows shown at once unless the popup asks for fewer or more.
    static constexpr std::size_t default_max_visible = 10;

    /// Ranks in up to `threads` threads.
    explicit PopupState(unsigned threads = 1);

    /// How many threads ranking `mode`'s entries is worth: list mode can hold a million lines,
    /// so its passes are shared among the processors.
    static unsigned threads_for(const modes::Mode& mode);

    // The entries.

    /// Shows `mode`'s entries from now on, ordered by `order` (the history's of these entries;
    /// empty: the mode's order), ranked for the current query, the selection at the top.
    void show(const modes::Mode& mode, history::History::Order order);
    /// The same with the query emptied (another mode).
    void show_anew(const modes::Mode& mode, history::History::Order order);
    /// Ranks the entries for the query anew, asks the mode whether the query has a row of its
    /// own (`Mode::query_row`) and returns the selection to the top.
    void rank();
    /// Ranks the entries that arrived since the last ranking into the list, for the current
    /// query; the selection stays where it is. False when none arrived.
    bool take_new_entries();
    /// Whether the case of the query's letters is ignored whatever it is (else: unless the
    /// query has a capital). Takes effect at the next ranking.
    void set_ignore_case(bool ignore) {
        ranking_.set_case_mode(ignore ? fuzzy::CaseMode::Ignore : fuzzy::CaseMode::Smart);
    }
    /// How many entries the ranking covers.
    std::size_t covered() const { return ranking_.covered(); }

    // The query: editing steps over whole characters; a change ranks again.

    const std::string& query() const { return query_; }
    /// The editing cursor: a byte offset into the query, on a character boundary.
    std::size_t cursor() const { return cursor_; }
    /// Inserts `text` at the cursor and moves the cursor past it.
    void type(std::string_view text);
    /// Removes the character before the cursor (Backspace); false when there is none.
    bool erase_before();
    /// Removes the character after the cursor (Delete); false when there is none.
    bool erase_after();
    /// Removes everything before the cursor (Ctrl+U); false when there is nothing.
    bool erase_to_start();
    /// Removes everything from the cursor on (Ctrl+K); false when there is nothing.
    bool erase_to_end();
    /// Removes the blanks right before the cursor and the word before them (Ctrl+W); false
    /// when there is nothing before the cursor. Words are separated by blanks (spaces, tabs).
    bool erase_word_before();
    /// Replaces the whole query, the cursor at its end.
    void set_query(std::string_view query);
    void cursor_home() { cursor_ = 0; }
    void cursor_end() { cursor_ = query_.size(); }
    void cursor_left();
    void cursor_right();
    /// To the start of the word before the cursor, over the blanks between (Ctrl+Left).
    void cursor_word_left() { cursor_ = word_start_before(cursor_); }
    /// To the end of the word after the cursor, over the blanks between (Ctrl+Right).
    void cursor_word_right();

    // The ranking.

    /// The matching entries, best first, as positions in the entries.
    const std::vector<std::uint32_t>& order() const { return order_; }

    // The rows: the query's own row when the mode gives it one, then the ranked entries. The
    // selection and the rows on screen count them all.

    /// The word the query's own row is marked with; none when the list has no such row. That
    /// row is the first.
    std::optional<std::string_view> query_row() const { return query_row_; }
    /// How many rows the list has.
    std::size_t rows() const { return order_.size() + (query_row_ ? 1 : 0); }
    /// The entry row `row` (below `rows()`) shows, as a position in the entries; none for the
    /// query's own row.
    std::optional<std::uint32_t> entry_at(std::size_t row) const;
    /// The score of `order()[k]`.
    std::uint32_t score(std::size_t k) const { return ranking_.score(k); }
    /// The bytes of `name` the query matched, from the pattern the ranking parsed: for the rows
    /// on screen.
    std::vector<fuzzy::ByteRange> matched_bytes(std::string_view name) {
        return ranking_.matched_bytes(name);
    }

    // The selection: a row (0 when there is none), and the first row on screen,
    // `scroll_offset() <= selected() < scroll_offset() + max_visible()` whenever there is one.

    std::size_t selected() const { return selected_; }
    std::size_t scroll_offset() const { return scroll_offset_; }
    std::size_t max_visible() const { return max_visible_; }
    /// How many rows are on screen at once.
    void set_max_visible(std::size_t rows) { max_visible_ = rows; }
    /// The highlighted entry's position in the entries; none when nothing matches or the
    /// query's own row is highlighted.
    std::optional<std::uint32_t> selected_entry() const;
    /// One row up (Up), scrolling when it leaves the rows on screen.
    void move_up();
    /// One row down (Down), scrolling by one row when it leaves the rows on screen.
    void move_down();
    /// `max_visible()` rows up or down (PageUp, PageDown).
    void page_up();
    void page_down();
    /// Highlights row `k`, scrolling it into view; false (nothing changed) when there is no
    /// such row.
    bool select(std::size_t k);
    /// The rows on screen: [first, first + count).
    std::pair<std::size_t, std::size_t> visible() const;

  private:
    /// Where the word before `offset` starts, the blanks right before `offset` skipped.
    std::size_t word_start_before(std::size_t offset) const;

    search::Ranking ranking_;
    const modes::Mode* mode_ = nullptr;
    /// The history's order of the shown entries (its ranks break the ranking's ties).
    history::History::Order history_order_;
    std::string query_;
    std::size_t cursor_ = 0;
    std::vector<std::uint32_t> order_;
    std::optional<std::string_view> query_row_;
    std::size_t selected_ = 0;
    std::size_t scroll_offset_ = 0;
    std::size_t max_visible_ = default_max_visible;
};

}  // namespace quorle
