// What the launcher's and quorlectl's command lines share of CLI11: both hand it their arguments
// last-first, as it wants them, and so must put right what it says about them in that order.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace base::cli {

/// The usage error for the arguments `app` (and the subcommands it parsed) did not expect, in
/// the order they were written: CLI11's own text, built for arguments given first-first, lists
/// them the other way round.
inline std::string unexpected_arguments(const CLI::App& app) {
    const std::vector<std::string> extras = app.remaining(true);
    std::string what = extras.size() > 1 ? "The following arguments were not expected:"
                                         : "The following argument was not expected:";
    for (const std::string& extra : extras) what += " " + extra;
    return what;
}

}  // namespace base::cli
