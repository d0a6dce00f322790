// The owner of a posix_spawn file-action list, for every place that starts a program: the C
// struct must be destroyed on every path out of a spawn.
#pragma once

#include <spawn.h>

namespace base {

/// An initialised posix_spawn_file_actions_t, destroyed on release. Not copyable or movable:
/// posix_spawn takes the address of `actions`.
struct FileActions {
    /// The list to add actions to and to pass to posix_spawn.
    posix_spawn_file_actions_t actions{};

    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace base
