// Desktop-application mode: the applications described by desktop-entry files in the user's and
// the system's application directories, launched through the shell with their Exec line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modes/mode.hpp"

namespace quorle::modes {

/// The largest desktop file read; a larger one (or a link to an endless device) is skipped with
/// a warning.
inline constexpr std::size_t max_desktop_file_bytes = std::size_t{4} << 20;

/// Lists desktop applications. A file name met first (in directory order, then listing order)
/// shadows every later file of the same name, even when the first one is hidden or unreadable.
class DrunMode final : public Mode {
  public:
    /// Searches the usual application directories (`application_directories` of this process's
    /// environment), worked out when `load` runs.
    DrunMode() = default;

    /// Searches exactly `directories`, in order (byte paths; lets tests use fixture trees).
    explicit DrunMode(std::vector<std::string> directories)
        : directories_(std::move(directories)) {}

    std::string_view name() const override { return "drun"; }

    /// Walks the directories and fills the entry list sorted by lower-cased name; never fails.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// Launches the string member "exec" of the entry's data; fails with "No exec command for
    /// item" when there is none.
    Result<Action> activate(const Item& item) const override;

    /// The entry described by the desktop-entry file at `path` (byte path), or nothing when the
    /// file cannot be read or parsed, is hidden (NoDisplay or Hidden exactly "true"), or lacks
    /// Name or Exec. Logs the reason at TRACE; a file larger than `max_desktop_file_bytes` at
    /// WARN.
    static std::optional<Item> parse_desktop_file(const std::string& path);

  private:
    std::optional<std::vector<std::string>> directories_;
    Entries entries_;
};

/// The application directories searched, in order: DATA/applications, /usr/share/applications,
/// /usr/local/share/applications, DATA/flatpak/exports/share/applications,
/// /var/lib/flatpak/exports/share/applications, /var/lib/snapd/desktop/applications. DATA is
/// `xdg_data_home` when it is an absolute path (nullptr when unset), else `home`/.local/share;
/// without a home the two DATA rows are left out, even when `xdg_data_home` is absolute.
std::vector<std::string> application_directories(const char* xdg_data_home,
                                                 const std::optional<std::string>& home);

/// The user's home directory: HOME when set and not empty, else the password database's entry
/// for the current user; nothing when neither gives one.
std::optional<std::string> home_directory();

/// An Exec value without its field codes: "%%" becomes "%", "%" followed by one of
/// DFNUcdfikmnuv is dropped with its letter, any other "%" is kept, and Unicode white space is
/// trimmed from both ends ("foo %f bar" gives "foo  bar").
std::string clean_exec(std::string_view exec);

/// `text` in full Unicode lower case (locale independent), the key the entry list is sorted by.
std::string lowercase(std::string_view text);

}  // namespace quorle::modes
