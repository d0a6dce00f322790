// Child processes through posix_spawn, with standard output and error in private files and
// standard input from a file, so no pipe can fill up and stall the child or the test.
#include "quorle_testing/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "base/file_actions.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/wait.hpp"

// Starts a child with its three standard streams redirected, then follows it by polling waitpid
// and reading its output files. Process::spawn prepares the files, arguments and environment, and
// the returned Process owns the pid and both output paths. status_ records that the child has been
// reaped; from then on its pid may belong to another process, so signals are sent only while
// status_ is empty. run_process joins spawn and wait into one call, and the /proc helpers at the
// end look at processes by pid alone.
extern char** environ;

namespace quorle_testing {
namespace {

std::expected<std::filesystem::path, std::string> temp_file(const char* role) {
    std::string name =
        (std::filesystem::temp_directory_path() / (std::string("quorle-test-") + role + "-XXXXXX"))
            .string();
    // mkstemp replaces the X's in place and creates the file. Only the name is kept, because the
    // child opens the file again by path.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return std::unexpected(std::string("mkstemp: ") + std::strerror(errno));
    ::close(fd);
    return std::filesystem::path(name);
}

// Later steps win: inherited variables first, then removals, then options.env. A name in both
// unset_env and env therefore ends up set.
std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::map<std::string, std::string> vars;
    if (!options.clear_env) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Splits at the first '=', so "A=b=c" becomes the name A with the value "b=c".
            const auto eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& name : options.unset_env) vars.erase(name);
    for (const auto& [name, value] : options.env) vars[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The result points into the given strings and ends with the null that exec expects. The strings
// must outlive it and stay unmodified.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Decodes a raw waitpid status: on Linux 0x0100 is exit code 1, and 9 is death by SIGKILL. Only
// the matching field is set.
ProcessResult result_from_status(int status) {
    ProcessResult r;
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

}  // namespace

std::expected<Process, std::string> Process::spawn(const ProcessOptions& options) {
    if (options.argv.empty()) return std::unexpected(std::string("no program given"));
    auto out = temp_file("out");
    auto err = temp_file("err");
    auto in = temp_file("in");
    if (!out || !err || !in) return std::unexpected(std::string("cannot create output files"));
    {
        // The inner scope closes the stream, so the data is flushed to the file before the child
        // opens it. Without stdin_data the file stays empty and the child reads end of file at
        // once.
        std::ofstream feed(*in, std::ios::binary);
        if (options.stdin_data) feed << *options.stdin_data;
    }
    base::FileActions fa;
    // A given descriptor takes precedence over stdin_data.
    if (options.stdin_fd) {
        posix_spawn_file_actions_adddup2(&fa.actions, *options.stdin_fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, in->c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, out->c_str(), O_WRONLY | O_TRUNC,
                                     0);
    posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, err->c_str(), O_WRONLY | O_TRUNC,
                                     0);
    // File actions run in the order they were added, so the redirections above are opened before
    // the directory changes.
    if (!options.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&fa.actions, options.cwd.c_str());
    }
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = child_environment(options);
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = ::posix_spawnp(&pid, argv[0], &fa.actions, nullptr, argv.data(), envp.data());
    // The child already holds its standard input open here, and an unlinked file stays readable
    // through an open descriptor.
    std::filesystem::remove(*in);
    if (rc != 0) {
        std::filesystem::remove(*out);
        std::filesystem::remove(*err);
        return std::unexpected("cannot start " + options.argv[0] + ": " + std::strerror(rc));
    }
    return Process(pid, *out, *err);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      out_path_(std::move(other.out_path_)),
      err_path_(std::move(other.err_path_)) {
    // A moved-from path has an unspecified value. Clearing it keeps the source's destructor from
    // removing files that now belong to this object.
    other.out_path_.clear();
    other.err_path_.clear();
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Ends the child held so far and deletes its files before their pid and paths are
        // overwritten.
        release();
        pid_ = std::exchange(other.pid_, -1);
        status_ = other.status_;
        out_path_ = std::move(other.out_path_);
        err_path_ = std::move(other.err_path_);
        other.out_path_.clear();
        other.err_path_.clear();
    }
    return *this;
}

Process::~Process() {
    release();
}

// Kills and reaps a child that is still unreaped, so that no zombie stays behind, then deletes the
// output files. Output that is needed later must be read before this.
void Process::release() noexcept {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The error_code overloads keep remove from throwing out of this noexcept function.
    std::error_code ec;
    if (!out_path_.empty()) std::filesystem::remove(out_path_, ec);
    if (!err_path_.empty()) std::filesystem::remove(err_path_, ec);
    pid_ = -1;
}

bool Process::running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Once it returns the pid the child is
    // reaped, and the status must be saved because it cannot be fetched again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
}

ProcessResult Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timed_out = false;
    // The child is checked before the deadline, so one that has already ended gives its real
    // status even with a zero timeout.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            // Saving the status here keeps release() from signalling or waiting for the reaped pid
            // again.
            status_ = status;
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ProcessResult r = result_from_status(status_.value_or(0));
    r.timed_out = timed_out;
    // Read after the child has ended, so whatever it wrote itself is included.
    r.out = out_so_far();
    r.err = err_so_far();
    return r;
}

void Process::signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string Process::out_so_far() const {
    return read_file(out_path_);
}
std::string Process::err_so_far() const {
    return read_file(err_path_);
}

// Each poll rereads both files in full, and the text must lie entirely within one of them. The
// child's exit does not end the wait early.
bool Process::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&] {
            return out_so_far().find(text) != std::string::npos ||
                   err_so_far().find(text) != std::string::npos;
        },
        timeout);
}

std::expected<ProcessResult, std::string> run_process(const ProcessOptions& options,
                                                      std::chrono::milliseconds timeout) {
    auto child = Process::spawn(options);
    if (!child) return std::unexpected(child.error());
    // The result holds copies of the output, so it stays valid when child is destroyed and its
    // files are removed.
    return child->wait(timeout);
}

bool process_runs(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // "PID (COMMAND) STATE ...": the command may hold anything, parentheses too.
    const auto close = stat.rfind(')');
    // In "7 (a) b) S" the last parenthesis is at index 7 and the state at index 9. A pid without a
    // stat file reads as an empty string and counts as not running, as does a zombie below.
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

long proc_status(pid_t pid, const std::string& field) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    // The leading newline ties the match to the start of a line, so a field name inside another
    // one is not found.
    const auto at = status.find("\n" + field + ":");
    if (at == std::string::npos) return -1;
    // The 2 skips the newline and the colon. For "\nVmRSS:\t 512 kB", strtol then passes over the
    // blanks and stops at the unit, giving 512.
    return std::strtol(status.c_str() + at + field.size() + 2, nullptr, 10);
}

}  // namespace quorle_testing
