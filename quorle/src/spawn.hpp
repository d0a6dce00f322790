// Starting child processes: posix_spawnp with a clean slate (default signal handling, empty
// signal mask, no descriptors beyond the standard three), and a handle that owns a child and
// the process group it leads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fs.hpp"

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
    /// Start the child as the leader of a process group of its own, so that it and whatever it
    /// starts can be signalled together.
    bool new_group = false;
    /// A descriptor of ours the child gets as `passed_fd`; -1 for none.
    int pass_fd = -1;
};

/// The number a descriptor handed on with `SpawnOptions::pass_fd` has in the child.
inline constexpr int passed_fd = 3;

/// Starts `argv` and returns its process id. The child gets default dispositions for every
/// signal and an empty signal mask (we ignore SIGPIPE; programs we start must not inherit that),
/// and no descriptor other than its three standard streams and, when given, `pass_fd`. Fails
/// with the system error when the program cannot be started.
Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

/// How a child ended, from its `waitpid` status: "status N" for an exit, the signal's name
/// ("SIGKILL") when one ended it.
std::string describe_exit(int wait_status);

/// Owns a running child that leads a process group of its own, and with it whatever the child
/// starts (unless that leaves the group): releasing the handle stops the whole group. The child
/// is reaped only then, so until then its number keeps naming the group (no new process gets a
/// number still in use) and a signal to the group cannot reach a stranger.
class ChildProcess {
  public:
    /// How long `stop` lets the group end on SIGTERM before it kills what is left.
    static constexpr std::chrono::milliseconds default_grace{200};

    /// Starts `argv` as `spawn_process` does, as the leader of a new process group. Fails with
    /// the system error when the program cannot be started.
    static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                      SpawnOptions options = {});

    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), exit_(std::move(other.exit_)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    /// The child's process id, which is also its group's; -1 once stopped.
    pid_t pid() const { return pid_; }

    /// A descriptor that becomes readable once the child has exited (and stays so).
    int exit_fd() const { return exit_.get(); }

    /// Whether the child has exited. It is not reaped.
    bool exited() const;

    /// How the child ended, in the form `waitpid` gives (see `describe_exit`), once it has
    /// exited; nothing while it runs. It is not reaped.
    std::optional<int> exit_status() const;

    /// Ends the group: SIGTERM to all of it, a wait of at most `grace` for all of it to end,
    /// SIGKILL to whatever still runs then, and the child reaped. Once; later calls do nothing.
    void stop(std::chrono::milliseconds grace = default_grace);

  private:
    ChildProcess(pid_t pid, Fd exit) : pid_(pid), exit_(std::move(exit)) {}

    pid_t pid_;
    Fd exit_;  // a pidfd
};

}  // namespace quorle
