// A popup made ahead of time: the daemon starts it, it connects, loads its mode, draws its first
// frame into its unmapped window's image and waits, asleep, on a descriptor from the daemon; a
// byte there puts it on screen (reloading first if what it read has changed since), and from
// then on it is a popup like any other.
#pragma once

#include <sys/stat.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace quorle {

/// The byte a standby writes to the daemon once it is ready to be shown.
inline constexpr char standby_ready = 'r';
/// The byte the daemon writes to a ready standby to have it shown.
inline constexpr char standby_show = 's';

/// What a popup of a mode reads from the file system, by the modification times of the
/// directories and files it reads them from (the PATH directories for run, the desktop-file
/// directories and their subdirectories for drun, the history and the configuration file),
/// taken before it reads them: stale once any of them differs.
class Freshness {
  public:
    /// The times now, for `mode` and the configuration file `config` (absent: the default one).
    static Freshness of(const std::string& mode,
                        const std::optional<std::filesystem::path>& config);

    /// Whether any of the times differs now (a directory or file that came or went counts).
    [[nodiscard]] bool stale() const;

    /// The directories and files watched.
    [[nodiscard]] std::vector<std::string> paths() const;

  private:
    struct Stamp {
        std::string path;
        bool exists = false;
        timespec modified{};
    };
    static Stamp stamp(std::string path);
    std::vector<Stamp> stamps_;
};

/// Runs a standby popup of `mode` whose daemon holds the other end of the socket `channel`:
/// prepares the popup (`App::prepare`), writes `standby_ready` and sleeps until the daemon writes
/// `standby_show`, then shows the popup as a one-shot popup runs (reloaded first when
/// `Freshness` says it is stale) and returns its exit status. Returns 0 without showing anything
/// when the daemon closes its end (it has ended) or SIGTERM, SIGINT or SIGHUP arrives; fails when
/// the popup cannot be prepared or the X server closes the connection meanwhile.
Result<int> run_standby(const std::string& mode, int channel,
                        const std::optional<std::filesystem::path>& config);

}  // namespace quorle
