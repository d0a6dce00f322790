// Ranking speed over a million paths of this machine, and the heap allocations a pass makes per
// entry (counted through a replaced global operator new).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "search.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::size_t ENTRIES = 1'000'000;

/// Paths under /usr, repeated until there are `count` of them.
std::vector<std::string> machine_paths(std::size_t count) {
    std::vector<std::string> found;
    if (FILE* p = ::popen("find /usr 2>/dev/null", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            found.push_back(std::move(s));
        }
        ::pclose(p);
    }
    if (found.empty()) found.push_back("/usr");
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; out.size() < count; ++i) out.push_back(found[i % found.size()]);
    return out;
}

const std::vector<quorle::modes::Item>& corpus() {
    static const std::vector<quorle::modes::Item> items = [] {
        std::vector<quorle::modes::Item> v;
        v.reserve(ENTRIES);
        for (std::string& path : machine_paths(ENTRIES)) {
            quorle::modes::Item it;
            it.id = path;
            it.name = std::move(path);
            v.push_back(std::move(it));
        }
        return v;
    }();
    return items;
}

/// Names as a `TextsOf` list.
struct Names {
    const std::vector<std::string_view>& names;
    std::size_t size() const { return names.size(); }
    std::string_view name(std::size_t i) const { return names[i]; }
    std::optional<std::string_view> description(std::size_t) const { return std::nullopt; }
};

std::vector<std::string_view> corpus_names() {
    std::vector<std::string_view> names;
    names.reserve(corpus().size());
    for (const auto& it : corpus()) names.push_back(it.name);
    return names;
}

/// Times `query` typed into the empty one over `names`, in one thread: every entry scored.
/// Returns how many entries it keeps.
std::size_t time_typed_query(benchmark::State& state, const std::vector<std::string_view>& names,
                             const char* query) {
    const Names list{names};
    const quorle::search::TextsOf<Names> texts(list);
    quorle::search::Ranking ranking;
    std::vector<std::uint32_t> order;
    for (auto _ : state) {
        state.PauseTiming();
        ranking.set_query(texts, "", order);
        state.ResumeTiming();
        ranking.set_query(texts, query, order);
        benchmark::DoNotOptimize(order.data());
    }
    return order.size();
}

/// A query typed into the empty one over a million paths, in one thread: every entry scored.
void filter_pass(benchmark::State& state, const char* query) {
    const auto names = corpus_names();
    const std::size_t kept = time_typed_query(state, names, query);
    state.counters["entries"] = static_cast<double>(names.size());
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["kept_%"] =
        100.0 * static_cast<double>(kept) / static_cast<double>(names.size());
}

/// Allocations of a ranking pass over every entry, after a warm-up pass that sizes the reused
/// buffers.
void scoring_allocations(benchmark::State& state, const char* query, const char* suffix) {
    const bool non_ascii = suffix != nullptr;
    const auto& items = corpus();
    // The non-ASCII variants take every tenth name and append `suffix`, so each one is viewed in
    // scalar form through the reused buffer: with a precomposed accent every scalar is its own
    // cluster; with a combining mark the grapheme segmenter runs.
    std::vector<std::string> accented;
    if (non_ascii) {
        accented.reserve(items.size() / 10);
        for (std::size_t i = 0; i < items.size(); i += 10) {
            accented.push_back(items[i].name + suffix);
        }
    }
    std::vector<std::string_view> names;
    if (non_ascii) {
        names.assign(accented.begin(), accented.end());
    } else {
        names = corpus_names();
    }
    const Names list{names};
    const quorle::search::TextsOf<Names> texts(list);
    quorle::search::Ranking ranking;
    std::vector<std::uint32_t> order;
    ranking.set_query(texts, query, order);
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ranking.set_query(texts, "", order);
        state.ResumeTiming();
        const std::size_t before = g_allocations.load();
        ranking.set_query(texts, query, order);
        allocations = g_allocations.load() - before;
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["allocs_per_pass"] = static_cast<double>(allocations);
    state.counters["allocs_per_entry"] =
        static_cast<double>(allocations) / static_cast<double>(names.size());
}

/// What a frame adds for its highlighted matches: the matched bytes of the ten rows on screen,
/// the best ten paths for the query (long names, where the alignment has the most to choose).
void frame_highlights(benchmark::State& state, const char* query) {
    const auto names = corpus_names();
    const Names list{names};
    quorle::search::Ranking ranking;
    std::vector<std::uint32_t> order;
    ranking.set_query(quorle::search::TextsOf<Names>(list), query, order);
    order.resize(std::min<std::size_t>(order.size(), 10));
    std::size_t spans = 0;
    for (auto _ : state) {
        spans = 0;
        for (const std::uint32_t row : order) spans += ranking.matched_bytes(names[row]).size();
        benchmark::DoNotOptimize(spans);
    }
    state.counters["rows"] = static_cast<double>(order.size());
    state.counters["spans"] = static_cast<double>(spans);
}

