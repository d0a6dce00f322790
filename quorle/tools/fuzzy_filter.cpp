// fuzzy-filter: reads lines on standard input and prints those matching QUERY, best first, ranked
// exactly as the launcher ranks entries with those names. --scores prefixes each with its score.
// When the input cannot be read whole, memory runs out or the output cannot be written, it says
// so and exits 1: a partial list must never pass for the answer.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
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
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "search.hpp"

#if defined(__SSE2__) && !defined(QUORLE_PORTABLE)
#include <emmintrin.h>
#define FUZZY_FILTER_SSE2 1
#endif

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

/// Calls `f` with every line of `data`, without its line feed; a last line without one counts
/// too. With SSE2, line feeds are found 64 bytes at a time: one library search per short line
/// would cost more than the search itself.
template <class F>
void for_each_line(std::string_view data, F&& f) {
    const char* p = data.data();
    const std::size_t n = data.size();
    std::size_t line_start = 0;
    std::size_t i = 0;
#ifdef FUZZY_FILTER_SSE2
    const __m128i feed = _mm_set1_epi8('\n');
    auto block_mask = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed))));
    };
    for (; i + 64 <= n; i += 64) {
        std::uint64_t mask = block_mask(i) | (block_mask(i + 16) << 16) |
                             (block_mask(i + 32) << 32) | (block_mask(i + 48) << 48);
        while (mask != 0) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctzll(mask));
            f(data.substr(line_start, pos - line_start));
            line_start = pos + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\n') {
            f(data.substr(line_start, i - line_start));
            line_start = i + 1;
        }
    }
    if (line_start < n) f(data.substr(line_start));
}

/// Offers every line of `data` to `pass`; the lines the pass keeps, in input order.
std::vector<std::string_view> scan_lines(std::string_view data,
                                         quorle::search::FuzzyMatcher::Pass& pass) {
    std::vector<std::string_view> kept;
    // Generous: untouched capacity costs address space only.
    kept.reserve(data.size() / 16 + 16);
    for_each_line(data, [&](std::string_view line) {
        if (pass.add(line)) kept.push_back(line);
    });
    return kept;
}

/// The ranking of one contiguous share of the input lines.
struct Share {
    std::vector<std::string_view> kept;
    std::vector<quorle::search::Ranked> ranked;
};

Share rank_share(std::string_view data, const std::string& query) {
    quorle::search::FuzzyMatcher matcher;
    auto pass = matcher.start(query);
    Share share;
    share.kept = scan_lines(data, pass);
    share.ranked = pass.finish();
    return share;
}

/// Splits `data` after the line feed nearest its middle (the whole of it when it has none).
std::pair<std::string_view, std::string_view> split_in_two(std::string_view data) {
    const std::size_t feed = data.find('\n', data.size() / 2);
    if (feed == std::string_view::npos) return {data, {}};
    return {data.substr(0, feed + 1), data.substr(feed + 1)};
}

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

/// Prints the two shares' lines in the order one ranking of all lines gives: by score, and on
/// equal scores the first share's lines (which come first in the input) before the second's.
bool print_merged(const Share& first, const Share& second, bool scores) {
    Printer printer(scores);
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < first.ranked.size() || b < second.ranked.size()) {
        const bool take_first =
            b == second.ranked.size() ||
            (a < first.ranked.size() && first.ranked[a].score >= second.ranked[b].score);
        const Share& from = take_first ? first : second;
        const auto& r = take_first ? first.ranked[a++] : second.ranked[b++];
        printer.line(r.score, from.kept[r.kept]);
    }
    return printer.finish();
}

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
    // Two halves scored side by side, each with its own matcher; merging their rankings gives
    // exactly the ranking of the whole input.
    const auto [head, tail] = split_in_two(input.text());
    Share first;
    Share second;
    bool out_of_memory = false;
    try {
        bool worker_out_of_memory = false;
        std::thread worker([&first, &worker_out_of_memory, head = head, &query] {
            try {
                first = rank_share(head, query);
            } catch (const std::bad_alloc&) {
                worker_out_of_memory = true;
            }
        });
        try {
            second = rank_share(tail, query);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        worker.join();
        out_of_memory = out_of_memory || worker_out_of_memory;
    } catch (const std::system_error& e) {
        return failed("cannot start a thread", e.what());
    }
    if (out_of_memory) return failed("cannot rank the input", "out of memory");
    if (!print_merged(first, second, scores)) {
        return failed("cannot write standard output", std::strerror(errno));
    }
    return 0;
}
