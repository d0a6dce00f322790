// Starting the launcher program itself.
#include "launcher.hpp"

#include <signal.h>
#include <spawn.h>

#include <vector>

#include "base/file_actions.hpp"

extern char** environ;

namespace quorlectl {

base::Result<void> start_launcher(const std::string& mode, const std::optional<std::string>& source) {
    std::vector<std::string> argv = {"quorle", "--mode", mode};
    if (source) {
        argv.emplace_back("--source");
        argv.push_back(*source);
    }
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    // We ignore SIGPIPE; the launcher and what it starts must not inherit that.
    base::SpawnAttributes attrs;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attrs.attr, &defaults);
    posix_spawnattr_setflags(&attrs.attr, POSIX_SPAWN_SETSIGDEF);

    // glibc reports a failed exec (ENOENT, EACCES, ...) as posix_spawnp's result.
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, pointers[0], nullptr, &attrs.attr, pointers.data(), environ);
    if (rc != 0) return base::fail_os(rc);
    return {};
}

}  // namespace quorlectl
