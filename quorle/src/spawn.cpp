// Starting child processes.
#include "spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <thread>

#include "fs.hpp"

#include "base/file_actions.hpp"

extern char** environ;

namespace quorle {
namespace {

using base::FileActions;

using Attributes = base::SpawnAttributes;

int add_stdio(posix_spawn_file_actions_t* actions, const StdioSpec& spec, int target) {
    switch (spec.kind) {
        case StdioSpec::Kind::Inherit:
            return 0;
        case StdioSpec::Kind::Null:
            return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                    target == 0 ? O_RDONLY : O_WRONLY, 0);
        case StdioSpec::Kind::Fd:
            // Already in place: the standard descriptors are never close-on-exec.
            if (spec.fd == target) return 0;
            return posix_spawn_file_actions_adddup2(actions, spec.fd, target);
    }
    return EINVAL;
}

// Glibc 2.34 and later close the descriptors in the child; elsewhere they are marked
// close-on-exec here first, which is as good for a launcher that never hands one on.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)) && \
    !defined(QUORLE_PORTABLE)
int close_inherited(posix_spawn_file_actions_t* actions, int first) {
    return posix_spawn_file_actions_addclosefrom_np(actions, first);
}
#else
// A descriptor handed on is duplicated in the child, and a duplicate is never close-on-exec.
int close_inherited(posix_spawn_file_actions_t*, int) {
    const DirPtr dir(opendir("/proc/self/fd"));
    if (!dir) return 0;
    const int own = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        int fd = -1;
        const char* name = entry->d_name;
        const auto [end, ec] = std::from_chars(name, name + std::strlen(name), fd);
        if (ec != std::errc() || *end != '\0' || fd < 3 || fd == own) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return 0;
}
#endif

// How often `ChildProcess::stop` looks whether its group has ended within the grace.
constexpr std::chrono::milliseconds stop_check_interval{5};

// Whether /proc/PID/stat (`stat`) describes a running member of process group `group`.
bool runs_in_group(std::string_view stat, pid_t group) {
    // "PID (COMMAND) STATE PPID PGRP ...": the command may hold anything, parentheses too.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) return false;
    stat.remove_prefix(close + 2);
    const char state = stat.front();
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    for (int skip = 0; skip < 2; ++skip) {
        const auto space = stat.find(' ');
        if (space == std::string_view::npos) return false;
        stat.remove_prefix(space + 1);
    }
    pid_t pgrp = 0;
    const auto [end, ec] = std::from_chars(stat.data(), stat.data() + stat.size(), pgrp);
    return ec == std::errc() && pgrp == group;
}

// Whether any process of `group` still runs (zombies do not). The kernel tells this only
// through /proc: a signal to the group also reaches the zombie of its leader. Without /proc
// the group counts as running.
bool group_runs(pid_t group) {
    const DirPtr dir(opendir("/proc"));
    if (!dir) return true;
    char buffer[512];
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9') continue;
        const Fd stat(::openat(dirfd(dir.get()), (std::string(name) + "/stat").c_str(),
                               O_RDONLY | O_CLOEXEC));
        if (stat.get() < 0) continue;  // gone meanwhile
        const ssize_t n = ::read(stat.get(), buffer, sizeof buffer);
        if (n > 0 && runs_in_group({buffer, static_cast<std::size_t>(n)}, group)) return true;
    }
    return false;
}

}  // namespace

Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) return fail_os(EINVAL);
    FileActions files;
    int rc = add_stdio(&files.actions, options.stdin_spec, 0);
    if (rc == 0) rc = add_stdio(&files.actions, options.stdout_spec, 1);
    if (rc == 0) rc = add_stdio(&files.actions, options.stderr_spec, 2);
    // glibc clears close-on-exec when the descriptor is already the one asked for.
    if (rc == 0 && options.pass_fd >= 0) {
        rc = posix_spawn_file_actions_adddup2(&files.actions, options.pass_fd, passed_fd);
    }
    // Everything we open is close-on-exec already; this also covers descriptors inherited
    // from whoever started us.
    if (rc == 0) rc = close_inherited(&files.actions, options.pass_fd >= 0 ? passed_fd + 1 : 3);
    if (rc != 0) return fail_os(rc);

    Attributes attrs;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attrs.attr, &all);
    posix_spawnattr_setsigmask(&attrs.attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    if (options.new_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attrs.attr, 0);
    }
    posix_spawnattr_setflags(&attrs.attr, flags);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawnp(&pid, args[0], &files.actions, &attrs.attr, args.data(), environ);
    if (rc != 0) return fail_os(rc);
    return pid;
}

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         SpawnOptions options) {
    options.new_group = true;
    const auto pid = spawn_process(argv, options);
    if (!pid) return std::unexpected(pid.error());
    // Through syscall(): the C library's own declaration lacks C linkage in some versions.
    const int exit = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    const int error = errno;
    ChildProcess child(*pid, Fd(exit));
    if (exit < 0) return fail_os(error);  // the child is stopped on the way out
    return child;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        exit_ = std::move(other.exit_);
    }
    return *this;
}

std::string describe_exit(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const char* abbreviation = ::sigabbrev_np(WTERMSIG(wait_status));
        return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                       : "signal " + std::to_string(WTERMSIG(wait_status));
    }
    return "status " + std::to_string(WEXITSTATUS(wait_status));
}

bool ChildProcess::exited() const {
    if (pid_ < 0) return true;
    pollfd ready{exit_.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

std::optional<int> ChildProcess::exit_status() const {
    if (pid_ < 0) return std::nullopt;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
        return std::nullopt;
    }
    switch (info.si_code) {
        case CLD_EXITED:
            return W_EXITCODE(info.si_status, 0);
        case CLD_DUMPED:
            return info.si_status | WCOREFLAG;
        default:
            return info.si_status;
    }
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ < 0) return;
    // The child is not reaped yet: the group's number is still ours to signal.
    ::kill(-pid_, SIGTERM);
    const auto runs = [&] { return !exited() || group_runs(pid_); };
    const auto deadline = std::chrono::steady_clock::now() + grace;
    bool running = runs();
    while (running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(stop_check_interval);
        running = runs();
    }
    if (running) ::kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exit_.reset();
}

}  // namespace quorle
