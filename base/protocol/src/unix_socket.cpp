// Unix-domain stream socket helpers.
#include "base/unix_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace base {
namespace {

// The buffered reader's block size: most lines of these protocols fit in one read.
constexpr std::size_t read_block = 8192;

// Milliseconds left until `deadline` for poll, rounded up so that a wait never ends early.
int remaining_ms(Deadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1'000'000'000));
}

// Waits until `fd` is readable or the deadline passes; false when it passed.
Result<bool> wait_readable(int fd, Deadline deadline) {
    while (true) {
        const int timeout = remaining_ms(deadline);
        if (timeout == 0) return false;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return fail_os(errno);
    }
}

}  // namespace

std::string runtime_socket_path(std::string_view file_name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = runtime != nullptr && utf8::is_valid(runtime) ? runtime : "/tmp";
    if (!path.empty() && !path.ends_with('/')) path += '/';
    return path.append(file_name);
}

Result<Fd> connect_unix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return fail_os(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.data(), path.size());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fail_os(errno);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINTR) return fail_os(errno);
    }
    return fd;
}

Result<uid_t> peer_uid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return fail_os(errno);
    return credentials.uid;
}

bool is_trusted_peer(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

std::string socket_of_another_user(uid_t uid) {
    return fmt::format("the socket belongs to user {}, not to us", uid);
}

Result<void> require_trusted_peer(int fd, RefusalMessage refusal) {
    const auto uid = peer_uid(fd);
    if (!uid) return std::unexpected(uid.error());
    if (!is_trusted_peer(*uid)) return fail(refusal(*uid));
    return {};
}

Result<Fd> connect_trusted(const std::string& path, RefusalMessage refusal) {
    auto fd = connect_unix(path);
    if (!fd) return fd;
    if (auto trusted = require_trusted_peer(fd->get(), refusal); !trusted) {
        return std::unexpected(trusted.error());
    }
    return fd;
}

Result<Line> read_line(int fd, std::size_t max_bytes, std::optional<Deadline> deadline) {
    Line line;
    // Blocks are read straight into the line's own (heap) storage: the daemon serves each
    // connection on a thread with a small stack.
    while (true) {
        if (deadline) {
            const auto ready = wait_readable(fd, *deadline);
            if (!ready) return std::unexpected(ready.error());
            if (!*ready) return fail_os(EAGAIN);
        }
        const std::size_t start = line.bytes.size();
        ssize_t n = 0;
        int read_error = 0;
        // Not zero-filled first: a connection that sends little touches little memory.
        line.bytes.resize_and_overwrite(start + read_block, [&](char* data, std::size_t) {
            n = ::read(fd, data + start, read_block);
            read_error = errno;
            return start + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
        if (n < 0) {
            if (read_error == EINTR) continue;
            return fail_os(read_error);
        }
        if (n == 0) return line;  // end of stream
        const auto newline = std::string_view(line.bytes).find('\n', start);
        if (newline != std::string_view::npos) line.bytes.resize(newline + 1);
        if (line.bytes.size() > max_bytes) {
            line.bytes.resize(max_bytes);
            line.too_long = true;
            return line;
        }
        if (newline != std::string_view::npos) return line;
    }
}

Result<void> require_utf8(std::string_view bytes) {
    if (!utf8::is_valid(bytes)) return fail("stream did not contain valid UTF-8");
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone is an error value even where SIGPIPE is not ignored.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace base
