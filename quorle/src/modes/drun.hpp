// Desktop-application mode: the applications described by desktop-entry files in the user's and
// the system's application directories, launched through the shell with their Exec line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modes/drun_options.hpp"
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
    explicit DrunMode(DrunOptions options = {}) : options_(std::move(options)) {}

    /// Searches exactly `directories`, in order (byte paths; lets tests use fixture trees).
    explicit DrunMode(std::vector<std::string> directories, DrunOptions options = {})
        : options_(std::move(options)), directories_(std::move(directories)) {}

    std::string_view name() const override { return "drun"; }

    /// Walks the directories and fills the entry list sorted by lower-cased name; never fails.
    /// The options' language, TryExec and desktop checks read the environment (LC_ALL,
    /// LC_MESSAGES, LANG, PATH, XDG_CURRENT_DESKTOP) once, here.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// Launches the string member "exec" of the entry's data; fails with "No exec command for
    /// item" when there is none. An entry whose data has "terminal": true (Terminal=true in its
    /// file) runs inside the terminal `find_terminal` gives for the options, as
    /// `terminal_command` builds it; with no terminal at all it runs as any other entry, after a
    /// WARN line.
    Result<Action> activate(const Item& item) const override;

    /// The entry described by the desktop-entry file at `path` (byte path), or nothing when the
    /// file cannot be read or parsed, is hidden (NoDisplay or Hidden exactly "true"), lacks Name
    /// or Exec, or fails a check the options switch on (TryExec, OnlyShowIn/NotShowIn). Logs the
    /// reason at TRACE; a file larger than `max_desktop_file_bytes` at WARN. Reads the
    /// environment the way `load` does.
    static std::optional<Item> parse_desktop_file(const std::string& path,
                                                  const DrunOptions& options = {});

  private:
    DrunOptions options_;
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

/// The locale names a localised key is looked up under for the locale `locale`
/// (lang_COUNTRY.ENCODING@MODIFIER, the parts after lang optional), best first:
/// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, leaving out those whose parts are
/// absent. The encoding plays no part. Empty for "", "C" and "POSIX" and names starting with
/// "C." (the untranslated locale).
std::vector<std::string> locale_variants(std::string_view locale);

/// The locale that picks the language of messages: the first of LC_ALL, LC_MESSAGES and LANG
/// that is set and not empty; empty when none is.
std::string messages_locale();

/// The terminal to start a Terminal=true entry in, as program and arguments: `configured` when
/// it is not empty, else $TERMINAL when set and not empty, else "x-terminal-emulator" when it
/// is on PATH. A value that does not split into words (an unbalanced quote) is passed over with
/// a WARN line. Nothing when none of them gives a terminal.
std::optional<std::vector<std::string>> find_terminal(const std::string& configured);

/// The shell command line that starts `command` inside `terminal`: the terminal's words, then
/// "-e", "sh", "-c" and `command`, each quoted as one shell word, so the terminal receives
/// `command` as one argument whatever it holds.
std::string terminal_command(const std::vector<std::string>& terminal, std::string_view command);

/// `text` in full Unicode lower case (locale independent), the key the entry list is sorted by.
std::string lowercase(std::string_view text);

}  // namespace quorle::modes
