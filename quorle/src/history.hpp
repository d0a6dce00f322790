// What the user launched before, per mode: a use count and the time of the last use for each
// entry, kept in one small file under the state directory, and the order they give the entries
// (frecency: recent and frequent first). Off unless asked for; off, nothing is read or written.
//
// The file, "history" in $XDG_STATE_HOME/quorle (~/.local/state/quorle without it):
//
//     quorle-history 1
//     SCOPE <TAB> IDENTITY <TAB> COUNT <TAB> LAST_USED
//
// one line per entry after the header, SCOPE and IDENTITY escaped (backslash, tab, newline and
// carriage return as \\ \t \n \r), COUNT a positive decimal integer, LAST_USED the time of the
// last use in seconds since the epoch. A file saved with CR LF line ends is read as the same
// format (and written back with plain LF ends); an empty file is an empty history.
//
// A file this version cannot read as its own is never written over: one whose first line is not
// that header (another program's, a later format, a misspelt or damaged header), one that is
// not a regular file (a device, a named pipe), one larger than `max_file_bytes` or one that
// cannot be read. The popup then goes without history, with one warning naming the file. A line
// that does not parse is skipped alone with a warning, and the next write leaves it out. A
// history file that is a symbolic link stays one: the write replaces the file it leads to.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "modes/entries.hpp"
#include "modes/mode.hpp"

namespace quorle::history {

/// The clock uses are stamped and aged with (replaceable so tests can move time).
using Clock = std::function<std::chrono::sys_seconds()>;

/// How one popup keeps its history.
struct Options {
    /// Off by default: then nothing is read or written and the entries keep the mode's order.
    bool enabled = false;
    /// The history file; empty means `default_file()`.
    std::filesystem::path file;
    /// Now; empty means the system clock.
    Clock now;
    /// Called by a writer after the new file is written and synced and before it replaces the
    /// old one (tests stop a writer there).
    std::function<void()> before_replace;
};

/// $XDG_STATE_HOME/quorle/history when XDG_STATE_HOME is an absolute path, else
/// HOME/.local/state/quorle/history; nothing without a home.
std::optional<std::filesystem::path> default_file();

/// The entries each mode keeps at most: the most useful ones by frecency.
inline constexpr std::size_t max_entries_per_scope = 1000;

/// A history file larger than this (a scope's 1,000 entries take about 50 KB) is not read: it is
/// left alone with a warning, as a corrupt one is, so that it cannot fill the memory while the
/// popup holds the keyboard.
inline constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

/// After this long a use counts half as much.
inline constexpr std::chrono::seconds half_life = std::chrono::days(7);

/// One entry's record.
struct Use {
    std::uint64_t count = 0;     ///< activations so far
    std::int64_t last_used = 0;  ///< seconds since the epoch
    bool operator==(const Use&) const = default;
};

/// How useful an entry is now: count × 2^(−age / half_life), the age being the time since its
/// last use (a last use in the future counts as now). Recent and frequent entries score high;
/// an entry unused for a week keeps half its weight, for a month about a twentieth.
double frecency(const Use& use, std::chrono::sys_seconds now);

/// Which history a mode's entries belong to: the mode's name, and for a script the program too
/// (its absolute path when it can be resolved), since two scripts' ids have nothing in common.
std::string scope_of(std::string_view mode, const std::optional<std::string>& source);

/// What identifies `item` across popups in the mode called `mode`, or nothing when nothing
/// does. It is the entry's id (a run entry's file name, a drun entry's desktop file name, a
/// script's own id) except for windows, whose ids are the server's and change from one session
/// to the next: a window is known by its class and instance ("Term" or "Term - term"), so the
/// programs focused often come first; a window without a class has no identity.
std::optional<std::string> identity_of(std::string_view mode, const modes::Item& item);

/// Every scope's entries as the file holds them.
using Entries = std::map<std::string, std::unordered_map<std::string, Use>, std::less<>>;

/// The file's content parsed. Empty content is an empty history. A first line other than the
/// header (with or without a CR before its newline) gives an error (nothing is kept); after a
/// header ending in CR, each line's CR before its newline is dropped. Malformed lines are skipped
/// and counted in `skipped`. Given `scope`, only its lines are read (the others are neither kept
/// nor checked).
Result<Entries> parse(std::string_view text, std::size_t& skipped,
                      std::optional<std::string_view> scope = std::nullopt);

/// The file's content for `entries`: the header, then each scope's entries, most useful first.
std::string serialise(const Entries& entries, std::chrono::sys_seconds now);

/// Counts one use of `identity` in `scope` at `now`, then keeps each scope's
/// `max_entries_per_scope` most useful entries.
void add_use(Entries& entries, std::string_view scope, std::string_view identity,
             std::chrono::sys_seconds now);

/// The entries of `scope` in the file at `path` (links followed): none when it does not exist.
/// A file that cannot be read as a history file of this version is the error, with the reason;
/// malformed lines are skipped with a warning.
Result<std::unordered_map<std::string, Use>> read_scope(const std::filesystem::path& path,
                                                        std::string_view scope);

/// Records one use of `identity` in `scope` in the file at `path`: under an exclusive lock on
/// "PATH.lock", the file is read again (what other popups wrote meanwhile is kept), the use
/// added, and the whole file written to a temporary file beside it, synced, renamed over it and
/// the directory synced, so a reader sees the old file or the new one and a crash leaves one of
/// them whole. When `path` is a symbolic link, the file it leads to is the one replaced (and
/// created when missing, if its directory exists), so the link stays. A file that cannot be read
/// as a history file of this version is left as it is, and that is the error. Creates the
/// directory of `path` (mode 0700) when missing.
Result<void> record_use(const std::filesystem::path& path, std::string_view scope,
                        std::string_view identity, std::chrono::sys_seconds now,
                        const std::function<void()>& before_replace = {});

/// One activation to write down.
struct Activation {
    std::filesystem::path file;
    std::string scope;
    std::string identity;
    std::chrono::sys_seconds at;
    std::function<void()> before_replace;

