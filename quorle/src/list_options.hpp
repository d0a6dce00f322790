// List mode's options as the scripts written for dmenu and for `rofi -dmenu` spell them: what
// their flags mean as values, the reading of those flags out of a command line (the rest is the
// launcher's own), and the few rules the popup applies with them (the output format, custom
// keys, which rows are active or urgent).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorntk_x11/input.hpp"

namespace quorle {

/// A key with the modifiers that must be held for it ("Alt+1", "Control+Return").
struct KeyChord {
    vorntk_x11::Key key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super_key = false;

    /// Reads one chord; nothing for a key name it does not know.
    static std::optional<KeyChord> parse(std::string_view text);
    /// Whether the key press `event` is this chord. Shift is not compared for a key that types
    /// a character, whose character already says whether Shift was held.
    bool matches(const vorntk_x11::KeyEvent& event) const;

    bool operator==(const KeyChord&) const = default;
};

/// Number of custom keys: custom key N ends the popup with exit status 9 + N.
inline constexpr std::size_t custom_key_count = 19;

/// What list mode does differently for the flags a script gave.
struct ListOptions {
    bool bottom = false;               ///< at the bottom of the monitor instead of a third down
    bool ignore_case = false;          ///< whatever the case of the query's letters
    std::optional<std::size_t> lines;  ///< rows shown at most
    /// The monitor: an index (0 the first) or an output's name; overrides the configuration.
    std::optional<std::string> monitor;
    std::optional<std::string> font;  ///< "Family", "Family:size=12", "Family-12", "Family 12"
    std::optional<std::string> normal_background;
    std::optional<std::string> normal_foreground;
    std::optional<std::string> selected_background;
    std::optional<std::string> selected_foreground;
    std::optional<std::string> message;       ///< a line under the input
    bool no_custom = false;                   ///< Enter without a match does nothing
    std::string format = "s";                 ///< what a choice prints (see `format_choice`)
    std::optional<std::string> select;        ///< highlight the first line containing this at start
    std::optional<std::size_t> selected_row;  ///< highlight this row (0 the first) at start
    bool multi_select = false;          ///< Shift+Enter marks rows; Enter prints the marked ones
    bool password = false;              ///< the query is drawn as bullets and never logged
    char separator = '\n';              ///< what ends an entry on standard input
    std::string active;                 ///< rows drawn as active ("2", "-1", "0:3,5")
    std::string urgent;                 ///< rows drawn as urgent, in the same notation
    std::optional<std::string> filter;  ///< the query the popup opens with
    bool auto_select = false;           ///< one matching entry is chosen at once
    bool markup_rows = false;           ///< entries are pango markup, shown without their tags
    /// The history the caller keeps the choices in (`-history NAME`); none keeps none.
    std::optional<std::string> history;
    /// Custom key N (index N − 1); a key not set keeps its default chords (Alt+1 … Alt+0 for
    /// the first ten, Alt+! @ # $ % ^ & * ( for the rest).
    std::vector<std::vector<KeyChord>> custom_keys = default_custom_keys();
    /// Flags accepted but without effect, as written, for the one warning that names them.
    std::vector<std::string> ignored;

    static std::vector<std::vector<KeyChord>> default_custom_keys();

    bool operator==(const ListOptions&) const = default;
};

/// The command line with list mode's flags taken out: `options` holds what they said, `rest`
/// the launcher's own arguments for its parser, `mode` whether list mode was asked for (under
/// the name dmenu, by `-dmenu`, or by `-m dmenu`) and `version` whether `-v` was given.
struct ListFlags {
    ListOptions options;
    std::optional<std::string> prompt;
    std::vector<std::string> rest;
    bool list_mode = false;
    bool version = false;
};

/// A flag that is neither the launcher's nor list mode's, or one without its value: the text of
/// the usage error.
struct ListFlagError {
    std::string message;
};

/// Whether `arguments` ask for list mode: `-dmenu`, `-m dmenu`, `--mode dmenu` or their joined
/// forms (`-mdmenu`, `--mode=dmenu`).
bool asks_for_list_mode(const std::vector<std::string>& arguments);

/// Reads list mode's flags out of `arguments` when the command line asks for list mode
/// (`invoked_as_dmenu`, `-dmenu`, `-m dmenu`); otherwise everything is left in `rest`.
std::variant<ListFlags, ListFlagError> read_list_flags(const std::vector<std::string>& arguments,
                                                       bool invoked_as_dmenu);

/// What a choice prints in `format`: `s` the line, `i` its index among the input's lines (−1
/// for typed text), `d` the index from 1 (0 for typed text), `q` the line quoted for the shell,
/// `p` the line without its markup, `f` the query, `F` the query quoted; any other character as
/// it is.
std::string format_choice(std::string_view format, std::string_view line,
                          std::optional<std::size_t> index, std::string_view query);

/// Whether row `index` of `total` is in `rows` ("5", "-3:", "7:11", "7-10", "2,0,-9").
bool row_in(std::string_view rows, std::size_t index, std::size_t total);

/// Whether every item of `rows` is a position or a span `row_in` can read (an empty list is,
/// and marks no row).
bool rows_readable(std::string_view rows);

/// `text` without its pango markup (the text itself when it is not valid markup).
std::string strip_markup(std::string_view text);

}  // namespace quorle
