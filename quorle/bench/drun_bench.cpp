// Loading the desktop-application list from 1,000 desktop files spread over the six searched
// directories, with their subdirectories, read warm from the page cache.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modes/drun.hpp"

namespace {

namespace fs = std::filesystem;

// A desktop file of typical size: a handful of translated names and comments.
std::string desktop_file(int i) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=Application " + std::to_string(i) + "\n";
    text += "GenericName=Tool\nComment=Does thing number " + std::to_string(i) + "\n";
    for (const char* lang : {"de", "fr", "es", "it", "ja", "pt_BR", "ru", "zh_CN"}) {
        text += std::string("Name[") + lang + "]=Anwendung " + std::to_string(i) + "\n";
        text += std::string("Comment[") + lang + "]=Beschreibung der Anwendung\n";
    }
    text += "Exec=app-" + std::to_string(i) + " %U\nIcon=app-" + std::to_string(i) + "\n";
    text += "Terminal=false\nCategories=Utility;Development;\nMimeType=text/plain;\n";
    text += "StartupNotify=true\nKeywords=one;two;three;\n";
    if (i % 10 == 0) text += "NoDisplay=true\n";
    text += "\n[Desktop Action new-window]\nName=New Window\nExec=app-" + std::to_string(i) +
            " --new-window\n";
    return text;
}

class Fixture {
  public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "quorle-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        for (int d = 0; d < 6; ++d) dirs_.push_back((root_ / ("dir" + std::to_string(d))).string());
        for (int i = 0; i < 1000; ++i) {
            // Most files sit at the top of the system directory; some in subdirectories.
            const fs::path dir = dirs_[i < 600 ? 1 : static_cast<std::size_t>(i % 6)];
            const fs::path where = i % 7 == 0 ? dir / ("sub" + std::to_string(i % 3)) : dir;
            fs::create_directories(where);
            std::ofstream(where / ("org.example.App" + std::to_string(i) + ".desktop"))
                << desktop_file(i);
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::vector<std::string>& dirs() const { return dirs_; }

  private:
    fs::path root_;
    std::vector<std::string> dirs_;
};

void BM_DrunLoad1000(benchmark::State& state) {
    const Fixture fixture;
    std::size_t loaded = 0;
    for (auto _ : state) {
        quorle::modes::DrunMode mode(fixture.dirs());
        benchmark::DoNotOptimize(mode.load());
        loaded = mode.entries().size();
    }
    state.counters["items"] = static_cast<double>(loaded);
}
BENCHMARK(BM_DrunLoad1000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The per-load INFO line would flood the report; loggers copy this level when made.
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
