// One exchange with the launcher daemon.
#include "exchange.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "reply_json.hpp"

namespace quorlectl {
namespace {

// Owns one descriptor.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

Result<Fd> connect_to(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.size() >= sizeof address.sun_path) return fail_os(ENAMETOOLONG);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return fail_os(errno);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        return fail_os(errno);
    }
    return socket;
}

// Anyone may create a socket where ours belongs when it lives in /tmp; a request (and the reply
// we would print) is only exchanged with a server of our own user or root.
Result<void> check_peer(const Fd& socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0) {
        return fail_os(errno);
    }
    if (peer.uid != ::geteuid() && peer.uid != 0) {
        return fail(fmt::format(
            "the control socket is served by a process of another user (uid {}); refusing to "
            "use it",
            peer.uid));
    }
    return {};
}

Result<void> write_all(const Fd& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a daemon gone mid-write is an error value, not SIGPIPE.
        const ssize_t n = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Up to and including the first newline, or everything to the end of the stream. Bytes after
// the newline are left unread (or dropped with the buffer).
Result<std::string> read_line(const Fd& socket) {
    std::string line;
    char buffer[reply_buffer_size];
    for (;;) {
        const ssize_t n = ::read(socket.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        if (n == 0) return line;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const auto newline = chunk.find('\n');
        const std::string_view part =
            newline == std::string_view::npos ? chunk : chunk.substr(0, newline + 1);
        if (line.size() + part.size() > max_reply_size) {
            return fail(fmt::format("the reply is longer than {} bytes", max_reply_size));
        }
        line.append(part);
        if (newline != std::string_view::npos) return line;
    }
}

}  // namespace

Result<nlohmann::json> send_request(const std::filesystem::path& path,
                                    std::string_view request_line) {
    auto socket = connect_to(path);
    if (!socket) return std::unexpected(socket.error());
    if (auto peer = check_peer(*socket); !peer) return std::unexpected(peer.error());
    if (auto sent = write_all(*socket, request_line); !sent) return std::unexpected(sent.error());
    auto line = read_line(*socket);
    if (!line) return std::unexpected(line.error());
    if (!base::utf8::is_valid(*line)) return fail("stream did not contain valid UTF-8");
    auto reply = parse_reply(*line);
    if (!reply) return fail(reply.error());
    return std::move(*reply);
}

}  // namespace quorlectl
