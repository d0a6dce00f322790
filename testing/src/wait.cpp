// Polling with a deadline and scoped environment variables.
#include "quorle_testing/wait.hpp"

#include <cstdlib>
#include <thread>

namespace quorle_testing {

// Polls a condition until it holds or a deadline passes, testing it at least once even with a zero
// timeout, and sets or unsets an environment variable for the lifetime of a ScopedEnv.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copied because setenv may invalidate the pointer from getenv. An absent variable leaves
    // previous_ empty, so the destructor unsets it.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace quorle_testing
