// Entries, the actions their activation yields, and the interface every item source implements.
// Modes are built by name with create_mode (or create_script_mode for user scripts).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "list_options.hpp"
#include "modes/drun_options.hpp"
#include "modes/entries.hpp"

namespace quorle::modes {

/// One entry of a mode's list as a whole value, every copy owning its texts: what activation
/// and the JSON form work on. Modes hold their lists as `Entries`, and make an `Item` only for
/// the entry that is chosen (`Mode::item`).
struct Item {
    std::string id;                          ///< identifier within its mode
    std::string name;                        ///< the text shown in the list
    std::optional<std::string> description;  ///< secondary text
    std::optional<std::string> icon;         ///< icon name or path, as the source gives it
    nlohmann::json data;                     ///< mode-specific payload; null when none

    /// The JSON form: "id", "name", "description", "icon" and "data", absent optionals as null.
    nlohmann::json to_json() const;

    bool operator==(const Item&) const = default;
};

/// What activating an entry yields.
struct Action {
    /// The activation already did its work; the popup closes and nothing runs afterwards.
    struct None {
        bool operator==(const None&) const = default;
    };
    /// A command line run through `sh -c` after the popup has closed.
    struct Launch {
        std::string command;
        std::string entry = {};  ///< the name of the entry it launches, for messages
        bool operator==(const Launch&) const = default;
    };
    /// Replace the popup's mode by the named one and stay open.
    struct SwitchMode {
        std::string mode;
        bool operator==(const SwitchMode&) const = default;
    };
    /// A value handed back to the caller; executing it only logs it.
    struct Custom {
        nlohmann::json value;
        bool operator==(const Custom&) const = default;
    };
    /// Bytes for standard output, the result of a list fed on standard input: executing it
    /// writes them and a newline.
    struct Print {
        std::string bytes;
        bool operator==(const Print&) const = default;
    };

    std::variant<None, Launch, SwitchMode, Custom, Print> kind;

    /// Carries the action out: Launch starts `sh -c COMMAND` without waiting for it (the child
    /// gets our standard streams, environment and working directory, default signal handling, no
    /// other descriptor, and a session of its own); Custom logs the value; Print writes its
    /// bytes and a newline to standard output; None and SwitchMode do nothing. Fails when the
    /// shell cannot be started (the error names the entry) or standard output cannot be
    /// written. Log lines quote the command line by its start (`quoted_excerpt`).
    Result<void> execute() const;

    bool operator==(const Action&) const = default;
};

/// An item source. Created empty, loaded once, activated any number of times, then released;
/// releasing runs the mode's own clean-up.
class Mode {
  public:
    virtual ~Mode() = default;

    /// The fixed mode name: "run", "drun", "script", "window" or "dmenu".
    virtual std::string_view name() const = 0;

    /// Fills the entry list.
    virtual Result<void> load() = 0;

    /// The entry list in the mode's order; empty before load.
    virtual const Entries& entries() const = 0;

    /// The entry at `index` (below `entries().size()`) as a whole `Item`, its data built: what
    /// `activate` is given. By default the data stored in the list.
    virtual Item item(std::size_t index) const { return entries().item(index); }

    /// Turns a chosen entry into an action. Uses only the fields of `item`.
    virtual Result<Action> activate(const Item& item) const = 0;

    /// Activates the entry at `index` (below `entries().size()`): by default `activate` of its
    /// `item`; a mode may make the same action without building the whole item first.
    virtual Result<Action> activate_entry(std::size_t index) const { return activate(item(index)); }
    /// What Enter does when no entry matches `query`: nothing, unless the mode takes the query
    /// itself as the choice.
    virtual std::optional<Action> activate_query(std::string_view /*query*/) const {
        return std::nullopt;
    }
    /// Whether `query` is plainly meant as itself rather than as a search: the list then starts
    /// with a row of its own for it, ahead of the ranked entries, which Enter takes through
    /// `activate_query`. Gives the word the row is marked with (it lives as long as the mode);
    /// none by default.
    virtual std::optional<std::string_view> query_row(std::string_view /*query*/) const {
        return std::nullopt;
    }

    /// Whether a name too long for its row keeps its end, losing characters in its middle
    /// instead of at its end: for names told apart by their ends, such as paths and the
    /// versioned names of programs.
    virtual bool names_keep_their_end() const { return false; }
    /// The exit status of a popup closed without a choice (Escape, a close request).
    virtual int dismissed_status() const { return 0; }

    /// A descriptor on which more entries arrive after `load`, or -1 once the list is complete
    /// (at once for every mode whose `load` reads everything).
    virtual int pending_fd() const { return -1; }

    /// Whether the entries that arrive after `load` come as one whole list rather than a few at
    /// a time. Until the list has come, a choice waits for it; a failure to read it is the
    /// failure of the load, where otherwise it only ends the input.
    virtual bool loads_whole() const { return false; }

    /// Appends the entries that have arrived on `pending_fd`, reading about `max_bytes` at most
    /// and never waiting. Returns how many were appended.
    virtual Result<std::size_t> read_pending(std::size_t /*max_bytes*/) { return 0; }
};

/// Waits for and appends every entry still to come on `mode.pending_fd()`, after `load`.
Result<void> finish_loading(Mode& mode);

/// Why script mode cannot start: the command line refuses it up front, and a caller that skips
/// that check gets the same words.
inline constexpr std::string_view script_needs_source = "Script mode requires --source argument";

/// A new, unloaded mode for `name`, with `source` for "script" (which fails without one with
/// `script_needs_source`); otherwise as `create_mode`.
Result<std::unique_ptr<Mode>> create_mode_with_source(const std::string& name,
                                                      const std::optional<std::string>& source,
                                                      const DrunOptions& drun = {},
                                                      const ListOptions& list = {});

/// A new, unloaded mode for `name`: "run", "drun", "window" or "dmenu" (exact and
/// case-sensitive; "dmenu" lists the lines of standard input). Any other text, "script"
/// included, fails with "Unknown mode: " + name. A drun mode gets `drun`, a dmenu mode the
/// separator and markup of `list`.
Result<std::unique_ptr<Mode>> create_mode(std::string_view name, const DrunOptions& drun = {},
                                          const ListOptions& list = {});

/// Whether a popup of `name` (with `source`) can be made, as far as can be told without making
/// it: `name` is a mode `create_mode_with_source` knows, and script mode has a source that names
/// a program we may execute. Fails with the words the popup would fail with: "Unknown mode: ",
/// `script_needs_source`, or "Failed to start script: " caused by the system error. Safe to call
/// from any thread.
Result<void> check_mode(std::string_view name, const std::optional<std::string>& source);

}  // namespace quorle::modes
