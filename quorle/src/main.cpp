// The launcher's entry point: logging, the command line, then the daemon loop, a listing
// without a window, or one popup.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <filesystem>
#include <optional>

#include "args.hpp"
#include "config.hpp"
#include "daemon.hpp"
#include "example_config.hpp"
#include "fs.hpp"
#include "headless.hpp"
#include "history.hpp"
#include "logging.hpp"
#include "memory.hpp"
#include "modes/mode.hpp"
#include "oneshot.hpp"
#include "standby.hpp"

namespace {

// The exit status, or the error to report.
quorle::Result<int> run(const quorle::Args& args) {
    std::optional<std::filesystem::path> config_path;
    if (args.config) config_path = *args.config;
    if (args.daemon) {
        // Read once here so that a missing file fails now and the problems of a bad one are
        // in the daemon's log from the start; each popup reads it again, so edits need no
        // restart (but for the daemon's own settings). The popups get an absolute path in case
        // the working directory changes.
        auto loaded = quorle::config::load(config_path);
        if (!loaded) return std::unexpected(loaded.error());
        if (config_path) config_path = std::filesystem::absolute(*config_path);
        if (auto ran = quorle::run_daemon(config_path, loaded->daemon.standby); !ran) {
            return std::unexpected(ran.error());
        }
        return 0;
    }
    if (args.mode == "script" && !args.source) {
        return quorle::fail(std::string(quorle::modes::script_needs_source));
    }
    if (args.headless()) {
        auto config = quorle::config::load(config_path);
        if (!config) return std::unexpected(config.error());
        // The popup's history, so that `--filter` lists exactly what the popup would show.
        const quorle::history::Options history{.enabled = config->history.enabled};
        if (auto listed = quorle::run_headless(args.mode, args.source, args.filter, config->drun,
                                               history, args.list);
            !listed) {
            return std::unexpected(listed.error());
        }
        return 0;
    }
    // A popup process lives for one short start-up, most of which was page faults on fresh
    // memory; see memory.cpp. Process-wide, so decided here.
    if (const auto heap = quorle::memory::set_up_heap()) {
        quorle::logging::logger("quorle")->debug("Heap: {} MiB advised for transparent huge pages",
                                                 heap->size() >> 20);
    }
    if (args.standby_fd) return quorle::run_standby(args.mode, *args.standby_fd, config_path);
    auto config = quorle::config::load(config_path);
    if (!config) return std::unexpected(config.error());
    return quorle::run_oneshot(args.mode, args.prompt, args.source, *config, args.list);
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a closed pipe or socket must be an error value, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);

    // A link named dmenu makes the launcher a drop-in for it: the scripts written for dmenu
    // start it under that name with dmenu's command line.
    const bool invoked_as_dmenu =
        argc > 0 && std::filesystem::path(argv[0]).filename() == "dmenu";
    auto parsed =
        quorle::parse_args(std::vector<std::string>(argv + 1, argv + argc), invoked_as_dmenu);
    if (const auto* exit = std::get_if<quorle::ParseExit>(&parsed)) {
        std::fputs(exit->out.c_str(), stdout);
        std::fputs(exit->err.c_str(), stderr);
        return exit->status;
    }
    const auto& args = std::get<quorle::Args>(parsed);
    // Like --help: the text and nothing else, whatever else the line asks for.
    if (args.print_config) {
        if (auto written = quorle::write_fully(STDOUT_FILENO, quorle::config::example_text());
            !written) {
            std::fprintf(
                stderr, "%s\n",
                written.error().context("Failed to write standard output").report().c_str());
            return 1;
        }
        return 0;
    }
    // Where standard output carries the result, nothing else may be written there. A menu in a
    // pipeline is expected to be quiet on standard error too unless something goes wrong; the
    // start-up line and its like are there for whoever sets QUORLE_LOG.
    quorle::logging::install(args.output_is_result() ? stderr : stdout,
                             args.list_mode() ? "warn" : "info");
    spdlog::default_logger()->info("Starting quorle in {} mode", args.mode);
    if (!args.list.ignored.empty()) {
        std::string names;
        for (const std::string& name : args.list.ignored) names += (names.empty() ? "" : ", ") + name;
        spdlog::default_logger()->warn("Accepted without effect: {}", names);
    }

    auto result = run(args);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().report().c_str());
        return 1;
    }
    return *result;
}
