// Process-wide logging: a level filter from QUORLE_LOG with per-module directives, and one
// line per event on standard output (or standard error), coloured unless NO_COLOR is set to a
// non-empty value.
#pragma once

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorle::logging {

/// Which events pass, by target (module path such as "quorle::modes::run") and level.
/// Directives are `LEVEL` (the default for every target) or `target=LEVEL`, separated by commas;
/// a target directive covers its module and every module below it, the most specific one wins,
/// and a target named without a level enables everything for it. Targets that no directive
/// names are off unless a bare level is given.
class LogFilter {
  public:
    /// Parses directives; nothing when any of them is malformed.
    static std::optional<LogFilter> parse(std::string_view directives);

    /// The filter for the environment value `value`: `fallback` (directives that parse) when
    /// it is unset (nullptr) or does not parse.
    static LogFilter from_env(const char* value, std::string_view fallback = "info");

    /// Whether an event of `level` for `target` is shown.
    bool enabled(std::string_view target, spdlog::level::level_enum level) const;

    /// The most verbose level any directive lets through (loggers need not format anything
    /// below it).
    spdlog::level::level_enum most_verbose() const;

  private:
    struct Directive {
        std::string target;  // empty for the default
        spdlog::level::level_enum level;
    };
    std::vector<Directive> directives_;
};

/// Whether colours are on for the value of NO_COLOR (nullptr when unset): off only when it is
/// set to a non-empty value.
bool colours_enabled(const char* no_color);

/// One log line without its newline: timestamp (UTC, RFC 3339 with microseconds), level,
/// target and message, with ANSI colours when `colour` is set.
std::string format_line(std::chrono::system_clock::time_point time, spdlog::level::level_enum level,
                        std::string_view target, std::string_view message, bool colour);

/// Installs the process-wide default logger (target "quorle") with the filter from QUORLE_LOG
/// (`fallback` when it is unset or does not parse) and the colour rule from NO_COLOR, writing to
/// `out` (standard output unless that carries a result). Loggers made afterwards with `logger`
/// share its sink.
void install(std::FILE* out = stdout, std::string_view fallback = "info");

/// The logger for `target`, created on first use from the default logger. It is never destroyed,
/// so a thread may still log while the process exits.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace quorle::logging
