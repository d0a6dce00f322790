// The standby popups' restart policy.
#include "standby_restart.hpp"

#include <algorithm>

namespace quorle {

void RestartDelay::ended(Clock::time_point now) {
    const bool young = now - started_ < long_life;
    // Doubling zero gives zero, so the first early end takes 1 s; later ones double to 32 s, then
    // 64 is capped at 60.
    delay_ = young && delay_ > std::chrono::milliseconds::zero()
                 ? std::min(delay_ * 2, longest_delay)
                 : first_delay;
    next_ = now + delay_;
}

}  // namespace quorle
