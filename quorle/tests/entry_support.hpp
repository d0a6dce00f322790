// Helpers for the launcher's tests that look at a mode's entries as whole items.
#pragma once

#include <cstddef>
#include <vector>

#include "modes/mode.hpp"

namespace quorle::testing {

/// Every entry of `mode` as a whole item, in its order, with its data as activation sees it.
inline std::vector<modes::Item> items_of(const modes::Mode& mode) {
    std::vector<modes::Item> items;
    for (std::size_t i = 0; i < mode.entries().size(); ++i) items.push_back(mode.item(i));
    return items;
}

/// `items` as an entry list, in their order.
inline modes::Entries entries_of(const std::vector<modes::Item>& items) {
    modes::Entries entries;
    for (const modes::Item& item : items) entries.add(item);
    return entries;
}

}  // namespace quorle::testing
