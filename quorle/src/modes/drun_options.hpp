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
    /// Show the GenericName after the name ("Mousepad — Text Editor"), so that it is matched
    /// with the name: "editor" finds the editors.
    bool generic_name = false;
    /// Match the Keywords too (never shown): an entry whose keywords match is listed as one
    /// whose name does.
    bool keywords = false;
    /// List each desktop action the file names in Actions as an entry of its own, "APP: ACTION"
    /// ("Firefox: New Private Window"), launching the action's Exec.
    bool actions = false;

    bool operator==(const DrunOptions&) const = default;
};

}  // namespace quorle::modes
