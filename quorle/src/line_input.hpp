// Lines of a descriptor (list mode's standard input) read as they arrive, never waiting for
// them: the popup reads a bounded piece whenever the descriptor is ready and goes back to its
// keys. Lines are handed over as the exact bytes read, without their newline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace quorle {

/// Reads newline-separated lines from a descriptor it does not own. A pipe or socket is put in
/// non-blocking mode for as long as this object lives (its flags are restored on release);
/// anything else is only read once poll() says it is ready, so a read never waits either way.
class LineInput {
  public:
    /// Lines read from `fd` per block; the bytes of a line that spans blocks are kept until its
    /// newline arrives.
    explicit LineInput(int fd);
    ~LineInput();
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;

    /// The descriptor to wait on for more lines, or -1 once the input has ended.
    int pending_fd() const { return at_end_ ? -1 : fd_; }
    bool at_end() const { return at_end_; }
    /// The bytes read so far, lines and the part of a line still without its newline.
    std::uint64_t bytes_read() const { return bytes_read_; }

    /// Reads what has arrived, about `max_bytes` at most, without waiting, and calls
    /// `on_line(std::string_view)` for every complete line in input order. At the end of the
    /// input a last line without a newline is a line too; empty lines are lines. Returns the
    /// number of lines handed over. A read error ends the input and is returned.
    template <class OnLine>
    Result<std::size_t> read_available(std::size_t max_bytes, OnLine&& on_line) {
        std::size_t lines = 0;
        std::size_t taken = 0;
        while (!at_end_ && taken < max_bytes) {
            auto block = read_block();
            if (!block) return std::unexpected(block.error());
            if (!*block) break;  // nothing more for now
            taken += (*block)->size();
            bytes_read_ += (*block)->size();
            lines += split(**block, on_line);
        }
        if (at_end_ && had_partial_) {
            on_line(std::string_view(partial_));
            release_partial();
            ++lines;
        }
        return lines;
    }

    /// Forgets the bytes of a line whose newline has not arrived, giving back their memory:
    /// for when the rest of the input is not to be read.
    void discard_partial() {
        had_partial_ = false;
        std::string().swap(partial_);
    }

    /// Reads to the end of the input, waiting for it as needed; `on_line` as above.
    template <class OnLine>
    Result<std::size_t> read_all(OnLine&& on_line) {
        std::size_t lines = 0;
        while (!at_end_) {
            auto got = read_available(std::size_t{1} << 20, on_line);
            if (!got) return got;
            lines += *got;
            if (!at_end_ && *got == 0) {
                if (auto waited = wait_ready(); !waited) return std::unexpected(waited.error());
            }
        }
        return lines;
    }

  private:
    /// The next block of input: nullopt when none has arrived; an empty view never (the end
    /// of the input sets `at_end_` and gives nullopt).
    Result<std::optional<std::string_view>> read_block();
    /// Blocks until the descriptor is ready.
    Result<void> wait_ready() const;

    template <class OnLine>
    std::size_t split(std::string_view block, OnLine& on_line) {
        std::size_t lines = 0;
        for (;;) {
            const std::size_t feed = block.find('\n');
            if (feed == std::string_view::npos) break;
            if (had_partial_) {
                partial_.append(block.substr(0, feed));
                on_line(std::string_view(partial_));
                release_partial();
            } else {
                on_line(block.substr(0, feed));
            }
            ++lines;
            block.remove_prefix(feed + 1);
        }
        if (!block.empty()) {
            partial_.append(block);
            had_partial_ = true;
        }
        return lines;
    }

    /// Empties the buffer of the line handed over. Its room is kept for the next line that
    /// spans blocks, unless a long line grew it: that memory goes back at once.
    void release_partial() {
        had_partial_ = false;
        if (partial_.capacity() > kept_partial_capacity) {
            std::string().swap(partial_);
        } else {
            partial_.clear();
        }
    }
    static constexpr std::size_t kept_partial_capacity = 1 << 20;

    int fd_;
    std::optional<int> restore_flags_;  // the descriptor's flags before we made it non-blocking
    bool at_end_ = false;
    bool had_partial_ = false;
    std::uint64_t bytes_read_ = 0;
    std::string partial_;
    std::vector<char> buffer_;
};

}  // namespace quorle