/// A first letter typed into a list of a million paths, as the list mode ranks it: every entry is
/// scored afresh (the previous query was empty), in `threads` threads.
void first_letter(benchmark::State& state, const char* letter) {
    const auto& items = corpus();
    quorle::modes::Entries entries;
    for (const auto& it : items) entries.add(quorle::modes::EntryTexts{it.name, it.name, {}, {}});
    const quorle::search::TextsOf texts(entries);
    quorle::search::Ranking ranking(static_cast<unsigned>(state.range(0)));
    std::vector<std::uint32_t> order;
    for (auto _ : state) {
        state.PauseTiming();
        ranking.set_query(texts, "", order);
        state.ResumeTiming();
        ranking.set_query(texts, letter, order);
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["kept_%"] =
        100.0 * static_cast<double>(order.size()) / static_cast<double>(items.size());
}

/// What the long lines of `long_lines` are beside the short ones.
enum class LongLines {
    cut_16_kib,  ///< three lines of 1 MiB cut to their first 16 KiB, as once matched
    whole,       ///< three lines of 1 MiB
    gigabyte,    ///< one line of a gigabyte (the line with combining marks over and over)
};

/// The first `bytes` bytes of `text`, back to the start of a character.
std::string first_bytes(std::string_view text, std::size_t bytes) {
    while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return std::string(text.substr(0, bytes));
}

/// A line of `bytes` bytes (to a character boundary) made of `words` separated by spaces.
std::string line_of(const std::vector<std::string>& words, std::size_t bytes) {
    std::string line;
    for (std::size_t i = 0; line.size() < bytes; ++i) {
        line += words[(i * 7919) % words.size()];
        line += ' ';
    }
    return first_bytes(line, bytes);
}

/// Three lines of 1 MiB as a list may hold them: this machine's paths joined by spaces (ASCII),
/// words with precomposed accents, and the same words with combining marks.
std::vector<std::string> long_lines_of_each_kind() {
    const std::vector<std::string> paths = machine_paths(100'000);
    const std::vector<std::string> precomposed = {
        "caf\u00e9", "na\u00efve", "r\u00e9sum\u00e9", "Z\u00fcrich", "stra\u00dfe", "ma\u00f1ana",
        "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u65e5\u672c\u8a9e", "\u041f\u0440\u0438\u0432\u0435\u0442",
        "usr/share/doc", "x86_64-linux-gnu"};
    const std::vector<std::string> combining = {
        "cafe\u0301", "nai\u0308ve", "re\u0301sume\u0301", "Zu\u0308rich", "strasse", "man\u0303ana",
        "\u03a9\u03bc\u03b5\u0301\u03b3\u03b1", "\u65e5\u672c\u8a9e", "\u041f\u0440\u0438\u0432\u0435\u0442",
        "usr/share/doc", "x86_64-linux-gnu"};
    constexpr std::size_t mib = 1 << 20;
    return {line_of(paths, mib), line_of(precomposed, mib), line_of(combining, mib)};
}

/// The long lines of each kind, made once.
const std::vector<std::string>& long_lines_of(LongLines kind) {
    static const std::vector<std::string> whole = long_lines_of_each_kind();
    switch (kind) {
        case LongLines::cut_16_kib: {
            static const std::vector<std::string> cut = [] {
                std::vector<std::string> lines;
                for (const std::string& line : whole) lines.push_back(first_bytes(line, 16 * 1024));
                return lines;
            }();
            return cut;
        }
        case LongLines::whole:
            break;
        case LongLines::gigabyte: {
            static const std::vector<std::string> huge = [] {
                std::string line;
                line.reserve(std::size_t{1} << 30);
                while (line.size() + whole[2].size() <= line.capacity()) line += whole[2];
                return std::vector<std::string>{std::move(line)};
            }();
            return huge;
        }
    }
    return whole;
}

/// A letter or a word typed into the empty query over 10,000 paths of this machine and a few
/// long lines (`kind`), in one thread: what a key costs with such lines in the list.
void long_lines(benchmark::State& state, const char* query, LongLines kind) {
    static const std::vector<std::string> short_lines = machine_paths(10'000);
    const std::vector<std::string>& extra = long_lines_of(kind);
    std::vector<std::string_view> names(short_lines.begin(), short_lines.end());
    // Among the short lines, as they would arrive.
    for (std::size_t i = 0; i < extra.size(); ++i) {
        names.insert(names.begin() + static_cast<std::ptrdiff_t>((i + 1) * names.size() / 4),
                     extra[i]);
    }
    const std::size_t kept = time_typed_query(state, names, query);
    std::size_t long_bytes = 0;
    for (const std::string& line : extra) long_bytes += line.size();
    state.counters["lines"] = static_cast<double>(names.size());
    state.counters["long_MiB"] = static_cast<double>(long_bytes) / (1 << 20);
    state.counters["kept"] = static_cast<double>(kept);
}

// A query matching well under 1% of the paths, and one matching about 30% of them.
BENCHMARK_CAPTURE(filter_pass, rare, "libxcbr")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(filter_pass, common, "shpy")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(first_letter, s, "s")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_letter, x, "x")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_highlights, rare, "libxcbr")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_highlights, common, "shpy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_highlights, two_words, "usr share")->Unit(benchmark::kMicrosecond);
// Side by side: the long lines matched on their first 16 KiB, whole, and a gigabyte line.
BENCHMARK_CAPTURE(long_lines, s_cut_16_kib, "s", LongLines::cut_16_kib)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, s_whole, "s", LongLines::whole)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, s_gigabyte, "s", LongLines::gigabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, rare_cut_16_kib, "libxcbr", LongLines::cut_16_kib)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, rare_whole, "libxcbr", LongLines::whole)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, rare_gigabyte, "libxcbr", LongLines::gigabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, inverse_cut_16_kib, "!qqq", LongLines::cut_16_kib)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, inverse_whole, "!qqq", LongLines::whole)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(long_lines, inverse_gigabyte, "!qqq", LongLines::gigabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoring_allocations, rare, "libxcbr", nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoring_allocations, common, "shpy", nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoring_allocations, accented_100k, "shpy", "/caf\u00e9")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoring_allocations, combining_mark_100k, "shpy", "/cafe\u0301")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
