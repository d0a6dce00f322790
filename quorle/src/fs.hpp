// Small file-system pieces the modes share: an owned descriptor, an owned directory stream and
// path joining as a path library does it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorle {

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

    int get() const { return fd_; }

    /// Closes the descriptor now.
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

/// Owns a directory stream from opendir.
using DirPtr = std::unique_ptr<DIR, DirCloser>;

/// `dir` joined with `name`, without a second separator when `dir` already ends with one.
inline std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.ends_with('/')) path += '/';
    return path.append(name);
}

}  // namespace quorle
