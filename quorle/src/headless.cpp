// Listing without a window.
#include "headless.hpp"

#include <unistd.h>

#include "fs.hpp"
#include "search.hpp"

namespace quorle {
namespace {

void append_line(std::string& out, const nlohmann::json& value) {
    // Texts are valid UTF-8 by the time they are entries; replacing is only a safety net, so
    // that a listing never fails half-way.
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.push_back('\n');
}

}  // namespace

std::string listing(const modes::Mode& mode, const std::optional<std::string>& query) {
    const auto items = mode.items();
    std::string out;
    if (!query) {
        for (const modes::Item& item : items) append_line(out, item.to_json());
        return out;
    }
    search::FuzzyMatcher matcher;
    auto pass = matcher.start(*query);
    for (const modes::Item& item : items) {
        pass.add(item.name, item.description ? std::optional<std::string_view>(*item.description)
                                             : std::nullopt);
    }
    for (const search::Ranked& ranked : pass.finish()) {
        nlohmann::json value = items[ranked.index].to_json();
        value["score"] = ranked.score;
        append_line(out, value);
    }
    return out;
}

Result<void> run_headless(const std::string& mode_name, const std::optional<std::string>& source,
                          const std::optional<std::string>& query) {
    auto mode = modes::create_mode_with_source(mode_name, source);
    if (!mode) return std::unexpected(mode.error());
    if (auto loaded = (*mode)->load(); !loaded) return loaded;
    if (auto finished = modes::finish_loading(**mode); !finished) return finished;
    if (auto written = write_fully(STDOUT_FILENO, listing(**mode, query)); !written) {
        return std::unexpected(written.error().context("Failed to write standard output"));
    }
    return {};
}

}  // namespace quorle
