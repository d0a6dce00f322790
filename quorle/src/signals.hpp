// Signals taken through a descriptor instead of handlers: blocked while a loop runs, and read
// from a signal descriptor that the loop's poll watches beside its other inputs.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "error.hpp"
#include "fs.hpp"

namespace quorle {

/// Blocks a set of signals on the calling thread (and every thread it starts afterwards) for
/// its life and opens a non-blocking signal descriptor for them; releasing it closes the
/// descriptor and restores the previous mask, so a signal that arrived and was not read is
/// delivered then. Create it before other threads start, or they take the signals the default
/// way. Move-only.
class SignalDescriptor {
  public:
    /// Fails with the system error when the descriptor cannot be opened (nothing stays blocked).
    static Result<SignalDescriptor> open(std::initializer_list<int> signals);

    SignalDescriptor(SignalDescriptor&& other) noexcept;
    SignalDescriptor& operator=(SignalDescriptor&&) = delete;
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;
    ~SignalDescriptor();

    /// Readable while a signal waits to be read.
    [[nodiscard]] int fd() const { return fd_.get(); }
    /// The next signal that arrived, without waiting; absent when none waits. Several of one
    /// kind that arrived before it was read count as one.
    [[nodiscard]] std::optional<int> next() const;

  private:
    SignalDescriptor(Fd fd, const sigset_t& previous) : fd_(std::move(fd)), previous_(previous) {}

    Fd fd_;
    sigset_t previous_{};
    bool restores_ = true;  ///< false once moved from
};

/// "SIGTERM", "SIGINT", ... for the signals the launcher takes; "signal N" for others.
std::string signal_name(int signal);

}  // namespace quorle
