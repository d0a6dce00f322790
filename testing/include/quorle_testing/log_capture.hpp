// Captures what libraries log through the default spdlog logger, so tests can assert on log
// lines or react to them. Install before the code under test logs for the first time.
#pragma once

#include <spdlog/common.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorle_testing {

/// One captured log line.
struct LogLine {
    std::string target;  ///< the logger's name, e.g. "vorntk_x11::window"
    spdlog::level::level_enum level = spdlog::level::info;
    std::string message;
};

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

}  // namespace quorle_testing
