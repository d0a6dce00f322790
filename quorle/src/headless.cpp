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
    const modes::Entries& entries = mode.entries();
    std::string out;
    if (!query) {
        for (std::size_t i = 0; i < entries.size(); ++i) append_line(out, mode.item(i).to_json());
        return out;
    }
    search::FuzzyMatcher matcher;
    auto pass = matcher.start(*query);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        pass.add(entries.name(i), entries.description(i));
    }
    for (const search::Ranked& ranked : pass.finish()) {
        nlohmann::json value = mode.item(ranked.index).to_json();
        value["score"] = ranked.score;
        append_line(out, value);
    }
    return out;
}

Result<void> run_headless(const std::string& mode_name, const std::optional<std::string>& source,
                          const std::optional<std::string>& query, const modes::DrunOptions& drun) {
    auto mode = modes::create_mode_with_source(mode_name, source, drun);
    if (!mode) return std::unexpected(mode.error());
    if (auto loaded = (*mode)->load(); !loaded) return loaded;
    if (auto finished = modes::finish_loading(**mode); !finished) return finished;
    if (auto written = write_fully(STDOUT_FILENO, listing(**mode, query)); !written) {
        return std::unexpected(written.error().context("Failed to write standard output"));
    }
    return {};
}

}  // namespace quorle
