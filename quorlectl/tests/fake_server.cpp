// Control-socket servers for quorlectl's tests.
#include "fake_server.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace quorlectl_test {
namespace {

constexpr int deadline_ms = 30000;

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

int bound_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    const sockaddr_un address = address_of(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("bind " + path.string() + ": " + std::strerror(err));
    }
    return fd;
}

// Waits for `fd` to become readable; false on time-out or when `stop` (may be -1) fires first.
bool readable(int fd, int stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, stop >= 0 ? 2 : 1, deadline_ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && fds[0].revents != 0 && (stop < 0 || fds[1].revents == 0);
    }
}

// Reads one request the way the daemon does: to the first newline or the end of the stream.
// Uses system calls only, so a forked child may run it.
std::size_t read_request(int fd, char* out, std::size_t capacity) {
    std::size_t size = 0;
    while (size < capacity && readable(fd, -1)) {
        const ssize_t n = ::read(fd, out + size, 1);
        if (n <= 0) break;
        size += 1;
        if (out[size - 1] == '\n') break;
    }
    return size;
}

}  // namespace

FakeServer::FakeServer(const std::filesystem::path& path, std::string reply) {
    listener_ = bound_socket(path);
    if (::listen(listener_, 4) < 0 || ::pipe2(stop_, O_CLOEXEC) < 0) {
        throw std::runtime_error("listen: " + std::string(std::strerror(errno)));
    }
    thread_ = std::thread([this, reply = std::move(reply)] { serve(reply); });
}

FakeServer::~FakeServer() {
    if (thread_.joinable()) {
        [[maybe_unused]] const auto n = ::write(stop_[1], "x", 1);
        thread_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void FakeServer::serve(std::string reply) {
    if (!readable(listener_, stop_[0])) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request(64 * 1024, '\0');
    request.resize(read_request(client, request.data(), request.size()));
    received_ = request;
    std::string_view rest = reply;
    while (!rest.empty()) {
        const ssize_t n = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;  // the client may stop reading (an over-long reply)
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(client);
}

std::string FakeServer::received() {
    // The thread ends once it has answered; joining is the wait. A client that never came
    // leaves it in poll, bounded by the deadline.
    if (thread_.joinable()) thread_.join();
    return received_;
}

ForeignServer::ForeignServer(const std::filesystem::path& path, uid_t uid, gid_t gid) {
    const int listener = bound_socket(path);
    ::chmod(path.c_str(), 0777);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) < 0) {
        ::close(listener);
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child of a threaded process: system calls only from here on.
        ::close(pipe_fds[0]);
        if (::setgroups(0, nullptr) < 0 || ::setresgid(gid, gid, gid) < 0 ||
            ::setresuid(uid, uid, uid) < 0 || ::listen(listener, 4) < 0) {
            ::_exit(2);
        }
        if (!readable(listener, -1)) ::_exit(3);
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) ::_exit(4);
        // "A" says a connection was accepted; the request's bytes follow.
        static char request[64 * 1024];
        request[0] = 'A';
        const std::size_t size = read_request(client, request + 1, sizeof request - 1);
        [[maybe_unused]] const auto n = ::write(pipe_fds[1], request, size + 1);
        ::_exit(0);
    }
    ::close(listener);
    ::close(pipe_fds[1]);
    report_ = pipe_fds[0];
    if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
}

ForeignServer::~ForeignServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
}

std::optional<std::string> ForeignServer::received() {
    std::string out;
    char buffer[4096];
    while (readable(report_, -1)) {
        const ssize_t n = ::read(report_, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (!out.starts_with('A')) return std::nullopt;
    return out.substr(1);
}

void make_stale_socket(const std::filesystem::path& path) {
    ::close(bound_socket(path));
}

}  // namespace quorlectl_test
