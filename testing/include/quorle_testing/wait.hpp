// Waiting on observable state with a deadline, and scoped environment changes.
// Tests poll a condition (a mapped window, a file, a log line) instead of sleeping blindly.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorle_testing {

/// Calls `condition` until it returns true or `timeout` passes, pausing `interval` between
/// calls. Returns whether the condition held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(5));

/// Sets (or, with no value, removes) one environment variable for the life of this object and
/// restores the previous state afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace quorle_testing
