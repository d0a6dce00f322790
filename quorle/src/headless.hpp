// Listing without a window (`--dump`, `--filter QUERY`): a mode's entries, or those matching a
// query best first, as JSON lines on standard output, for scripts and for checking why an entry
// is or is not listed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "history.hpp"
#include "modes/mode.hpp"

namespace quorle {

/// Writes to `fd` the lines `--dump` (no `query`) or `--filter query` prints for the entries of
/// a loaded `mode`: one compact JSON object per entry, each ending in a newline, in the item's
/// JSON form ("data", "description", "icon", "id", "name"), with a "score" member when
/// filtering. All of them in the mode's order, or the matching ones best first, ranked as the
/// popup ranks them (`history` breaking ties and ordering a query without words); nothing when
/// none matches. The lines go out as they are made, a bounded buffer
/// at a time, so a listing of any length holds little more than the mode's own entries. Fails
/// (with the lines before the failure possibly written) when `fd` cannot be written.
Result<void> write_listing(int fd, const modes::Mode& mode, const std::optional<std::string>& query,
                           const history::History& history = {});

/// Creates and loads `mode` (with `source` for script mode; standard input read to its end for
/// dmenu) without connecting to the X server, and writes its listing to standard output; a
/// `query` ranks with the history the popup keeps (`History::for_popup`: per `history`, or for
/// dmenu the one `list` names).
Result<void> run_headless(const std::string& mode, const std::optional<std::string>& source,
                          const std::optional<std::string>& query,
                          const modes::DrunOptions& drun = {}, const history::Options& history = {},
                          const ListOptions& list = {});

}  // namespace quorle
