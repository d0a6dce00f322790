// Lines of a descriptor (list mode's standard input) read as they arrive, never waiting for
// them: the popup reads a bounded piece whenever the descriptor is ready and goes back to its
// keys. Lines are handed over as the exact bytes read, without their newline, in the pieces
// they arrived in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace quorle {

/// Reads lines from a descriptor it does not own, ended by a newline or by another separator
/// byte. A pipe or socket is put in
/// non-blocking mode for as long as this object lives (its flags are restored on release);
/// anything else is only read once poll() says it is ready, so a read never waits either way.
class LineInput {
  public:
    /// Lines read from `fd` per block, each ended by `separator`.
    explicit LineInput(int fd, char separator = '\n');
    ~LineInput();
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;

    /// The descriptor to wait on for more lines, or -1 once the input has ended.
    int pending_fd() const { return at_end_ ? -1 : fd_; }
    bool at_end() const { return at_end_; }
    /// The bytes read so far, lines and the part of a line still without its newline.
    std::uint64_t bytes_read() const { return bytes_read_; }

    /// Reads what has arrived, about `max_bytes` at most, without waiting, and hands it over
    /// as pieces of lines in input order: `on_piece(std::string_view bytes, bool ends_line)`.
    /// A line may come in several pieces, the last with `ends_line` set; the caller puts them
    /// together where the line is to stay, so that a line of any length is written once, as it
    /// arrives, and never copied whole. At the end of the input a last line without a newline
    /// is a line too (an empty piece ends it); empty lines are lines. Returns the number of
    /// lines ended. A read error ends the input and is returned.
    template <class OnPiece>
    Result<std::size_t> read_pieces(std::size_t max_bytes, OnPiece&& on_piece) {
        std::size_t lines = 0;
        std::size_t taken = 0;
        while (!at_end_ && taken < max_bytes) {
            auto block = read_block();
            if (!block) return std::unexpected(block.error());
            if (!*block) break;  // nothing more for now
            taken += (*block)->size();
            bytes_read_ += (*block)->size();
            std::string_view rest = **block;
            for (std::size_t feed = rest.find(separator_); feed != std::string_view::npos;
                 feed = rest.find(separator_)) {
                on_piece(rest.substr(0, feed), true);
                ++lines;
                rest.remove_prefix(feed + 1);
            }
            // A block is never empty: it ends a line exactly when its last byte is a newline.
            in_line_ = !rest.empty();
            if (!rest.empty()) on_piece(rest, false);
        }
        if (at_end_ && in_line_) {
            in_line_ = false;
            on_piece(std::string_view(), true);
            ++lines;
        }
        return lines;
    }

  private:
    /// The next block of input: nullopt when none has arrived; an empty view never (the end
    /// of the input sets `at_end_` and gives nullopt).
    Result<std::optional<std::string_view>> read_block();

    int fd_;
    char separator_;
    std::optional<int> restore_flags_;  // the descriptor's flags before we made it non-blocking
    bool at_end_ = false;
    bool in_line_ = false;  // a line has begun and its newline not come
    std::uint64_t bytes_read_ = 0;
    std::vector<char> buffer_;
};

}  // namespace quorle
