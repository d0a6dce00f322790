// Script mode.
#include "modes/script.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/utf8.hpp"
#include "fs.hpp"
#include "logging.hpp"
#include "program_path.hpp"
#include "text.hpp"

namespace quorle::modes {
namespace {

namespace json = base::json;

using Json = nlohmann::json;
using Pointer = Json::json_pointer;
using Fault = std::unexpected<json::JsonError>;

struct Pipe {
    Fd read;
    Fd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail_os(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// ---- The document ----------------------------------------------------------------------------

json::JsonError length_fault(const json::Document& doc, const Pointer& where, std::size_t found,
                             std::string_view expected) {
    return {fmt::format("invalid length {}, expected {}", found, expected), doc.end_of(where)};
}

json::Parsed<Item> parse_item(const json::Document& doc, const Pointer& where) {
    // An item is an object, or its fields in order in an array.
    const json::Fields fields(doc, where);
    const Json& record = fields.record();
    if (record.is_array() && (record.size() < 2 || record.size() > 5)) {
        return Fault(
            length_fault(doc, where, record.size(), "struct ScriptItem with 2 to 5 elements"));
    }
    if (!record.is_object() && !record.is_array()) {
        return Fault(doc.invalid_type(where, "struct ScriptItem"));
    }
    auto id = fields.text("id", 0);
    if (!id) return Fault(id.error());
    auto name = fields.text("name", 1);
    if (!name) return Fault(name.error());
    auto description = fields.optional_text("description", 2);
    if (!description) return Fault(description.error());
    auto icon = fields.optional_text("icon", 3);
    if (!icon) return Fault(icon.error());
    const Json* data = fields.find("data", 4);
    return Item{.id = std::move(*id),
                .name = std::move(*name),
                .description = std::move(*description),
                .icon = std::move(*icon),
                .data = data != nullptr ? *data : Json(nullptr)};
}

// ---- Running the script ----------------------------------------------------------------------

std::string describe_duration(std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    if (ms % 1000 != 0) return fmt::format("{} ms", ms);
    return fmt::format("{} second{}", ms / 1000, ms == 1000 ? "" : "s");
}

enum class Step { Open, EndOfFile };

// One read of at most a buffer's worth, without blocking.
Result<Step> read_some(int fd, std::string& out) {
    char buffer[8192];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        return Step::Open;
    }
    if (n == 0) return Step::EndOfFile;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Step::Open;
    return fail_os(errno);
}

// Takes what the pipe holds at this moment, and no more: whoever else still holds its writing
// end may go on writing for ever.
Result<void> read_held(int fd, std::string& out) {
    int held = 0;
    if (ioctl(fd, FIONREAD, &held) != 0) return fail_os(errno);
    const std::size_t goal = out.size() + static_cast<std::size_t>(held);
    while (out.size() < goal) {
        auto step = read_some(fd, out);
        if (!step) return std::unexpected(step.error());
        if (*step == Step::EndOfFile) break;
    }
    return {};
}

// One descriptor that becomes readable when any of `fds` does: what the popup's event loop (or
// `finish_loading`) waits on.
Result<Fd> readable_when_any(std::initializer_list<int> fds) {
    Fd all(epoll_create1(EPOLL_CLOEXEC));
    if (all.get() < 0) return fail_os(errno);
    for (const int fd : fds) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(all.get(), EPOLL_CTL_ADD, fd, &event) != 0) return fail_os(errno);
    }
    return all;
}

// A descriptor that becomes readable once `after` has passed.
Result<Fd> alarm_after(std::chrono::milliseconds after) {
    Fd timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (timer.get() < 0) return fail_os(errno);
    // A zero time would disarm the timer rather than fire it.
    const std::int64_t ns = std::max<std::int64_t>(std::chrono::nanoseconds(after).count(), 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (timerfd_settime(timer.get(), 0, &when, nullptr) != 0) return fail_os(errno);
    return timer;
}

// Reads at most about `max_bytes` of the script's output without waiting. True once the output
// is complete: at end of file, or once the script itself has exited, since a program it started
// in the background may hold the pipe open long after that, and what the script wrote is all in
// the pipe by then. Fails past the output cap and once `deadline` has passed.
Result<bool> read_output(int fd, std::string& out, const ChildProcess& script,
                         std::chrono::steady_clock::time_point deadline, std::size_t max_bytes,
                         const std::string& source, std::chrono::milliseconds timeout) {
    const auto too_long = [&] {
        return fail(fmt::format("Script {} printed more than {} bytes and was killed",
                                quorle::quoted(source), max_script_output_bytes));
    };
    const std::size_t start = out.size();
    bool drained = false;
    while (!drained && out.size() - start < max_bytes) {
        const std::size_t before = out.size();
        auto step = read_some(fd, out);
        if (!step) return std::unexpected(step.error());
        if (out.size() > max_script_output_bytes) return too_long();
        if (*step == Step::EndOfFile) return true;
        drained = out.size() == before;
    }
    if (drained && script.exited()) {
        auto rest = read_held(fd, out);
        if (!rest) return std::unexpected(rest.error());
        if (out.size() > max_script_output_bytes) return too_long();
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        return fail(fmt::format("Script {} did not finish its output within {} and was killed",
                                quorle::quoted(source), describe_duration(timeout)));
    }
    return false;
}

// Why the script `source` did not start, beneath the system's reason.
Error start_failure(const std::string& source, const Error& reason) {
    return reason.context("Failed to start script: " + quorle::quoted(source));
}

// The entries of a script's whole output.
Result<std::vector<Item>> read_document(const std::string& text) {
    if (!base::utf8::is_valid(text)) return fail("stream did not contain valid UTF-8");
    auto items = parse_script_items(text);
    if (!items) {
        return std::unexpected(
            Error(items.error().to_string())
                .context("Failed to parse script items: " + quorle::quoted_excerpt(text)));
    }
    return std::move(*items);
}

}  // namespace

json::Parsed<std::vector<Item>> parse_script_items(std::string_view text) {
    auto doc = json::parse_document(text);
    if (!doc) return Fault(doc.error());
    const Json& root = doc->value;
    const Pointer top;
    const json::Fields fields(*doc, top);
    Pointer at;
    const Json* items = nullptr;
    if (root.is_object()) {
        items = fields.find("items", 0, &at);
        if (items == nullptr) return Fault(doc->missing_field(top, "items"));
    } else if (root.is_array()) {
        if (root.size() != 1) {
            return Fault(length_fault(*doc, top, root.size(), "struct ScriptItems with 1 element"));
        }
        items = fields.find("items", 0, &at);
    } else {
        return Fault(doc->invalid_type(top, "struct ScriptItems"));
    }
    if (!items->is_array()) return Fault(doc->invalid_type(at, "a sequence"));
    std::vector<Item> result;
    result.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto item = parse_item(*doc, at / i);
        if (!item) return Fault(item.error());
        result.push_back(std::move(*item));
    }
    return result;
}

