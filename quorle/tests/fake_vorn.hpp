// A stand-in for the window manager vorn in tests: a real Unix socket server, one thread per
// connection, that records every request line it receives and answers each with the reply
// prepared for its command (a line, silence, a closed connection, or a line trickled out a byte
// at a time). It can also listen as another user, to show that such a server is refused.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <quorle_testing/wait.hpp>

#include "fs.hpp"
#include "quorle_testing/files.hpp"
#include "support.hpp"

namespace quorle::testing {

/// How the fake answers one request.
struct FakeReply {
    enum class Kind { Send, SendThenClose, Silent, Close, Trickle };
    Kind kind = Kind::Send;
    std::string bytes;                  ///< what Send, SendThenClose and Trickle write
    std::chrono::milliseconds pause{};  ///< Trickle: the pause after each byte

    /// `line` and a newline.
    static FakeReply line(const std::string& line) { return {Kind::Send, line + "\n", {}}; }
    /// `bytes` exactly as given.
    static FakeReply raw(std::string bytes) { return {Kind::Send, std::move(bytes), {}}; }
    /// `bytes` exactly as given, then the connection is closed.
    static FakeReply hang_up_after(std::string bytes) {
        return {Kind::SendThenClose, std::move(bytes), {}};
    }
    /// No answer; the connection stays open and further requests are read.
    static FakeReply silent() { return {Kind::Silent, {}, {}}; }
    /// The connection is closed without an answer.
    static FakeReply close() { return {Kind::Close, {}, {}}; }
    /// `line` and a newline, one byte every `pause`.
    static FakeReply trickle(const std::string& line, std::chrono::milliseconds pause) {
        return {Kind::Trickle, line + "\n", pause};
    }
};

/// The fake window manager, listening at `path` from construction until `stop` or destruction.
class FakeVorn {
  public:
    /// Listens at `path`. With `listen_as`, the socket is put into listening state by a child
    /// process running as that user (and its group), so that connecting clients see that user as
    /// their peer; this needs root.
    explicit FakeVorn(std::filesystem::path path, std::optional<uid_t> listen_as = std::nullopt)
        : path_(std::move(path)) {
        int wake[2];
        EXPECT_EQ(::pipe2(wake, O_CLOEXEC), 0);
        wake_read_ = Fd(wake[0]);
        wake_write_ = Fd(wake[1]);
        listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        if (listen_as) {
            listen_as_user(*listen_as);
        } else {
            EXPECT_EQ(::listen(listener_.get(), 16), 0) << std::strerror(errno);
        }
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeVorn() {
        stop();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    FakeVorn(const FakeVorn&) = delete;
    FakeVorn& operator=(const FakeVorn&) = delete;

    /// Answers requests whose "command" is `command` with `reply` from now on. Unprepared
    /// commands get {"success":true}.
    void on(const std::string& command, FakeReply reply) {
        const std::lock_guard lock(mutex_);
        replies_[command] = std::move(reply);
    }

    /// Every request line received so far, newline included, in arrival order.
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    /// Connections accepted so far.
    int accepted() const { return accepted_; }

    /// Connections the client side has closed so far.
    int closed_by_client() const { return closed_by_client_; }

    /// Stops listening and answering and closes every connection; the socket file stays behind,
    /// as that of a window manager that died does.
    void stop() {
        if (stopped_.exchange(true)) return;
        EXPECT_EQ(::write(wake_write_.get(), "x", 1), 1);
        acceptor_.join();
        std::vector<std::thread> connections;
        {
            const std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (auto& connection : connections) connection.join();
        listener_.reset();
    }

  private:
    void listen_as_user(uid_t uid) {
        const passwd* user = ::getpwuid(uid);
        const gid_t gid = user != nullptr ? user->pw_gid : uid;
        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls between fork and _exit: the test process has other threads.
            const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                            ::setresuid(uid, uid, uid) == 0 && ::listen(listener_.get(), 16) == 0;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot listen as " << uid;
    }

    // Waits until `fd` has `events` or the fake is stopped; false when stopped. A negative
    // `timeout_ms` waits for ever.
    bool wait_for(int fd, short events, int timeout_ms = -1) const {
        pollfd fds[2] = {{fd, events, 0}, {wake_read_.get(), POLLIN, 0}};
        while (true) {
            const int n = ::poll(fds, 2, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            return n >= 0 && fds[1].revents == 0;
        }
    }

    void accept_loop() {
        while (wait_for(listener_.get(), POLLIN)) {
            Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0) continue;
            ++accepted_;
            const std::lock_guard lock(mutex_);
            connections_.emplace_back(
                [this, fd = std::move(connection)]() mutable { serve(std::move(fd)); });
        }
    }

    FakeReply reply_for(const std::string& line) const {
        const auto request = nlohmann::json::parse(line, nullptr, false);
        std::string command;
        if (request.is_object() && request.contains("command") && request["command"].is_string()) {
            command = request["command"].get<std::string>();
        }
        const std::lock_guard lock(mutex_);
        const auto it = replies_.find(command);
        return it != replies_.end() ? it->second : FakeReply::line(R"({"success":true})");
    }

    // Writes `bytes` without blocking past a stop; false when the client has gone or we stop.
    bool send_bytes(int fd, std::string_view bytes) const {
        while (!bytes.empty()) {
            if (!wait_for(fd, POLLOUT)) return false;
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n < 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Carries out `reply`; false when the connection is to end.
    bool answer(int fd, const FakeReply& reply) const {
        switch (reply.kind) {
            case FakeReply::Kind::Send:
                return send_bytes(fd, reply.bytes);
            case FakeReply::Kind::SendThenClose:
                send_bytes(fd, reply.bytes);
                return false;
            case FakeReply::Kind::Silent:
                return true;
            case FakeReply::Kind::Close:
                return false;
            case FakeReply::Kind::Trickle:
                for (std::size_t i = 0; i < reply.bytes.size(); ++i) {
                    if (!send_bytes(fd, std::string_view(reply.bytes).substr(i, 1))) return false;
                    // The pause is the window manager's own slowness, not a wait of the test; a
                    // stop cuts it short.
                    if (!wait_for(-1, 0, static_cast<int>(reply.pause.count()))) return false;
                }
                return true;
        }
        return false;
    }

    void serve(Fd connection) {
        std::string pending;
        char buffer[4096];
        while (wait_for(connection.get(), POLLIN)) {
            const ssize_t n = ::read(connection.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ++closed_by_client_;
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto newline = pending.find('\n'); newline != std::string::npos;
                 newline = pending.find('\n')) {
                const std::string line = pending.substr(0, newline + 1);
                pending.erase(0, newline + 1);
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back(line);
                }
                if (!answer(connection.get(), reply_for(line))) return;
            }
        }
    }

    std::filesystem::path path_;
    Fd listener_;
    Fd wake_read_;
    Fd wake_write_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::map<std::string, FakeReply> replies_;
    std::vector<std::string> requests_;
    std::atomic<int> accepted_ = 0;
    std::atomic<int> closed_by_client_ = 0;
    std::atomic<bool> stopped_ = false;
};

/// A private runtime directory (XDG_RUNTIME_DIR points at it while the test runs) in which a
/// fake vorn can be started.
class FakeVornTest : public ::testing::Test {
  protected:
    /// Where the client looks for vorn's socket.
    std::filesystem::path socket_path() const { return runtime_ / "vorn.sock"; }

    /// Starts a fake vorn at the socket path.
    FakeVorn& start_vorn(std::optional<uid_t> listen_as = std::nullopt) {
        vorn_.emplace(socket_path(), listen_as);
        return *vorn_;
    }

    quorle_testing::TempDir runtime_;
    quorle_testing::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::optional<FakeVorn> vorn_;
};

}  // namespace quorle::testing
