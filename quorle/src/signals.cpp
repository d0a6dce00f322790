// Signals taken through a descriptor.
#include "signals.hpp"

#include <sys/signalfd.h>

#include <cerrno>
#include <utility>

namespace quorle {

Result<SignalDescriptor> SignalDescriptor::open(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) sigaddset(&set, signal);
    sigset_t previous;
    // Blocking comes before the descriptor opens, so a signal arriving between the two calls stays
    // pending for it instead of taking its default action.
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    Fd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (fd.get() < 0) {
        // Saved at once, before later calls can overwrite errno.
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return fail_os(error);
    }
    return SignalDescriptor(std::move(fd), previous);
}

// The exchange leaves only the new object to put the mask back.
SignalDescriptor::SignalDescriptor(SignalDescriptor&& other) noexcept
    : fd_(std::move(other.fd_)),
      previous_(other.previous_),
      restores_(std::exchange(other.restores_, false)) {}

SignalDescriptor::~SignalDescriptor() {
    fd_.reset();
    // The mask belongs to a thread, so destruction must happen on the thread that called `open`.
    if (restores_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::optional<int> SignalDescriptor::next() const {
    signalfd_siginfo info;
    // An empty queue fails with EAGAIN; every other read error also comes back as nullopt.
    if (::read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return std::nullopt;
    }
    return static_cast<int>(info.ssi_signo);
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        case SIGCHLD:
            return "SIGCHLD";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace quorle
