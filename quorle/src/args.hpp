// The launcher's command line: options, defaults and what a malformed line or --help ends with.
// Parsing never exits the process itself; the entry point does.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/default_mode.hpp"
#include "list_options.hpp"

namespace quorle {

/// The parsed command line.
struct Args {
    std::string mode = base::default_mode;  ///< item source to open; validated later
    std::optional<std::string> prompt;  ///< prompt text; absent means the default prompt
    std::optional<std::string> source;  ///< the script for script mode
    bool daemon = false;                ///< serve the control socket instead of a popup
    std::optional<std::string> config;  ///< configuration file; absent means the default one
    bool dump = false;                  ///< print the mode's entries as JSON lines, no popup
    std::optional<std::string> filter;  ///< print the entries matching this query, no popup
    bool print_config = false;          ///< print the example configuration file and exit
    /// List mode's dmenu and rofi flags; `list.monitor` overrides the configured monitor.
    ListOptions list;
    /// The daemon's descriptor a standby popup waits on (internal, not in the help)
    std::optional<int> standby_fd;

    /// No window: the entries (or the matching ones) go to standard output as JSON lines.
    bool headless() const { return dump || filter.has_value(); }
    /// List mode's popup: a menu over the lines of standard input, which prints the chosen one.
    bool list_mode() const { return !daemon && !headless() && mode == "dmenu"; }
    /// Standard output carries the result (list mode's chosen line, or the headless listing),
    /// so log lines go to standard error instead.
    bool output_is_result() const { return headless() || list_mode(); }

    bool operator==(const Args&) const = default;
};

/// Parsing stopped before any work: help (status 0, text for standard output) or a usage error
/// (status 2, text for standard error).
struct ParseExit {
    int status;
    std::string out;
    std::string err;
};

/// Parses the arguments after the program name. Started under the name dmenu
/// (`invoked_as_dmenu`), as with `-dmenu` or `-m dmenu`, the line is list mode's and dmenu's and
/// rofi's list flags are read too; `-v` there prints the version.
std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& arguments,
                                         bool invoked_as_dmenu = false);

}  // namespace quorle