    /// Records it in `file` (`record_use`).
    Result<void> write() const { return record_use(file, scope, identity, at, before_replace); }
};

/// A popup's history: the uses of its mode's entries, read once when the popup opens, the order
/// they give its entries, and the recording of what the user activates.
class History {
  public:
    /// A tie-break rank that sorts after every used entry.
    static constexpr std::uint32_t unranked = std::numeric_limits<std::uint32_t>::max();

    /// History turned off: no order, nothing recorded.
    History() = default;

    /// The history of `scope` per `options`; reads the file when enabled. A file that cannot be
    /// read as a history file of this version turns the history off (nothing ordered, nothing
    /// recorded), with one warning naming the file.
    static History open(const Options& options, std::string scope);

    /// The history of a popup of `mode` (`source` naming a script's program): per `options`, in
    /// the mode's `scope_of`. A list keeps one only when its caller names it (`list.history`),
    /// whatever `options` say, in a scope of that name ("dmenu:NAME"), and never behind
    /// `-password`: the lines of two menus have nothing in common, and what a password prompt
    /// offers is no one's record.
    static History for_popup(Options options, std::string_view mode,
                             const std::optional<std::string>& source, const ListOptions& list);

    bool enabled() const { return enabled_; }

    /// The order of the used entries among `entries` of mode `mode`, computed once per popup.
    struct Order {
        /// Per entry, the rank of its frecency (0 for the most useful) or `unranked`; empty
        /// when no entry has been used, so the mode's order stands.
        std::vector<std::uint32_t> ranks;
        /// The positions of all entries, the used ones first by frecency (ties in mode
        /// order), then the others in mode order; empty when `ranks` is.
        std::vector<std::uint32_t> order;
    };
    Order order(std::string_view mode, const modes::Entries& entries) const;

    /// The record of an activation of the entry at `index` in `entries` of mode `mode`, stamped
    /// now, for `write` once the popup has closed; nothing when history is off or the entry has
    /// no identity.
    std::optional<Activation> activation(std::string_view mode, const modes::Entries& entries,
                                         std::size_t index) const;

    /// The same options for another scope (after a mode switch), its file read again.
    History reopened(std::string scope) const { return open(options_, std::move(scope)); }

  private:
    std::chrono::sys_seconds now() const;

    bool enabled_ = false;
    Options options_;
    std::filesystem::path file_;
    std::string scope_;
    std::unordered_map<std::string, Use> uses_;
};

}  // namespace quorle::history
