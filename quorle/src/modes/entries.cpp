// The compact entry list.
#include "modes/entries.hpp"

#include <utility>

#include "fuzzy/utf32_str.hpp"
#include "modes/mode.hpp"

namespace quorle::modes {
namespace {

// Text lengths are kept in 32 bits; no entry text comes near 4 GiB (a script's whole output is
// read into memory first).
std::uint32_t length_of(std::string_view text) {
    return static_cast<std::uint32_t>(text.size());
}

}  // namespace

void Entries::add(const EntryTexts& texts, std::string_view data, std::uint32_t tag) {
    Record r;
    r.start = text_.size();
    r.name_ascii = fuzzy::is_ascii(texts.name);
    r.description_ascii = !texts.description || fuzzy::is_ascii(*texts.description);
    r.description_hidden = texts.description && texts.hidden_description;
    r.name_size = length_of(texts.name);
    text_.append(texts.name);
    if (texts.id == texts.name) {
        r.id_size = same_as_name;
    } else {
        r.id_size = length_of(texts.id);
        text_.append(texts.id);
    }
    if (texts.description) {
        r.description_size = length_of(*texts.description);
        text_.append(*texts.description);
    }
    if (texts.icon) {
        r.icon_size = length_of(*texts.icon);
        text_.append(*texts.icon);
    }
    r.data_size = length_of(data);
    text_.append(data);
    r.tag = tag;
    records_.push_back(r);
}

void Entries::add_pending(bool ascii) {
    Record r;
    r.start = text_.size() - pending_;
    r.name_ascii = ascii;
    r.description_ascii = true;
    r.name_size = length_of(pending());
    r.id_size = same_as_name;
    records_.push_back(r);
    pending_ = 0;
}

void Entries::add(const Item& item) {
    // Written with replacement characters rather than throwing; texts that reach an Item are
    // valid UTF-8 already, so nothing is replaced in practice.
    const std::string data =
        item.data.is_null()
            ? std::string()
            : item.data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    add(EntryTexts{item.id, item.name, item.description, item.icon}, data);
}

nlohmann::json Entries::data(std::size_t index) const {
    const Record& r = records_[index];
    if (r.data_size == 0) return nullptr;
    // Written by `add` from a JSON value, so it parses; without exceptions all the same, and a
    // text that did not would read as null.
    const std::string_view text = text_at(data_at(r), r.data_size);
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

Item Entries::item(std::size_t index, nlohmann::json value) const {
    const auto owned = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    return Item{.id = std::string(id(index)),
                .name = std::string(name(index)),
                .description = owned(description(index)),
                .icon = owned(icon(index)),
                .data = std::move(value)};
}

Item Entries::item(std::size_t index) const {
    return item(index, data(index));
}

void Entries::reorder(std::span<const std::uint32_t> order) {
    std::vector<Record> records;
    records.reserve(order.size());
    for (const std::uint32_t i : order) records.push_back(records_[i]);
    records_ = std::move(records);
}

void Entries::reserve(std::size_t entries, std::size_t text_bytes) {
    records_.reserve(records_.size() + entries);
    text_.reserve(text_.size() + text_bytes);
}

void Entries::shrink_to_fit() {
    records_.shrink_to_fit();
    text_.shrink_to_fit();
}

void Entries::clear() {
    records_.clear();
    text_.clear();
    pending_ = 0;
}

}  // namespace quorle::modes
