// Starting child processes.
#include "spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cstring>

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
int close_inherited(posix_spawn_file_actions_t* actions) {
    return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}
#else
int close_inherited(posix_spawn_file_actions_t*) {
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

}  // namespace

Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) return fail_os(EINVAL);
    FileActions files;
    int rc = add_stdio(&files.actions, options.stdin_spec, 0);
    if (rc == 0) rc = add_stdio(&files.actions, options.stdout_spec, 1);
    if (rc == 0) rc = add_stdio(&files.actions, options.stderr_spec, 2);
    // Everything we open is close-on-exec already; this also covers descriptors inherited
    // from whoever started us.
    if (rc == 0) rc = close_inherited(&files.actions);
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

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, {});
    }
    return *this;
}

std::optional<int> ChildProcess::try_wait() {
    if (pid_ < 0 || status_) return status_;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return std::nullopt;
    status_ = status;
    return status_;
}

void ChildProcess::kill() {
    if (pid_ < 0) return;
    if (!status_) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    status_.reset();
}

}  // namespace quorle
