// The user's configuration file: an INI file read with GLib's key-file parser, from
// $XDG_CONFIG_HOME/quorle/config.ini or a file named on the command line. Without a file every
// value is what the launcher does unconfigured. A bad file never stops a popup: what cannot be
// used is skipped, each problem logged and collected for the popup to show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "modes/drun_options.hpp"
#include "vorntk_core/color.hpp"
#include "vorntk_core/theme.hpp"
#include "vorntk_x11/keyboard.hpp"
#include "vorntk_x11/monitor.hpp"

namespace quorle::config {

/// Where key presses get their characters from: the server's map (the session's layout) or the
/// built-in US table.
using KeyboardLayout = vorntk_x11::KeyboardLayout;

/// Size of the popup before scaling, and the scale.
struct PopupConfig {
    std::uint32_t width = 600;
    std::uint32_t height = 400;
    std::size_t rows = 10;    ///< entries shown at once
    double scale = 1.0;       ///< sizes, padding and fonts are multiplied by it
    bool scale_auto = false;  ///< take the scale from the server's Xft.dpi / 96 instead
    bool icons = false;       ///< show each entry's icon
    /// The icon theme; empty: the desktop's (XSETTINGS, then GTK's settings file), else hicolor.
    std::string icon_theme;
    /// The icon (a name or an absolute path) of entries whose own is missing or not found;
    /// empty: none.
    std::string fallback_icon;
    /// The monitor the popup opens on; shrunk to it when it does not fit.
    vorntk_x11::MonitorChoice monitor;

    bool operator==(const PopupConfig&) const = default;
};

/// Desktop-application mode.
/// How drun lists, names and launches its entries (an empty terminal: the usual search).
using DrunConfig = modes::DrunOptions;

/// The activation history.
struct HistoryConfig {
    bool enabled = false;

    bool operator==(const HistoryConfig&) const = default;
};

/// The daemon.
struct DaemonConfig {
    /// The modes the daemon keeps a popup ready for, started ahead of time; empty: none.
    std::vector<std::string> standby{"drun"};

    bool operator==(const DaemonConfig&) const = default;
};

/// The modes a standby popup can be kept for: those whose entries come from files alone.
inline constexpr std::array<std::string_view, 2> standby_modes{"run", "drun"};

/// Something in the file that was skipped: where (when known) and why.
struct Problem {
    std::optional<std::size_t> line;  ///< 1-based
    std::string reason;

    bool operator==(const Problem&) const = default;
};

/// Everything the file can set, with the unconfigured launcher's values as defaults.
struct Config {
    vorntk_core::Theme theme = vorntk_core::Theme::dark();
    /// The accent colour of the highlighted row's matched characters; absent: the theme's own.
    std::optional<vorntk_core::Color> highlight;
    PopupConfig popup;
    KeyboardLayout keyboard_layout = KeyboardLayout::Server;
    DrunConfig drun;
    HistoryConfig history;
    DaemonConfig daemon;
    /// What was skipped while reading the file, in file order.
    std::vector<Problem> problems;
    /// The name of the file read, without its directory (for the notice).
    std::string file_name;
    /// The file read, as named (for the log).
    std::string path;
    /// Where each key the file set stands ("section.key" to its line), for problems found once
    /// the popup can tell (see `report`).
    std::map<std::string, std::size_t, std::less<>> set_lines;

    /// The one line the popup shows about `problems` ("config.ini:3: unknown key ..."), or
    /// absent when there are none.
    [[nodiscard]] std::optional<std::string> notice() const;

    /// The line where the file set `key` of `section`; absent when it did not set it (or set
    /// it to a value that was refused).
    [[nodiscard]] std::optional<std::size_t> line_of(std::string_view section,
                                                     std::string_view key) const;

    bool operator==(const Config&) const = default;
};

/// One key the file understands, for documentation and tests: its section, its name and the
/// default as the file would spell it.
struct KeyInfo {
    std::string_view section;
    std::string_view key;
    std::string_view default_value;
};

/// Every key of the file, section by section.
std::span<const KeyInfo> known_keys();

/// $XDG_CONFIG_HOME/quorle/config.ini when that variable holds an absolute path, else
/// ~/.config/quorle/config.ini; absent when neither it nor HOME is usable.
std::optional<std::filesystem::path> default_path();

/// Reads `text` as the content of the file `name` (used in the problem lines). Lines, sections,
/// keys and values that cannot be used are skipped and noted in `problems`; the rest applies.
/// Nothing is logged.
Config parse(std::string_view text, std::string_view name);

/// Reads the configuration: the file at `explicit_path` when given, else the default file.
/// A missing default file gives the defaults; a missing explicit one is an error. Any other
/// failure to read either gives the defaults with the reason in `problems`. Every problem is
/// logged at WARN under "quorle::config".
Result<Config> load(const std::optional<std::filesystem::path>& explicit_path);

/// Adds a problem only the popup can find (more rows than fit, a font that is not installed) to
/// `config.problems`, in file order, and logs it at WARN as `load` logs those of the file.
void report(Config& config, Problem problem);

/// A monitor as `[popup] monitor` (and list mode's -m) names one: primary, focused, pointer,
/// an index in the monitor list, or else a monitor's name; the reason when it is none.
std::expected<vorntk_x11::MonitorChoice, std::string> monitor_choice(std::string_view text);

}  // namespace quorle::config
