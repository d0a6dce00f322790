// fuzzy-filter: reads lines on standard input and prints those matching QUERY, best first, ranked
// exactly as the launcher ranks entries with those names. --scores prefixes each with its score.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
                if (grown == nullptr) return;
                static_cast<void>(buffer_.release());
                buffer_.reset(grown);
            }
            const ssize_t got = ::read(STDIN_FILENO, buffer_.get() + used_, capacity - used_);
            if (got < 0 && errno == EINTR) continue;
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
};

/// Offers every line of `data` (without its line feed; a last line without one counts too) to
/// `pass` as it is found; the lines the pass keeps, in input order.
std::vector<std::string_view> scan_lines(std::string_view data,
                                         quorle::search::FuzzyMatcher::Pass& pass) {
    std::vector<std::string_view> kept;
    // Generous: untouched capacity costs address space only.
    kept.reserve(data.size() / 16 + 16);
    std::size_t pos = 0;
    while (pos < data.size()) {
        const void* nl = std::memchr(data.data() + pos, '\n', data.size() - pos);
        const std::size_t end =
            nl == nullptr ? data.size()
                          : static_cast<std::size_t>(static_cast<const char*>(nl) - data.data());
        const std::string_view line = data.substr(pos, end - pos);
        if (pass.add(line)) kept.push_back(line);
        pos = end + 1;
    }
    return kept;
}

void print_ranked(const std::vector<quorle::search::Ranked>& ranked,
                  const std::vector<std::string_view>& kept, bool scores) {
    std::string out;
    out.reserve(1 << 20);
    char number[16];
    for (const auto& r : ranked) {
        if (scores) {
            const auto [end, ec] = std::to_chars(number, number + sizeof number, r.score);
            out.append(number, end);
            out.push_back('\t');
        }
        out.append(kept[r.kept]);
        out.push_back('\n');
        if (out.size() >= (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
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
    quorle::search::FuzzyMatcher matcher;
    auto pass = matcher.start(query);
    const auto kept = scan_lines(input.text(), pass);
    print_ranked(pass.finish(), kept, scores);
    return 0;
}
