// When the daemon starts the next standby popup after one has ended: a standby that keeps dying
// young (no X server, a broken display) is started less and less often, so that a fault costs a
// handful of starts a minute and not a storm of them.
#pragma once

#include <chrono>

namespace quorle {

/// The restart policy of one standby popup, over a clock the caller reads. The first standby
/// starts at once; after one that ended without being used, the next waits `first_delay`, and
/// each further early end doubles the wait, up to `longest_delay`. A standby that was handed
/// over, or lived `long_life` before it ended, starts the count afresh.
class RestartDelay {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds first_delay{1000};
    static constexpr std::chrono::milliseconds longest_delay{60'000};
    static constexpr std::chrono::milliseconds long_life{60'000};

    /// A standby started at `now`.
    void started(Clock::time_point now) { started_ = now; }
    /// The standby ended at `now` without being handed over.
    void ended(Clock::time_point now);
    /// The standby was handed over: the next one is no replacement for a fault.
    void handed_over() {
        delay_ = std::chrono::milliseconds::zero();
        next_ = Clock::time_point::min();
    }
    /// The earliest time the next standby may start.
    [[nodiscard]] Clock::time_point next_start() const { return next_; }
    /// The wait the last end imposed (zero before any, or after a hand-over).
    [[nodiscard]] std::chrono::milliseconds delay() const { return delay_; }

  private:
    Clock::time_point started_{};
    Clock::time_point next_ = Clock::time_point::min();
    std::chrono::milliseconds delay_{0};
};

}  // namespace quorle
