// Small file-system pieces the modes share: an owned descriptor, an owned directory stream,
// reading a whole file with a size cap, writing a whole buffer, and path joining as a path
// library does it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

/// Reads `fd` to its end into the front of `buffer` (grown as needed, so one buffer can serve
/// file after file) and gives how many bytes it holds, or nothing when there are more than
/// `max_bytes`: a link to /dev/zero or a huge file must not fill the memory while the popup
/// holds the keyboard. On a descriptor opened non-blocking, nothing to read yet (a named pipe
/// without a writer) ends the text, so such a file reads as empty instead of waiting.
inline Result<std::optional<std::size_t>> read_capped(int fd, std::size_t max_bytes,
                                                      std::string& buffer) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && static_cast<std::uintmax_t>(st.st_size) > max_bytes) return std::nullopt;
    std::size_t size = 0;
    while (true) {
        if (buffer.size() - size < 4096) {
            // One byte beyond the cap tells a file of exactly the cap from a longer one.
            buffer.resize(std::min(std::max<std::size_t>(16384, 2 * size), max_bytes + 4096));
        }
        const std::size_t wanted = std::min(buffer.size() - size, max_bytes + 1 - size);
        const ssize_t n = ::read(fd, buffer.data() + size, wanted);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return fail_os(errno);
        }
        size += static_cast<std::size_t>(n);
        if (size > max_bytes) return std::nullopt;
        // A regular file that gave less than asked for is at its end: no read to find out.
        if (regular && static_cast<std::size_t>(n) < wanted) break;
    }
    return size;
}

/// The whole file at `path`, read as `read_capped` reads (non-blocking); nothing when it does not
/// exist. A file larger than `max_bytes` is an error ("File too large"); with `regular_only`, so
/// is anything but a regular file ("it is not a regular file"), for a file the launcher also
/// writes back and so must never take a device or a pipe for.
inline Result<std::optional<std::string>> read_file_capped(const std::filesystem::path& path,
                                                           std::size_t max_bytes,
                                                           bool regular_only = false) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail_os(errno);
    }
    if (regular_only) {
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) return fail_os(errno);
        if (!S_ISREG(status.st_mode)) return fail("it is not a regular file");
    }
    std::string text;
    const auto size = read_capped(fd.get(), max_bytes, text);
    if (!size) return std::unexpected(size.error());
    if (!*size) return fail_os(EFBIG);
    text.resize(**size);
    return std::optional<std::string>(std::move(text));
}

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
