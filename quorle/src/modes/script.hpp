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

#include "base/json.hpp"
#include "modes/mode.hpp"
#include "spawn.hpp"

namespace quorle::modes {

/// How long a script may keep its output open before the load gives up on it and stops it.
inline constexpr std::chrono::milliseconds default_script_timeout{10'000};

/// The most output a script may print; past it the load fails and the script is stopped, so
/// that a runaway script cannot fill the memory.
inline constexpr std::size_t max_script_output_bytes = std::size_t{64} << 20;

/// Lists what a script prints: {"items": [{"id", "name", "description"?, "icon"?, "data"?}]}.
/// The script runs while the popup is open: `load` starts it, and its document is read as it
/// arrives, without ever waiting for it, so the popup draws and takes keys meanwhile.
class ScriptMode final : public Mode {
  public:
    /// A mode for the program `source` (a path, or a name looked up on PATH; never passed to a
    /// shell). A load fails when the script keeps its output open longer than `timeout`.
    explicit ScriptMode(std::string source,
                        std::chrono::milliseconds timeout = default_script_timeout)
        : source_(std::move(source)), timeout_(timeout) {}

    /// Stops the script of a load under way, and the one of the last load if it still runs,
    /// each with its whole process group.
    ~ScriptMode() override = default;

    std::string_view name() const override { return "script"; }

    /// Starts the script with no arguments (standard input at end of file, standard error
    /// ours) in a process group of its own; its output is then read by `read_pending` (or
    /// waited for by `finish_loading`). A load already under way is abandoned. Fails only when
    /// the script cannot be started: "Failed to start script: " + quoted source, caused by the
    /// system error.
    Result<void> load() override;

    const Entries& entries() const override { return entries_; }

    /// Action::Custom with {"item": the entry's JSON form, "script": the source}. Never fails.
    Result<Action> activate(const Item& item) const override;

    /// The document is one whole: no entry shows before the script has finished it.
    bool loads_whole() const override { return true; }

    /// While a load is under way: a descriptor that becomes readable when output arrives, the
    /// script exits or its time is up. -1 otherwise.
    int pending_fd() const override { return run_ ? run_->ready.get() : -1; }

    /// Reads what the script has printed, about `max_bytes` at most, without waiting. Once it
    /// has closed its output or exited, replaces the entry list with the entries of the document
    /// and gives their number (0 until then). A failure ends the load: the script is stopped,
    /// the entry list and the last load's script stay as they were. Errors: a read error,
    /// invalid UTF-8, the timeout, output beyond `max_script_output_bytes`, or "Failed to
    /// parse script items: " + the whole output (caused by the reader's fault). A document that
    /// cannot be read from a script that ended unsuccessfully fails with "Script SOURCE ended
    /// with status N" (or the signal's name) first, the reader's fault beneath it when it
    /// printed anything; until the script has exited, within its time, this gives 0.
    Result<std::size_t> read_pending(std::size_t max_bytes) override;

  private:
    /// A load under way.
    struct Run {
        ChildProcess script;
        Fd output;  // the read end of the script's standard output, non-blocking
        Fd alarm;   // readable once the time is up
        Fd ready;   // readable when any of the output, the script's exit or the alarm is
        std::chrono::steady_clock::time_point deadline;
        std::string text;          // the output so far
        bool output_done = false;  // all of it read; what is left is to see how the script ended
    };

    std::string source_;
    std::chrono::milliseconds timeout_;
    Entries entries_;
    std::optional<Run> run_;
    std::optional<ChildProcess> process_;  // the last successful load's script
};

/// Whether `source` names a program a load could start (looked up as the load looks it up,
/// on this process's PATH when it holds no slash); fails as the load would, with "Failed to
/// start script: " + quoted source, caused by the system error.
Result<void> check_script_source(const std::string& source);

/// A new, unloaded script mode for `source`; whether it can run is found out by `load`.
std::unique_ptr<Mode> create_script_mode(std::string_view source);

/// The entries of a script's document. Records may also be given positionally ([[items]] and
/// [id, name, description?, icon?, data?]); unknown members are ignored; a missing or mistyped
/// member fails with the reader's fault and its position.
base::json::Parsed<std::vector<Item>> parse_script_items(std::string_view text);

}  // namespace quorle::modes
