// A mode's entry list held compactly: every entry's texts in one shared block of text, a plain
// record of offsets per entry, and the JSON payload kept as compact text that is parsed only for
// the one entry that is activated or printed. A list of a million short lines then costs about
// its text plus a few dozen bytes per line, instead of several heap objects per entry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "modes/text_block.hpp"

namespace quorle::modes {

struct Item;

/// The texts of one entry as they go into an `Entries` list.
struct EntryTexts {
    std::string_view id;                          ///< identifier within its mode
    std::string_view name;                        ///< the text shown in the list
    std::optional<std::string_view> description;  ///< secondary text
    std::optional<std::string_view> icon;         ///< icon name or path
    /// The description is search text only: matched like the name (a match of it alone admits
    /// the entry) and never shown.
    bool hidden_description = false;
};

/// An appendable list of entries. Views of its texts stay valid until the next `add`, `reorder`
/// or `clear` (the shared text may move when it grows); positions stay valid until `reorder` or
/// `clear`. Copyable and movable like any value.
class Entries {
  public:
    /// Appends one entry. `data` is its payload as compact JSON text (empty: null), or any bytes
    /// a mode reads back itself with `data_text`; `tag` is a number the mode keeps with the
    /// entry for its own use (run mode: the PATH directory).
    void add(const EntryTexts& texts, std::string_view data = {}, std::uint32_t tag = 0);

    /// Appends `item`, its data kept as compact JSON text.
    void add(const Item& item);

    /// Appends `bytes` to a text that is still arriving (a line of list mode whose end has not
    /// come), where the next entry's texts go: a text of any length is written once, piece by
    /// piece, and never copied whole. No other entry may be added until it is taken by
    /// `add_pending` or dropped.
    void append_pending(std::string_view bytes) {
        text_.append(bytes);
        pending_ += bytes.size();
    }
    /// The text arrived so far.
    std::string_view pending() const {
        return {text_.data() + text_.size() - pending_, pending_};
    }
    /// Appends an entry whose name and id are the pending text, without data; `ascii` says
    /// whether that text is all ASCII.
    void add_pending(bool ascii);
    /// Forgets the pending text.
    void drop_pending() {
        text_.truncate(text_.size() - pending_);
        pending_ = 0;
    }

    /// Number of entries.
    std::size_t size() const { return records_.size(); }
    /// Whether there are none.
    bool empty() const { return records_.empty(); }

    // The readers are defined here, inline: a filter pass calls them for every entry.

    /// The `index`th entry's identifier.
    std::string_view id(std::size_t index) const {
        const Record& r = records_[index];
        return r.id_size == same_as_name ? text_at(r.start, r.name_size)
                                         : text_at(id_at(r), r.id_size);
    }
    /// The `index`th entry's name, the text shown in the list.
    std::string_view name(std::size_t index) const {
        const Record& r = records_[index];
        return text_at(r.start, r.name_size);
    }
    /// The `index`th entry's description; nothing when absent.
    std::optional<std::string_view> description(std::size_t index) const {
        const Record& r = records_[index];
        if (r.description_size == absent) return std::nullopt;
        return text_at(description_at(r), r.description_size);
    }
    /// Whether the `index`th entry's name is all ASCII. Known from `add`, so that a filter pass
    /// need not look at every name again to find out how to match it.
    bool name_is_ascii(std::size_t index) const { return records_[index].name_ascii; }
    /// Whether its description is all ASCII (true when it has none).
    bool description_is_ascii(std::size_t index) const { return records_[index].description_ascii; }
    /// Whether its description is search text only (see `EntryTexts::hidden_description`).
    bool description_hidden(std::size_t index) const { return records_[index].description_hidden; }
    /// The `index`th entry's icon; nothing when absent.
    std::optional<std::string_view> icon(std::size_t index) const {
        const Record& r = records_[index];
        if (r.icon_size == absent) return std::nullopt;
        return text_at(icon_at(r), r.icon_size);
    }
    /// The number stored with the `index`th entry by `add`.
    std::uint32_t tag(std::size_t index) const { return records_[index].tag; }
    /// The `index`th entry's data as stored, parsed; null when none was stored.
    nlohmann::json data(std::size_t index) const;
    /// The `index`th entry's data as stored, unparsed.
    std::string_view data_text(std::size_t index) const {
        const Record& r = records_[index];
        return text_at(data_at(r), r.data_size);
    }

    /// The `index`th entry as a whole `Item`, with `value` as its data.
    Item item(std::size_t index, nlohmann::json value) const;
    /// The `index`th entry as a whole `Item`, with its stored data.
    Item item(std::size_t index) const;

    /// Keeps the entries at the positions `order` lists, in that order (entries not listed are
    /// dropped; their text stays in the shared block).
    void reorder(std::span<const std::uint32_t> order);

    /// Sorts the entries by `less(a, b)`, which compares the entries at positions a and b;
    /// entries that compare equal keep their order.
    template <class Less>
    void stable_sort(Less less);

    /// Makes room for `entries` more entries holding `text_bytes` more bytes of text.
    void reserve(std::size_t entries, std::size_t text_bytes);

    /// Gives back the room reserved beyond what the entries hold.
    void shrink_to_fit();

    /// Removes every entry.
    void clear();

  private:
    // Lengths of absent texts, and an id that is the name itself, are marked instead of stored.
    static constexpr std::uint32_t absent = 0xFFFFFFFFu;
    static constexpr std::uint32_t same_as_name = 0xFFFFFFFFu;

    // One entry: its texts lie one after another in `text_` from `start`, in the order name,
    // id, description, icon, data.
    struct Record {
        // Three bits of the offset hold what `add` found of the texts: an offset needs far fewer
        // than 61 bits, and a record stays 32 bytes.
        std::uint64_t start : 61 = 0;
        std::uint64_t name_ascii : 1 = 0;
        std::uint64_t description_ascii : 1 = 0;
        std::uint64_t description_hidden : 1 = 0;
        std::uint32_t name_size = 0;
        std::uint32_t id_size = 0;  // same_as_name: the id is the name
        std::uint32_t description_size = absent;
        std::uint32_t icon_size = absent;
        std::uint32_t data_size = 0;  // 0: null
        std::uint32_t tag = 0;
    };

    // Where each of the record's texts starts: after the texts before it.
    static std::uint64_t id_at(const Record& r) { return r.start + r.name_size; }
    static std::uint64_t description_at(const Record& r) {
        return id_at(r) + (r.id_size == same_as_name ? 0 : r.id_size);
    }
    static std::uint64_t icon_at(const Record& r) {
        return description_at(r) + (r.description_size == absent ? 0 : r.description_size);
    }
    static std::uint64_t data_at(const Record& r) {
        return icon_at(r) + (r.icon_size == absent ? 0 : r.icon_size);
    }
    std::string_view text_at(std::uint64_t at, std::uint32_t size) const {
        return {text_.data() + at, size};
    }

    TextBlock text_;
    std::vector<Record> records_;
    std::size_t pending_ = 0;  // bytes at the end of `text_` that no record holds yet
};

template <class Less>
void Entries::stable_sort(Less less) {
    std::vector<std::uint32_t> order(size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), less);
    reorder(order);
}

}  // namespace quorle::modes
