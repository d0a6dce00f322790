// List mode.
#include "modes/dmenu.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

// What `load` reads before the first frame: a pipe's worth or two, so that lines already
// waiting show at once without delaying the frame behind a large input.
constexpr std::size_t first_read_bytes = 128 * 1024;

// The member of the data that holds the exact bytes of a line that is not valid UTF-8.
constexpr const char* bytes_member = "bytes";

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
    auto read =
        input_.read_available(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, budget)),
                              [&](std::string_view line) {
                                  if (entries_.size() < max_lines) add_line(line);
                              });
    if (!read) return std::unexpected(read.error());
    if (!input_.at_end() &&
        (entries_.size() >= max_lines || input_.bytes_read() >= max_input_bytes)) {
        full_ = true;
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

void DmenuMode::add_line(std::string_view bytes) {
    if (base::utf8::is_valid(bytes)) {
        entries_.add(EntryTexts{.id = bytes, .name = bytes});
        return;
    }
    const std::string name = lossy_utf8(bytes);
    nlohmann::json data;
    auto& numbers = data[bytes_member];
    numbers = nlohmann::json::array();
    for (const char c : bytes) numbers.push_back(static_cast<unsigned char>(c));
    entries_.add(EntryTexts{.id = name, .name = name}, data.dump());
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

}  // namespace quorle::modes
