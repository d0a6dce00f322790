// A popup made ahead of time: the daemon starts it, it connects, loads its mode, draws its first
// frame into its unmapped window's image and waits, asleep, on a descriptor from the daemon; a
// byte there puts it on screen (reloading first if what it read has changed since), and from
// then on it is a popup like any other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace quorle {

/// The byte a standby writes to the daemon once it is ready to be shown.
inline constexpr char standby_ready = 'r';
/// The byte the daemon writes to a ready standby to have it shown.
inline constexpr char standby_show = 's';

/// Runs a standby popup of `mode` whose daemon holds the other end of the socket `channel`:
/// prepares the popup (`App::prepare`), writes `standby_ready` and sleeps until the daemon writes
/// `standby_show`, then shows the popup as a one-shot popup runs (reloaded first when
/// `Freshness` says it is stale) and returns its exit status. Returns 0 without showing anything
/// when the daemon closes its end (it has ended) or SIGTERM, SIGINT or SIGHUP arrives; fails when
/// the popup cannot be prepared or the X server closes the connection meanwhile.
Result<int> run_standby(const std::string& mode, int channel,
                        const std::optional<std::filesystem::path>& config);

}  // namespace quorle
