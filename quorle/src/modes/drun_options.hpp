// What a user can change about the desktop-application mode. The defaults list and name the
// entries from the plain keys only, as the mode always has.
#pragma once

#include <string>

namespace quorle::modes {

struct DrunOptions {
    /// The terminal that entries with Terminal=true start in: a program, optionally with
    /// arguments (split as the shell splits words, without expansions). Empty: $TERMINAL, else
    /// x-terminal-emulator when it is on PATH.
    std::string terminal;
    /// Name and Comment in the user's language (LC_ALL, LC_MESSAGES, LANG) when the file has
    /// them, chosen in the order lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
    bool localized = false;
    /// Leave out entries whose TryExec program is missing or not executable.
    bool try_exec = false;
    /// Honour OnlyShowIn and NotShowIn against the desktops named in XDG_CURRENT_DESKTOP.
    bool desktop_filter = false;

    bool operator==(const DrunOptions&) const = default;
};

}  // namespace quorle::modes
