// The query, the ranked entries and the selection of one popup.
#include "popup_state.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace quorle {

// Keeps the query, the ranked order and the selection in step. Edits that change the query end in
// rank(), which rebuilds order_, asks the mode for the query's own row and resets the selection
// and scrolling; cursor moves skip it. show has to come before any of this, since rank() reads
// through mode_, which is null until then. Row numbers count the query's own row, so entry_at
// translates them into positions in order_.
PopupState::PopupState(unsigned threads) : ranking_(threads) {}

unsigned PopupState::threads_for(const modes::Mode& mode) {
    return mode.name() == "dmenu" ? search::Ranking::all_processors() : 1;
}

void PopupState::show(const modes::Mode& mode, history::History::Order order) {
    mode_ = &mode;
    history_order_ = std::move(order);
    // Set before rank(), which needs the new tie break to order these entries.
    ranking_.set_tie_break(history_order_.ranks);
    rank();
}

void PopupState::show_anew(const modes::Mode& mode, history::History::Order order) {
    // Cleared directly instead of through set_query, which would rank against the previous mode,
    // or a null one.
    query_.clear();
    cursor_ = 0;
    show(mode, std::move(order));
}

void PopupState::rank() {
    ranking_.set_query(search::TextsOf<modes::Entries>(mode_->entries()), query_, order_);
    // Everything, what was used first; entries arriving later follow in their order.
    if (ranking_.keeps_all() && !history_order_.order.empty()) {
        // The history's order may be longer or shorter than the list, so the smaller size bounds
        // the copy. It overwrites the front in place: {2, 0, 1} over {0, 1, 2, 3, 4} gives {2, 0,
        // 1, 3, 4}. No entry is lost or doubled only while the copied part is a permutation of the
        // positions it replaces.
        const std::size_t used = std::min(history_order_.order.size(), order_.size());
        std::copy_n(history_order_.order.begin(), used, order_.begin());
    }
    query_row_ = mode_->query_row(query_);
    selected_ = 0;
    scroll_offset_ = 0;
}

bool PopupState::take_new_entries() {
    // Only the count is compared, so this notices appended entries; a list replaced by another of
    // equal length needs rank() or show.
    if (mode_->entries().size() == ranking_.covered()) return false;
    ranking_.extend(search::TextsOf<modes::Entries>(mode_->entries()), order_);
    return true;
}

void PopupState::type(std::string_view text) {
    query_.insert(cursor_, text);
    cursor_ += text.size();
    rank();
}

bool PopupState::erase_before() {
    if (cursor_ == 0) return false;
    const std::size_t start = base::utf8::previous_boundary(query_, cursor_);
    query_.erase(start, cursor_ - start);
    cursor_ = start;
    rank();
    return true;
}

bool PopupState::erase_after() {
    if (cursor_ >= query_.size()) return false;
    query_.erase(cursor_, base::utf8::next_boundary(query_, cursor_) - cursor_);
    rank();
    return true;
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool PopupState::erase_to_start() {
    if (cursor_ == 0) return false;
    query_.erase(0, cursor_);
    cursor_ = 0;
    rank();
    return true;
}

bool PopupState::erase_to_end() {
    if (cursor_ >= query_.size()) return false;
    query_.erase(cursor_);
    rank();
    return true;
}

// In "foo bar  " from offset 9, the first loop skips the blanks back to 7 and the second the word
// back to 4. With nothing but blanks before the offset the result is 0.
std::size_t PopupState::word_start_before(std::size_t offset) const {
    // Blanks are single bytes, and no byte of a longer character is one: stepping bytewise
    // stops on character boundaries.
    while (offset > 0 && is_blank(query_[offset - 1])) --offset;
    while (offset > 0 && !is_blank(query_[offset - 1])) --offset;
    return offset;
}

bool PopupState::erase_word_before() {
    if (cursor_ == 0) return false;
    const std::size_t start = word_start_before(cursor_);
    query_.erase(start, cursor_ - start);
    cursor_ = start;
    rank();
    return true;
}

void PopupState::cursor_word_right() {
    while (cursor_ < query_.size() && is_blank(query_[cursor_])) ++cursor_;
    while (cursor_ < query_.size() && !is_blank(query_[cursor_])) ++cursor_;
}

void PopupState::set_query(std::string_view query) {
    query_.assign(query);
    cursor_ = query_.size();
    rank();
}

void PopupState::cursor_left() {
    if (cursor_ > 0) cursor_ = base::utf8::previous_boundary(query_, cursor_);
}

void PopupState::cursor_right() {
    if (cursor_ < query_.size()) cursor_ = base::utf8::next_boundary(query_, cursor_);
}

std::optional<std::uint32_t> PopupState::entry_at(std::size_t row) const {
    if (query_row_) {
        // With a query row, row 0 has no entry and row 3 shows order_[2].
        if (row == 0) return std::nullopt;
        --row;
    }
    if (row >= order_.size()) return std::nullopt;
    return order_[row];
}

std::optional<std::uint32_t> PopupState::selected_entry() const {
    return entry_at(selected_);
}

void PopupState::move_up() {
    if (selected_ == 0) return;
    --selected_;
    if (selected_ < scroll_offset_) scroll_offset_ = selected_;
}

void PopupState::move_down() {
    // Written as an addition because rows() - 1 would wrap around for an empty list.
    if (selected_ + 1 >= rows()) return;
    ++selected_;
    if (selected_ >= scroll_offset_ + max_visible_) scroll_offset_ = selected_ + 1 - max_visible_;
}

void PopupState::page_up() {
    for (std::size_t i = 0; i < max_visible_; ++i) move_up();
}

void PopupState::page_down() {
    for (std::size_t i = 0; i < max_visible_; ++i) move_down();
}

bool PopupState::select(std::size_t k) {
    if (k >= rows()) return false;
    selected_ = k;
    if (selected_ < scroll_offset_) scroll_offset_ = selected_;
    // With 10 rows visible and no scrolling yet, selecting row 25 scrolls to 16, which puts it
    // last on screen.
    if (selected_ >= scroll_offset_ + max_visible_) scroll_offset_ = selected_ + 1 - max_visible_;
    return true;
}

std::pair<std::size_t, std::size_t> PopupState::visible() const {
    // Clamping to rows() keeps the subtraction below from wrapping around.
    const std::size_t first = std::min(scroll_offset_, rows());
    return {first, std::min(max_visible_, rows() - first)};
}

}  // namespace quorle
