// Small file-system pieces the modes share: an owned descriptor, an owned directory stream,
// writing a whole buffer, and path joining as a path library does it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "error.hpp"

namespace quorle {

/// Owns a file descriptor; closes it on release (the lowest layer's owner).
using base::Fd;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

/// Owns a directory stream from opendir.
using DirPtr = std::unique_ptr<DIR, DirCloser>;

/// Writes all of `bytes` to `fd` (a file, pipe or terminal), however many writes it takes.
inline Result<void> write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

/// `dir` joined with `name`, without a second separator when `dir` already ends with one.
inline std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.ends_with('/')) path += '/';
    return path.append(name);
}

}  // namespace quorle
