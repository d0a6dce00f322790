// Entries, actions and the mode factory.
#include "modes/mode.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "fs.hpp"
#include "logging.hpp"
#include "modes/dmenu.hpp"
#include "modes/drun.hpp"
#include "modes/run.hpp"
#include "modes/script.hpp"
#include "modes/window.hpp"
#include "spawn.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

// An absent text becomes JSON null rather than an empty string, so a reader of the output can tell
// "no description" from an empty one.
nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// Every key is written even when its value is null. The braces form a JSON object only because
// each element is a pair whose first part is a string; an element of another shape would turn the
// whole value into an array.
nlohmann::json Item::to_json() const {
    return nlohmann::json{{"id", id},
                          {"name", name},
                          {"description", optional_text(description)},
                          {"icon", optional_text(icon)},
                          {"data", data}};
}

// Success for a launch means only that the shell was started: a command that then fails inside it
// is not reported here.
Result<void> Action::execute() const {
    static const auto log = logging::logger("quorle::modes");
    if (const auto* launch = std::get_if<Launch>(&kind)) {
        log->info("Launching: {}", quoted_excerpt(launch->command));
        // Not waited for: the program outlives the popup, and in a session of its own it also
        // outlives the terminal the launcher may have been started from.
        auto pid = spawn_process({"sh", "-c", launch->command}, SpawnOptions{.new_session = true});
        if (!pid) {
            // The system's reason alone ("Argument list too long") does not say which entry.
            const std::string& what = launch->entry.empty() ? launch->command : launch->entry;
            return std::unexpected(pid.error().context("Failed to launch " + quoted_excerpt(what)));
        }
        return {};
    }
    // Only logged; control then falls through to the final return, so a custom action succeeds
    // without any other effect here.
    if (const auto* custom = std::get_if<Custom>(&kind)) {
        log->info("Custom action: {}", custom->value.dump());
    }
    if (const auto* print = std::get_if<Print>(&kind)) {
        // Not joined into one copy first: a line of list mode may be a gigabyte.
        auto written = write_fully(STDOUT_FILENO, print->bytes);
        // The newline goes out only after the text was written whole, and `written` then holds the
        // outcome of whichever write came last, so one check covers both.
        if (written) written = write_fully(STDOUT_FILENO, "\n");
        if (!written) {
            return std::unexpected(written.error().context("Failed to write standard output"));
        }
    }
    return {};
}

// Blocks until the mode has no descriptor left to read. The descriptor is asked for again after
// each round, since a read may end the input; a mode that starts with a negative one returns at
// once.
Result<void> finish_loading(Mode& mode) {
    for (int fd = mode.pending_fd(); fd >= 0; fd = mode.pending_fd()) {
        auto got = mode.read_pending(std::size_t{1} << 20);
        if (!got) return std::unexpected(got.error());
        // Something was read, so more may be ready: try again before waiting. Only a read of 0
        // leads to the poll below.
        if (*got > 0) continue;
        pollfd p{fd, POLLIN, 0};
        // No timeout. A signal (EINTR) restarts the wait, any other failure ends the load. A
        // hang-up also wakes poll, and the next read then deals with it.
        while (::poll(&p, 1, -1) < 0) {
            if (errno != EINTR) return fail_os(errno);
        }
    }
    return {};
}

namespace {

// The modes `create_mode` makes, by name; script mode is made from its source instead.
struct Factory {
    std::string_view name;
    // A plain function pointer, which the table's lambdas convert to only while they capture
    // nothing; what a mode needs must come in through the two parameters.
    std::unique_ptr<Mode> (*make)(const DrunOptions& drun, const ListOptions& list);
};

constexpr Factory factories[] = {
    {"run",
     [](const DrunOptions&, const ListOptions&) -> std::unique_ptr<Mode> {
         return std::make_unique<RunMode>();
     }},
    {"drun",
     [](const DrunOptions& drun, const ListOptions&) -> std::unique_ptr<Mode> {
         return std::make_unique<DrunMode>(drun);
     }},
    {"window",
     [](const DrunOptions&, const ListOptions&) -> std::unique_ptr<Mode> {
         return std::make_unique<WindowMode>();
     }},
    {"dmenu",
     [](const DrunOptions&, const ListOptions& list) -> std::unique_ptr<Mode> {
         return std::make_unique<DmenuMode>(STDIN_FILENO, list.separator, list.markup_rows);
     }},
};

// Exact, case-sensitive match; nullptr for a name not in the table, "script" included.
const Factory* factory_of(std::string_view name) {
    for (const Factory& factory : factories) {
        if (factory.name == name) return &factory;
    }
    return nullptr;
}

Error unknown_mode(std::string_view name) {
    return Error("Unknown mode: " + std::string(name));
}

}  // namespace

Result<std::unique_ptr<Mode>> create_mode_with_source(const std::string& name,
                                                      const std::optional<std::string>& source,
                                                      const DrunOptions& drun,
                                                      const ListOptions& list) {
    // The source is ignored for every name but "script".
    if (name != "script") return create_mode(name, drun, list);
    if (!source) return fail(std::string(script_needs_source));
    return create_script_mode(*source);
}

Result<std::unique_ptr<Mode>> create_mode(std::string_view name, const DrunOptions& drun,
                                          const ListOptions& list) {
    const Factory* factory = factory_of(name);
    if (factory == nullptr) return std::unexpected(unknown_mode(name));
    return factory->make(drun, list);
}

// Accepts and refuses names by the same tests as `create_mode_with_source`, but builds no mode. A
// new special case there needs its twin here.
Result<void> check_mode(std::string_view name, const std::optional<std::string>& source) {
    if (name == "script") {
        if (!source) return fail(std::string(script_needs_source));
        return check_script_source(*source);
    }
    if (factory_of(name) == nullptr) return std::unexpected(unknown_mode(name));
    return {};
}

}  // namespace quorle::modes
