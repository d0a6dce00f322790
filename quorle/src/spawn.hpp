// Starting child processes: posix_spawnp with a clean slate (default signal handling, empty
// signal mask, no descriptors beyond the standard three), and a handle that owns the child.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace quorle {

/// Where a child's standard stream comes from. `Inherit` keeps ours; `Null` opens /dev/null;
/// `Fd` duplicates the descriptor in `fd`.
struct StdioSpec {
    enum class Kind { Inherit, Null, Fd };
    Kind kind = Kind::Inherit;
    int fd = -1;

    static StdioSpec inherit() { return {}; }
    static StdioSpec null() { return {Kind::Null, -1}; }
    static StdioSpec from_fd(int fd) { return {Kind::Fd, fd}; }
};

/// How to start a child. `argv[0]` is looked up on PATH.
struct SpawnOptions {
    StdioSpec stdin_spec;
    StdioSpec stdout_spec;
    StdioSpec stderr_spec;
    /// Start the child in a session (and process group) of its own, without a controlling
    /// terminal: closing the terminal we run in then does not end it.
    bool new_session = false;
};

/// Starts `argv` and returns its process id. The child gets default dispositions for every
/// signal and an empty signal mask (we ignore SIGPIPE; programs we start must not inherit that),
/// and no descriptor other than its three standard streams. Fails with the system error when the
/// program cannot be started.
Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

/// Owns a running child: releasing the handle kills it (SIGKILL) and reaps it.
class ChildProcess {
  public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, {})) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    pid_t pid() const { return pid_; }

    /// Reaps the child if it has exited; returns its wait status (also on later calls), or
    /// nothing while it runs.
    std::optional<int> try_wait();

    /// Kills (SIGKILL) and reaps the child, once. Later calls do nothing.
    void kill();

  private:
    pid_t pid_;
    std::optional<int> status_;  // set once reaped
};

}  // namespace quorle
