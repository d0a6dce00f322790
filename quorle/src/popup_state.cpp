// The ranked entries of one popup.
#include "popup_state.hpp"

#include <algorithm>

namespace quorle {

PopupState::PopupState(unsigned threads) : ranking_(threads) {}

unsigned PopupState::threads_for(const modes::Mode& mode) {
    return mode.name() == "dmenu" ? search::Ranking::all_processors() : 1;
}

void PopupState::show(const modes::Entries& entries, history::History::Order order) {
    entries_ = &entries;
    history_order_ = std::move(order);
    ranking_.set_tie_break(history_order_.ranks);
}

void PopupState::rank(std::string_view query) {
    ranking_.set_query(search::TextsOf<modes::Entries>(*entries_), query, order_);
    // Everything, what was used first; entries arriving later follow in their order.
    if (ranking_.keeps_all() && !history_order_.order.empty()) {
        const std::size_t used = std::min(history_order_.order.size(), order_.size());
        std::copy_n(history_order_.order.begin(), used, order_.begin());
    }
}

bool PopupState::take_new_entries() {
    if (entries_->size() == ranking_.covered()) return false;
    ranking_.extend(search::TextsOf<modes::Entries>(*entries_), order_);
    return true;
}

}  // namespace quorle
