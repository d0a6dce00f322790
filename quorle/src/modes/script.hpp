// Script mode: the entries a user program prints as a JSON document on its standard output;
// choosing one yields a custom action carrying the entry and the script.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "modes/mode.hpp"
#include "spawn.hpp"

namespace quorle::modes {

/// How long a script may keep its output open before the load gives up on it. The popup holds
/// the keyboard while it loads, so a hung script must not hold it for good.
inline constexpr std::chrono::milliseconds default_script_timeout{10'000};

/// The most output a script may print; past it the load fails and the script is killed, so that
/// a runaway script cannot fill the memory while the popup holds the keyboard.
inline constexpr std::size_t max_script_output_bytes = std::size_t{64} << 20;

/// Lists what a script prints: {"items": [{"id", "name", "description"?, "icon"?, "data"?}]}.
class ScriptMode final : public Mode {
  public:
    /// A mode for the program `source` (a path, or a name looked up on PATH; never passed to a
    /// shell). A load fails when the script keeps its output open longer than `timeout`.
    explicit ScriptMode(std::string source,
                        std::chrono::milliseconds timeout = default_script_timeout)
        : source_(std::move(source)), timeout_(timeout) {}

    /// Kills the script process of the last load, if it still runs.
    ~ScriptMode() override = default;

    std::string_view name() const override { return "script"; }

    /// Runs the script with no arguments (standard input at end of file, standard error ours),
    /// reads its output until it closes it or exits, and replaces the entry list with the
    /// entries of the document. On failure nothing changes. Errors: "Failed to start script: "
    /// + quoted source (caused by the system error), a read error, invalid UTF-8, the timeout,
    /// output beyond `max_script_output_bytes`,
    /// or "Failed to parse script items: " + the whole output (caused by the reader's fault).
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// Action::Custom with {"item": the entry's JSON form, "script": the source}. Never fails.
    Result<Action> activate(const Item& item) const override;

  private:
    std::string source_;
    std::chrono::milliseconds timeout_;
    Entries entries_;
    std::optional<ChildProcess> process_;  // the last successful load's script
};

/// A new, unloaded script mode for `source`; whether it can run is found out by `load`.
std::unique_ptr<Mode> create_script_mode(std::string_view source);

/// The entries of a script's document. Records may also be given positionally ([[items]] and
/// [id, name, description?, icon?, data?]); unknown members are ignored; a missing or mistyped
/// member fails with the reader's fault and its position.
std::expected<std::vector<Item>, json::JsonError> parse_script_items(std::string_view text);

}  // namespace quorle::modes
