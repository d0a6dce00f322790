// Control-socket servers for quorlectl's tests: a listener that answers one connection with a
// canned reply, one that runs as another user, and a socket file nobody listens on.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace quorlectl_test {

/// Listens at `path` (from construction on) and serves one connection on its own thread: reads
/// up to and including the first newline (or to the end of the stream), writes `reply` as it
/// is, and closes.
class FakeServer {
  public:
    FakeServer(const std::filesystem::path& path, std::string reply);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    /// What the client sent; waits (at most 30 s) for the exchange to end. Empty when no client
    /// came.
    std::string received();

  private:
    void serve(std::string reply);

    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written to make the thread give up waiting
    std::string received_;
    std::thread thread_;
};

/// A listener at `path` whose listening process runs as `uid`/`gid` (a forked child that drops
/// root before listen(), which is when the kernel records a socket server's credentials). It
/// serves one connection: reads until the first newline or the end of the stream and reports
/// the bytes. The socket file is made connectable by everyone.
class ForeignServer {
  public:
    ForeignServer(const std::filesystem::path& path, uid_t uid, gid_t gid);
    ~ForeignServer();
    ForeignServer(const ForeignServer&) = delete;
    ForeignServer& operator=(const ForeignServer&) = delete;

    /// What the client sent on the connection the child accepted; waits (at most 30 s) for the
    /// child to report. Nothing when no connection was accepted.
    std::optional<std::string> received();

  private:
    pid_t pid_ = -1;
    int report_ = -1;  // read end of the child's report pipe
};

/// Leaves a socket file at `path` with no listener behind it (bound, then closed), as a daemon
/// that was killed does.
void make_stale_socket(const std::filesystem::path& path);

}  // namespace quorlectl_test