Result<void> ScriptMode::load() {
    auto input = make_pipe();
    if (!input) return std::unexpected(input.error());
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());

    auto script = ChildProcess::start(
        {source_}, SpawnOptions{StdioSpec::from_fd(input->read.get()),
                                StdioSpec::from_fd(output->write.get()), StdioSpec::inherit()});
    if (!script) return std::unexpected(start_failure(source_, script.error()));
    const auto deadline = std::chrono::steady_clock::now() + timeout_;

    // Nothing is ever written to the script: it sees end of input at once instead of waiting.
    input->read.reset();
    input->write.reset();
    // Only the script (and what it starts) holds the writing end now.
    output->write.reset();
    const int read_fd = output->read.get();
    if (fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK) != 0) return fail_os(errno);
    auto alarm = alarm_after(timeout_);
    if (!alarm) return std::unexpected(alarm.error());
    auto ready = readable_when_any({read_fd, script->exit_fd(), alarm->get()});
    if (!ready) return std::unexpected(ready.error());
    run_.emplace(Run{.script = std::move(*script),
                     .output = std::move(output->read),
                     .alarm = std::move(*alarm),
                     .ready = std::move(*ready),
                     .deadline = deadline,
                     .text = {}});
    return {};
}

Result<std::size_t> ScriptMode::read_pending(std::size_t max_bytes) {
    static const auto log = logging::logger("quorle::modes::script");
    if (!run_) return 0;
    if (!run_->output_done) {
        auto complete = read_output(run_->output.get(), run_->text, run_->script, run_->deadline,
                                    max_bytes, source_, timeout_);
        if (!complete) {
            run_.reset();  // the script is stopped
            return std::unexpected(complete.error());
        }
        if (!*complete) return 0;
        run_->output_done = true;
    }
    auto items = read_document(run_->text);
    if (!items) {
        // A script that failed tells why by its exit status far better than by what it printed,
        // which is often nothing at all. Its output can close a moment before it has exited:
        // wait for that, without blocking, within its time.
        const auto status = run_->script.exit_status();
        if (!status && std::chrono::steady_clock::now() < run_->deadline) {
            // Closed, the output would keep the descriptor readable.
            if (epoll_ctl(run_->ready.get(), EPOLL_CTL_DEL, run_->output.get(), nullptr) != 0 &&
                errno != ENOENT) {
                run_.reset();
                return fail_os(errno);
            }
            return 0;
        }
        const bool printed = !run_->text.empty();
        run_.reset();
        if (status && *status != 0) {
            const std::string ended = fmt::format("Script {} ended with {}",
                                                  quorle::quoted(source_), describe_exit(*status));
            if (!printed) return fail(ended);
            return std::unexpected(items.error().context(ended));
        }
        return std::unexpected(items.error());
    }
    Entries entries;
    for (const Item& item : *items) entries.add(item);
    entries_ = std::move(entries);
    process_ = std::move(run_->script);
    run_.reset();
    log->info("Loaded {} items from script {}", entries_.size(), quorle::quoted(source_));
    return entries_.size();
}

Result<Action> ScriptMode::activate(const Item& item) const {
    return Action{Action::Custom{Json{{"item", item.to_json()}, {"script", source_}}}};
}

Result<void> check_script_source(const std::string& source) {
    if (auto found = locate_program(source); !found) {
        return std::unexpected(start_failure(source, found.error()));
    }
    return {};
}

std::unique_ptr<Mode> create_script_mode(std::string_view source) {
    return std::make_unique<ScriptMode>(std::string(source));
}

}  // namespace quorle::modes
