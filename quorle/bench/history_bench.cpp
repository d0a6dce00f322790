// The history's costs at its largest: reading one mode's 1,000 entries, alone in the file or
// out of a full file (four modes of 1,000 each), warm from the page cache, as every popup with
// history does; ordering 2,000 entries by it, once per popup; and recording a use, which rewrites
// and syncs the file.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorle;

constexpr std::chrono::sys_seconds now{std::chrono::seconds(1'800'000'000)};

// A name of the length executables and desktop file names have.
std::string name(const char* prefix, std::size_t i) {
    return std::string(prefix) + "-tool-" + std::to_string(i * 7919 % 100000);
}

class Fixture {
  public:
    // A full file: 1,000 entries in each of the four modes (or in run mode only), used over the
    // last two months.
    explicit Fixture(bool all_modes = true) {
        std::string pattern = (fs::temp_directory_path() / "quorle-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        history::Entries entries;
        for (const char* scope : {"run", "drun", "window", "script:/usr/local/bin/menu"}) {
            if (!all_modes && std::string_view(scope) != "run") continue;
            for (std::size_t i = 0; i < history::max_entries_per_scope; ++i) {
                entries[scope][name(scope, i)] =
                    history::Use{1 + i % 40, now.time_since_epoch().count() -
                                                 static_cast<std::int64_t>(i * 5183)};
            }
        }
        std::ofstream(file()) << history::serialise(entries, now);
        for (std::size_t i = 0; i < 2000; ++i) {
            const std::string id = name("run", i);
            entries_.add(modes::EntryTexts{.id = id, .name = id});
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path file() const { return root_ / "history"; }
    const modes::Entries& entries() const { return entries_; }

  private:
    fs::path root_;
    modes::Entries entries_;
};

void BM_HistoryRead(benchmark::State& state) {
    const Fixture fixture(state.range(0) == 4);
    std::size_t read = 0;
    for (auto _ : state) {
        const auto uses = history::read_scope(fixture.file(), "run");
        read = uses ? uses->size() : 0;
        benchmark::DoNotOptimize(uses);
    }
    state.counters["entries"] = static_cast<double>(read);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(fixture.file()));
}
// One mode's 1,000 entries, alone in the file or beside three other modes' 1,000 each.
BENCHMARK(BM_HistoryRead)->ArgName("modes_in_file")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_HistoryOrder2000Entries(benchmark::State& state) {
    const Fixture fixture;
    const auto history = history::History::open(
        history::Options{.enabled = true, .file = fixture.file(), .now = [] { return now; }},
        "run");
    std::size_t used = 0;
    for (auto _ : state) {
        const auto order = history.order("run", fixture.entries());
        used = std::count_if(order.ranks.begin(), order.ranks.end(),
                             [](std::uint32_t r) { return r != history::History::unranked; });
        benchmark::DoNotOptimize(order);
    }
    state.counters["used"] = static_cast<double>(used);
}
BENCHMARK(BM_HistoryOrder2000Entries)->Unit(benchmark::kMicrosecond);

void BM_HistoryRecordUse(benchmark::State& state) {
    const Fixture fixture;
    for (auto _ : state) {
        benchmark::DoNotOptimize(history::record_use(fixture.file(), "run", "run-tool-1", now));
    }
}
BENCHMARK(BM_HistoryRecordUse)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
