// quorlectl's command line: one subcommand with its options, or what help and usage errors end
// with. Parsing never exits the process itself; the entry point does.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/default_mode.hpp"
#include "base/error.hpp"

namespace quorlectl {

/// Open a popup for `mode`, with an optional script `source`.
struct Show {
    std::string mode = base::default_mode;
    std::optional<std::string> source;
    bool operator==(const Show&) const = default;
};

/// Ask the daemon to hide its popup.
struct Hide {
    bool operator==(const Hide&) const = default;
};

/// Open or close a popup for `mode`.
struct Toggle {
    std::string mode = base::default_mode;
    bool operator==(const Toggle&) const = default;
};

/// Ask whether a daemon answers.
struct Status {
    bool operator==(const Status&) const = default;
};

/// The one thing a run of quorlectl asks for.
using ControlCommand = std::variant<Show, Hide, Toggle, Status>;

/// The parsed command line.
struct Args {
    ControlCommand command;
    bool operator==(const Args&) const = default;
};

/// Parsing stopped before any work: help (status 0, text for standard output), or a usage
/// error or a bare `quorlectl` (status 2, text for standard error).
struct ParseExit {
    int status;
    std::string out;
    std::string err;
};

/// Parses the arguments after the program name.
std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& arguments);

/// `command` with a show's source made absolute against our working directory when it names a
/// program by a relative path (it holds a slash, "./menu.sh" or "bin/menu.sh"): the daemon that
/// runs it has a working directory of its own. Leading "./" parts are dropped on the way. A bare
/// name is left for the search path, an absolute path as it is. Fails when the working directory
/// cannot be read or its path is not UTF-8 (the request carries text).
base::Result<ControlCommand> with_absolute_source(ControlCommand command);

}  // namespace quorlectl
