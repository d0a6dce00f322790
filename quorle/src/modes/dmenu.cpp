// List mode.
#include "modes/dmenu.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "fuzzy/utf32_str.hpp"
#include "list_options.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

// What `load` reads before the first frame: a pipe's worth or two, so that lines already
// waiting show at once without delaying the frame behind a large input.
constexpr std::size_t first_read_bytes = 128 * 1024;

// The member of an item's data that holds the exact bytes of a line that is not valid UTF-8.
constexpr const char* bytes_member = "bytes";

// The tag of an entry whose stored data is the exact bytes of its line, as read.
constexpr std::uint32_t raw_bytes_tag = 1;

}  // namespace

Result<void> DmenuMode::load() {
    auto read = read_pending(first_read_bytes);
    if (!read) return std::unexpected(read.error());
    return {};
}

Result<std::size_t> DmenuMode::read_pending(std::size_t max_bytes) {
    const std::size_t before = entries_.size();
    if (full_) return 0;
    const auto budget = max_input_bytes - std::min(input_.bytes_read(), max_input_bytes);
    // A line is written into the list as it arrives, so that one of any length is never copied
    // whole (which for a gigabyte would hold the keys for seconds of page faults).
    auto read = input_.read_pieces(
        static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, budget)),
        [&](std::string_view piece, bool ends_line) {
            if (entries_.size() >= max_lines) return;
            entries_.append_pending(piece);
            pending_ascii_ = pending_ascii_ && fuzzy::is_ascii(piece);
            if (ends_line) add_pending_line();
        });
    if (!read) return std::unexpected(read.error());
    if (!input_.at_end() &&
        (entries_.size() >= max_lines || input_.bytes_read() >= max_input_bytes)) {
        full_ = true;
        // A line the limit cut is part of the rest: its bytes are not kept either.
        entries_.drop_pending();
        logging::logger("quorle::modes::dmenu")
            ->warn(
                "Standard input is not read beyond {} lines ({} bytes read): the rest is "
                "not listed",
                entries_.size(), input_.bytes_read());
    }
    if (input_.at_end() && !reported_end_) {
        reported_end_ = true;
        logging::logger("quorle::modes::dmenu")
            ->debug("Standard input ended after {} lines", entries_.size());
    }
    return entries_.size() - before;
}

void DmenuMode::add_pending_line() {
    const bool ascii = std::exchange(pending_ascii_, true);
    const bool tagged = markup_ && entries_.pending().find_first_of("<&") != std::string_view::npos;
    if (!tagged && (ascii || base::utf8::is_valid(entries_.pending()))) {
        entries_.add_pending(ascii);
        return;
    }
    // The exact bytes are kept as they are, beside the text shown, and made into JSON only for
    // an entry asked for as a whole: as JSON numbers they would take four times their room, as
    // a JSON value twenty times, which for a line of a gigabyte is more than any machine has.
    const std::string bytes(entries_.pending());
    entries_.drop_pending();
    const std::string name = tagged ? strip_markup(lossy_utf8(bytes)) : lossy_utf8(bytes);
    entries_.add(EntryTexts{.id = name, .name = name}, bytes, raw_bytes_tag);
}

Item DmenuMode::item(std::size_t index) const {
    if (entries_.tag(index) != raw_bytes_tag) return entries_.item(index);
    nlohmann::json data;
    auto& numbers = data[bytes_member];
    numbers = nlohmann::json::array();
    for (const char c : entries_.data_text(index)) numbers.push_back(static_cast<unsigned char>(c));
    return entries_.item(index, std::move(data));
}

Result<Action> DmenuMode::activate(const Item& item) const {
    if (const auto it = item.data.find(bytes_member); it != item.data.end() && it->is_array()) {
        std::string bytes;
        bytes.reserve(it->size());
        for (const auto& number : *it) {
            if (number.is_number_unsigned())
                bytes.push_back(static_cast<char>(number.get<unsigned>()));
        }
        return Action{Action::Print{std::move(bytes)}};
    }
    return Action{Action::Print{item.name}};
}

Result<Action> DmenuMode::activate_entry(std::size_t index) const {
    // The line is copied once, into the action, and never into an item on the way.
    const std::string_view bytes =
        entries_.tag(index) == raw_bytes_tag ? entries_.data_text(index) : entries_.name(index);
    return Action{Action::Print{std::string(bytes)}};
}

}  // namespace quorle::modes
