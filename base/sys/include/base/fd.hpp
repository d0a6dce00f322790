// An owned file descriptor, for the launcher and for the test support alike (neither may
// depend on the other, so the one owner lives below both).
#pragma once

#include <unistd.h>

#include <utility>

namespace base {

/// Owns a file descriptor; closes it on release. Move-only; -1 means none.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    /// The descriptor, or -1.
    int get() const { return fd_; }

    /// Closes the descriptor now.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace base
