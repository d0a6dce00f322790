// The owners of a posix_spawn file-action list and attribute set, for every place that starts a
// program: the C structs must be destroyed on every path out of a spawn.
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

/// An initialised posix_spawnattr_t, destroyed on release. Not copyable or movable: posix_spawn
/// takes the address of `attr`.
struct SpawnAttributes {
    /// The attributes to set and to pass to posix_spawn.
    posix_spawnattr_t attr{};

    SpawnAttributes() { posix_spawnattr_init(&attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace base
