// fuzzy-filter: reads lines on standard input and prints those matching QUERY, best first, ranked
// exactly as the launcher ranks entries with those names. --scores prefixes each with its score.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "search.hpp"

namespace {

/// All of standard input.
std::string read_all_stdin() {
    std::string data;
    std::size_t used = 0;
    data.resize(1 << 20);
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const ssize_t got = ::read(STDIN_FILENO, data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    data.resize(used);
    return data;
}

/// The lines of `data` without their line feeds; a last line without one counts too.
std::vector<std::string_view> split_lines(std::string_view data) {
    std::vector<std::string_view> lines;
    lines.reserve(data.size() / 32 + 1);
    std::size_t pos = 0;
    while (pos < data.size()) {
        const void* nl = std::memchr(data.data() + pos, '\n', data.size() - pos);
        const std::size_t end =
            nl == nullptr ? data.size()
                          : static_cast<std::size_t>(static_cast<const char*>(nl) - data.data());
        lines.push_back(data.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

void print_ranked(const std::vector<quorle::search::Ranked>& ranked,
                  const std::vector<std::string_view>& lines, bool scores) {
    std::string out;
    out.reserve(1 << 20);
    char number[16];
    for (const auto& r : ranked) {
        if (scores) {
            const auto [end, ec] = std::to_chars(number, number + sizeof number, r.score);
            out.append(number, end);
            out.push_back('\t');
        }
        out.append(lines[r.index]);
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

    const std::string data = read_all_stdin();
    const auto lines = split_lines(data);
    quorle::search::FuzzyMatcher matcher;
    print_ranked(matcher.rank(lines, query), lines, scores);
    return 0;
}
