// Listing without a window.
#include "headless.hpp"

#include <unistd.h>

#include "fs.hpp"
#include "popup_state.hpp"

namespace quorle {
namespace {

/// Lines gathered into one block of about `flush_at` bytes and written a block at a time: few
/// writes, and memory that does not grow with the listing. The first failed write is kept and
/// nothing more is written after it.
class LineWriter {
  public:
    explicit LineWriter(int fd) : fd_(fd) { buffer_.reserve(flush_at + 4096); }

    /// Appends `value` as one compact JSON line.
    void add(const nlohmann::json& value) {
        if (!written_) return;
        // Texts are valid UTF-8 by the time they are entries; replacing is only a safety net,
        // so that a listing never fails half-way.
        buffer_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        buffer_.push_back('\n');
        if (buffer_.size() >= flush_at) flush();
    }

    /// Writes what is buffered; the outcome of the whole listing.
    Result<void> finish() {
        flush();
        if (!written_) {
            return std::unexpected(written_.error().context("Failed to write standard output"));
        }
        return {};
    }

  private:
    static constexpr std::size_t flush_at = 64 * 1024;

    void flush() {
        if (written_ && !buffer_.empty()) written_ = write_fully(fd_, buffer_);
        buffer_.clear();
    }

    int fd_;
    std::string buffer_;
    Result<void> written_;
};

}  // namespace

Result<void> write_listing(int fd, const modes::Mode& mode, const std::optional<std::string>& query,
                           const history::History& history) {
    const modes::Entries& entries = mode.entries();
    LineWriter out(fd);
    if (!query) {
        for (std::size_t i = 0; i < entries.size(); ++i) out.add(mode.item(i).to_json());
        return out.finish();
    }
    PopupState state(PopupState::threads_for(mode));
    state.show(mode, history.order(mode.name(), entries));
    state.set_query(*query);
    for (std::size_t k = 0; k < state.order().size(); ++k) {
        nlohmann::json value = mode.item(state.order()[k]).to_json();
        value["score"] = state.score(k);
        out.add(value);
    }
    return out.finish();
}

Result<void> run_headless(const std::string& mode_name, const std::optional<std::string>& source,
                          const std::optional<std::string>& query, const modes::DrunOptions& drun,
                          const history::Options& history, const ListOptions& list) {
    auto mode = modes::create_mode_with_source(mode_name, source, drun);
    if (!mode) return std::unexpected(mode.error());
    if (auto loaded = (*mode)->load(); !loaded) return loaded;
    if (auto finished = modes::finish_loading(**mode); !finished) return finished;
    // Only a ranking reads the history: a dump is the mode's own order.
    const auto used =
        query ? history::History::for_popup(history, mode_name, source, list) : history::History();
    return write_listing(STDOUT_FILENO, **mode, query, used);
}

}  // namespace quorle
