// Ends an event loop under test that would otherwise wait forever: after a deadline it closes
// the window through a connection of its own, as a window manager would.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "quorle_testing/x11.hpp"

namespace vorntk_x11 {

/// Ends a loop that would otherwise wait forever: after the timeout it closes the window
/// through its own connection, as a window manager would.
class Watchdog {
  public:
    Watchdog(std::string display, xcb_window_t window)
        : thread_([this, display = std::move(display), window] {
              std::unique_lock lock(mutex_);
              if (cv_.wait_for(lock, std::chrono::seconds(20), [&] { return done_; })) return;
              fired_ = true;
              if (auto c = quorle_testing::XClient::open(display)) {
                  c->send_protocol_message(window, "WM_DELETE_WINDOW");
                  c->sync();
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace vorntk_x11
