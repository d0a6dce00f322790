// fuzzy-filter: reads lines on standard input and prints those matching QUERY, best first, ranked
// by the launcher's own ranking as list mode ranks those lines. --scores prefixes each with its
// score.
// When the input cannot be read whole, memory runs out or the output cannot be written, it says
// so and exits 1: a partial list must never pass for the answer.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search.hpp"

namespace {

/// All of standard input: mapped when it is a regular file, else read into a growing buffer.
class Input {
  public:
    Input() {
        struct stat st {};
        if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, STDIN_FILENO, 0);
            if (p != MAP_FAILED) {
                mapped_ = p;
                mapped_size_ = size;
                return;
            }
        }
        read_all();
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
    }

    /// Why standard input could not be read whole, when it could not.
    const std::optional<std::string>& error() const { return error_; }

    std::string_view text() const {
        if (mapped_ != nullptr) return {static_cast<const char*>(mapped_), mapped_size_};
        return {buffer_.get(), used_};
    }

  private:
    // realloc moves large blocks by remapping them, so growing never copies the bytes read.
    void read_all() {
        std::size_t capacity = 0;
        for (;;) {
            if (used_ == capacity) {
                capacity = capacity == 0 ? (1 << 20) : capacity * 2;
                char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
                if (grown == nullptr) {
                    error_ = "out of memory";
                    return;
                }
                static_cast<void>(buffer_.release());
                buffer_.reset(grown);
            }
            const ssize_t got = ::read(STDIN_FILENO, buffer_.get() + used_, capacity - used_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error_ = std::strerror(errno);
            if (got <= 0) return;
            used_ += static_cast<std::size_t>(got);
        }
    }

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };

    void* mapped_ = nullptr;
    std::size_t mapped_size_ = 0;
    std::unique_ptr<char, Free> buffer_;
    std::size_t used_ = 0;
    std::optional<std::string> error_;
};

/// The lines of a text, held as where each ends (8 bytes a line rather than a view's 16): a
/// last line without a line feed counts too.
class Lines {
  public:
    explicit Lines(std::string_view data) : data_(data) {
        // Generous: untouched capacity costs address space only, and growing copies nothing.
        ends_.reserve(data.size() / 16 + 16);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t feed = std::min(data.find('\n', at), data.size());
            ends_.push_back(feed);
            at = feed + 1;
        }
    }

    std::size_t size() const { return ends_.size(); }
    std::string_view name(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1] + 1;
        return data_.substr(start, ends_[i] - start);
    }
    std::optional<std::string_view> description(std::size_t) const { return std::nullopt; }

  private:
    std::string_view data_;
    std::vector<std::size_t> ends_;
};

class Printer {
  public:
    explicit Printer(bool scores) : scores_(scores) { out_.reserve(1 << 20); }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    /// Writes what is left; false when any write failed.
    bool finish() {
        flush();
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    }

    void line(std::uint32_t score, std::string_view text) {
        if (scores_) {
            char number[16];
            const auto [end, ec] = std::to_chars(number, number + sizeof number, score);
            out_.append(number, end);
            out_.push_back('\t');
        }
        out_.append(text);
        out_.push_back('\n');
        if (out_.size() >= (1 << 20)) flush();
    }

  private:
    void flush() {
        std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }

    bool scores_;
    std::string out_;
};

int failed(const char* what, const std::string& why) {
    std::fprintf(stderr, "fuzzy-filter: %s: %s\n", what, why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prints the lines of standard input that match QUERY, best match first."};
    std::string query;
    bool scores = false;
    app.add_option("query", query, "The search query")->required();
    app.add_flag("--scores", scores, "Prefix every line with its score and a tab");
    CLI11_PARSE(app, argc, argv);

    const Input input;
    if (input.error()) return failed("cannot read standard input", *input.error());
    // The popup's ranking, over as many threads as list mode's popup uses for it.
    std::optional<Lines> lines;
    std::vector<std::uint32_t> order;
    std::optional<quorle::search::Ranking> ranking;
    try {
        lines.emplace(input.text());
        ranking.emplace(quorle::search::Ranking::all_processors());
        ranking->set_query(quorle::search::TextsOf<Lines>(*lines), query, order);
    } catch (const std::bad_alloc&) {
        return failed("cannot rank the input", "out of memory");
    }
    Printer printer(scores);
    for (std::size_t k = 0; k < order.size(); ++k) {
        printer.line(ranking->score(k), lines->name(order[k]));
    }
    if (!printer.finish()) return failed("cannot write standard output", std::strerror(errno));
    return 0;
}
