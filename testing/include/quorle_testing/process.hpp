// Child processes for tests: start a program with a chosen environment, wait for it with a
// deadline, and read what it wrote to its standard streams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorle_testing {

struct ProcessOptions {
    /// Program and arguments; the program is looked up on PATH when it has no slash.
    std::vector<std::string> argv;
    /// Variables to set (or override) in the child's environment.
    std::map<std::string, std::string> env;
    /// Variables to remove from the child's environment.
    std::vector<std::string> unset_env;
    /// Start from an empty environment instead of this process's.
    bool clear_env = false;
    /// Bytes fed to the child's standard input; absent gives it /dev/null.
    std::optional<std::string> stdin_data;
    /// A descriptor of the caller's to be the child's standard input instead (the read end of
    /// a pipe the test writes to as it goes, say); the caller keeps its own copy.
    std::optional<int> stdin_fd;
    /// Working directory; empty keeps this process's.
    std::filesystem::path cwd;
};

/// How a child ended and what it wrote.
struct ProcessResult {
    /// The exit status, or -1 when a signal ended the child.
    int exit_code = -1;
    /// The signal that ended the child, or 0.
    int signal = 0;
    /// The deadline passed and the child was killed.
    bool timed_out = false;
    std::string out;
    std::string err;
};

/// A running child whose standard output and error go to private files, so it never blocks
/// on a full pipe and its output can be read at any time. Move-only; the destructor kills and
/// reaps a child still running.
class Process {
  public:
    static std::expected<Process, std::string> spawn(const ProcessOptions& options);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    [[nodiscard]] pid_t pid() const { return pid_; }
    /// True until the child has exited (reaps it when it has).
    bool running();
    /// Waits for the child to exit; past `timeout` kills it (SIGKILL) and reports timed_out.
    ProcessResult wait(std::chrono::milliseconds timeout);
    /// Sends `sig` to the child while it runs.
    void signal(int sig) const;
    /// Everything the child has written to standard output (or error) so far.
    [[nodiscard]] std::string out_so_far() const;
    [[nodiscard]] std::string err_so_far() const;
    /// Waits until what the child has written to standard output or error holds `text` (a log
    /// line saying it is ready, say); false when `timeout` passes first.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const;

  private:
    Process(pid_t pid, std::filesystem::path out, std::filesystem::path err)
        : pid_(pid), out_path_(std::move(out)), err_path_(std::move(err)) {}
    void release() noexcept;

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
};

/// A number from /proc/PID/status, such as "Threads", "VmRSS" or "VmHWM" (memory in kB); -1
/// when missing.
long proc_status(pid_t pid, const std::string& field);

/// Starts a child, waits at most `timeout` for it, and returns its status and output.
std::expected<ProcessResult, std::string> run_process(const ProcessOptions& options,
                                                      std::chrono::milliseconds timeout);

/// Whether process `pid` (anyone's) still runs: one that has ended and waits to be reaped by
/// whoever adopted it does not.
bool process_runs(pid_t pid);

}  // namespace quorle_testing
