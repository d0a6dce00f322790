// Captures what code under test logs through spdlog, so tests can assert on log lines or react
// to them: either everything that goes through the process's default logger (install before the
// code under test logs for the first time), or what one given logger emits while a capture lives.
#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorle_testing {

/// One captured log line.
struct LogLine {
    std::string target;  ///< the logger's name, e.g. "vorntk_x11::window"
    spdlog::level::level_enum level = spdlog::level::info;
    std::string message;

    bool operator==(const LogLine&) const = default;
};

namespace detail {
class RecordingSink;
}

/// The process-wide capture. Libraries clone the default logger once per target, so the
/// capture must be installed (e.g. from a global initializer in the test file) before their
/// first log call.
class LogCapture {
  public:
    /// Replaces the default logger with one that records every line at trace level and above.
    /// Idempotent; returns the capture.
    static LogCapture& install();

    /// Every line recorded since the last clear.
    [[nodiscard]] std::vector<LogLine> lines() const;
    /// How many recorded lines have this target and level and contain `text`.
    [[nodiscard]] std::size_t count(std::string_view target, spdlog::level::level_enum level,
                                    std::string_view text) const;
    void clear();
    /// Called for every line as it is logged, on the logging thread; it must not log itself.
    /// An empty function removes the hook.
    void set_hook(std::function<void(const LogLine&)> hook);

  private:
    LogCapture() = default;
};

/// Records everything one logger emits, at every level, while this object lives; the logger's
/// own sinks and level are as before afterwards.
class LoggerCapture {
  public:
    explicit LoggerCapture(std::shared_ptr<spdlog::logger> logger);
    ~LoggerCapture();
    LoggerCapture(const LoggerCapture&) = delete;
    LoggerCapture& operator=(const LoggerCapture&) = delete;

    /// Every line so far, oldest first.
    [[nodiscard]] std::vector<LogLine> lines() const;
    /// Whether a line with exactly this level and message was recorded.
    [[nodiscard]] bool contains(spdlog::level::level_enum level, std::string_view message) const;
    /// The messages of the lines whose message starts with `prefix`, oldest first.
    [[nodiscard]] std::vector<std::string> starting_with(std::string_view prefix) const;

  private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<detail::RecordingSink> sink_;
    spdlog::level::level_enum old_level_;
};

}  // namespace quorle_testing
