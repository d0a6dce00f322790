// The one-shot path: show one popup, then execute what the user chose.
// The popup itself is the App; this is the sequence around it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config.hpp"
#include "error.hpp"
#include "history.hpp"
#include "list_options.hpp"
#include "signals.hpp"

namespace quorle {

/// Shows one popup for `mode` until the user activates an entry or dismisses it, then gives the
/// input focus back to the window that had it and executes the chosen action while the window
/// still exists. SIGTERM, SIGINT and SIGHUP dismiss the popup as Escape does. `config` is the
/// user's configuration; when it switches history on, the entries are ordered by what was used
/// before and the activation is recorded once the popup has gone. The exit status: 0, or the mode's
/// status for a popup dismissed without a choice, by a key, a close request or a signal (1 for
/// dmenu), or the status of a custom key that chose (10 to 28). `list` is list mode's flags.
Result<int> run_oneshot(const std::string& mode, const std::optional<std::string>& prompt,
                        const std::optional<std::string>& source, const config::Config& config,
                        const ListOptions& list = {});

class App;

/// The part of `run_oneshot` after the popup is on screen: runs `app` until it closes, closed as
/// Escape closes it by the signals of `signals`, executes the choice, releases the popup and
/// records the activation. The exit status as `run_oneshot`'s.
Result<int> run_shown_popup(std::unique_ptr<App> app, const SignalDescriptor& signals);

}  // namespace quorle
