// The daemon: serves the control socket on the main thread and runs one popup at a time, each a
// one-shot process of this same program: show starts one (or shows one started ahead of time),
// hide closes it, toggle does either.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace quorle {

/// The path of the running executable (/proc/self/exe resolved). Fails with the system error.
Result<std::string> current_executable();

/// Runs the daemon loop: logs "Running in daemon mode", creates the control socket server and
/// logs "Daemon listening on " with the quoted socket path, then, one pass at a time, accepts at
/// most one connection and handles at most one queued command, sleeping only while neither a
/// connection nor a command is waiting. A show or toggle whose mode `modes::check_mode` refuses
/// (a toggle carries no source) is answered with that error and never queued. A show, or a
/// toggle while no popup is open, starts this
/// executable with "--mode", the mode, "--config" and `config` when given, and for a show with
/// a source, "--source" and the source; the child inherits our environment, working directory
/// and standard streams and is reaped when it exits. A show while the popup it started is open
/// starts nothing; hide, or a toggle while it is open, closes it with SIGTERM (a popup closes on
/// it as on Escape).
///
/// While DISPLAY is set, for each of `standby_modes` it keeps a standby popup ("--mode", the mode,
/// "--config" and `config` when given, "--standby-fd 3", its end of a socket pair as descriptor 3):
/// started at once and whenever no popup is open and none runs for the mode, waiting 1 s after one
/// that ended unused, doubling with each further such end up to a minute. A show or toggle for the
/// mode without a source, while its standby has said it is ready, hands over to it instead of
/// starting a popup: the standby is then the open popup. The standbys leave when the daemon's
/// ends of their socket pairs close, whatever ends the daemon.
///
/// Returns success when SIGTERM or SIGINT arrives or the command queue closes, and the error
/// when the server cannot be set up, a connection thread cannot be started or the executable
/// cannot be found; in every case the server is released first, removing its socket file.
/// Blocks SIGCHLD, SIGTERM and SIGINT on the calling thread while it runs (it takes them through
/// a signal descriptor); call it before starting other threads.
Result<void> run_daemon(const std::optional<std::filesystem::path>& config = std::nullopt,
                        const std::vector<std::string>& standby_modes = {});

}  // namespace quorle
