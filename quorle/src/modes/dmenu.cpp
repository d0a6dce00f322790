// List mode.
#include "modes/dmenu.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Bits of an entry's tag: its stored data is the exact bytes of its text, as read; its line
// asked not to be chosen.
constexpr std::uint32_t raw_bytes_tag = 1;
constexpr std::uint32_t nonselectable_tag = 2;

// The member of an item's data that marks a line that cannot be chosen.
constexpr const char* nonselectable_member = "nonselectable";

// A line's row options: TEXT, a NUL, then KEY US VALUE pairs separated by the unit separator.
constexpr char options_start = '\0';
constexpr char unit_separator = '\x1f';

struct RowOptions {
    std::optional<std::string> icon;
    std::optional<std::string> meta;
    bool nonselectable = false;
};

// The options after a line's NUL. Keys other than these (rofi's "info", say) and a key without
// its value are passed over; a key given twice keeps its last value.
RowOptions parse_row_options(std::string_view options) {
    RowOptions parsed;
    std::vector<std::string_view> fields;
    while (true) {
        const auto end = options.find(unit_separator);
        fields.push_back(options.substr(0, end));
        if (end == std::string_view::npos) break;
        options.remove_prefix(end + 1);
    }
    for (std::size_t k = 0; k + 1 < fields.size(); k += 2) {
        const std::string_view key = fields[k];
        const std::string_view value = fields[k + 1];
        if (key == "icon") {
            parsed.icon = lossy_utf8(value);
        } else if (key == "meta") {
            parsed.meta = lossy_utf8(value);
        } else if (key == "nonselectable") {
            parsed.nonselectable = value == "true";
        }
    }
    return parsed;
}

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
            pending_options_ =
                pending_options_ || piece.find(options_start) != std::string_view::npos;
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
    if (std::exchange(pending_options_, false)) {
        add_line_with_options();
        return;
    }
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

void DmenuMode::add_line_with_options() {
    // Such lines are short and rare enough to be copied once; the text alone is what is shown,
    // matched and printed back.
    const std::string line(entries_.pending());
    entries_.drop_pending();
    const auto nul = line.find(options_start);
    const std::string_view text = std::string_view(line).substr(0, nul);
    const RowOptions options = parse_row_options(std::string_view(line).substr(nul + 1));
    std::string name = base::utf8::is_valid(text) ? std::string(text) : lossy_utf8(text);
    if (markup_ && name.find_first_of("<&") != std::string::npos) name = strip_markup(name);
    // The exact bytes go with the entry when what is shown differs from what is printed back.
    const bool exact = name == text;
    std::uint32_t tag = options.nonselectable ? nonselectable_tag : 0;
    if (!exact) tag |= raw_bytes_tag;
    // The meta text finds the row as its words would, mixed with the text's own in one query.
    std::optional<std::string> keywords;
    if (options.meta) keywords = name + ' ' + *options.meta;
    entries_.add(EntryTexts{.id = name, .name = name, .icon = options.icon, .keywords = keywords},
                 exact ? std::string_view() : text, tag);
}

Item DmenuMode::item(std::size_t index) const {
    const std::uint32_t tag = entries_.tag(index);
    if (tag == 0) return entries_.item(index);
    nlohmann::json data;
    if ((tag & raw_bytes_tag) != 0) {
        auto& numbers = data[bytes_member];
        numbers = nlohmann::json::array();
        for (const char c : entries_.data_text(index)) {
            numbers.push_back(static_cast<unsigned char>(c));
        }
    }
    if ((tag & nonselectable_tag) != 0) data[nonselectable_member] = true;
    return entries_.item(index, std::move(data));
}

Result<Action> DmenuMode::activate(const Item& item) const {
    if (const auto it = item.data.find(nonselectable_member);
        it != item.data.end() && *it == true) {
        return fail("This line cannot be chosen");
    }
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
    const std::uint32_t tag = entries_.tag(index);
    if ((tag & nonselectable_tag) != 0) return fail("This line cannot be chosen");
    // The line is copied once, into the action, and never into an item on the way.
    const std::string_view bytes =
        (tag & raw_bytes_tag) != 0 ? entries_.data_text(index) : entries_.name(index);
    return Action{Action::Print{std::string(bytes)}};
}

}  // namespace quorle::modes
