// Process-wide logging.
#include "logging.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace quorle::logging {
namespace {

using spdlog::level::level_enum;

// Compares a lower-cased copy, so "WARN" and "warn" give the same level. Only the six names in the
// table count; for any other word the result is empty, and `LogFilter::parse` then decides whether
// it can stand as a target.
std::optional<level_enum> parse_level(std::string_view text) {
    std::string lower(text);
    // The lambda takes `unsigned char` because `std::tolower` is undefined for negative values,
    // which a plain `char` above 127 can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::map<std::string, level_enum, std::less<>> levels = {
        {"trace", level_enum::trace}, {"debug", level_enum::debug}, {"info", level_enum::info},
        {"warn", level_enum::warn},   {"error", level_enum::err},   {"off", level_enum::off},
    };
    const auto it = levels.find(lower);
    if (it == levels.end()) return std::nullopt;
    return it->second;
}

bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    return std::all_of(target.begin(), target.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == ':' || c == '-';
    });
}

// `target` lies at or below `module`: "quorle::modes" covers "quorle::modes::drun" but not
// "quorle::modesx".
bool covers(std::string_view module, std::string_view target) {
    if (!target.starts_with(module)) return false;
    // For module "quorle::modes", the target "quorle::modes::drun" leaves "::drun" and passes,
    // while "quorle::modesx" leaves "x" and does not.
    return target.size() == module.size() || target.substr(module.size()).starts_with("::");
}

// The names are padded to five characters so that the targets line up in uncoloured and coloured
// output alike. Critical events share the name of errors.
std::string_view level_name(level_enum level) {
    switch (level) {
        case level_enum::trace:
            return "TRACE";
        case level_enum::debug:
            return "DEBUG";
        case level_enum::info:
            return " INFO";
        case level_enum::warn:
            return " WARN";
        case level_enum::err:
            return "ERROR";
        case level_enum::critical:
            return "ERROR";
        case level_enum::off:
        case level_enum::n_levels:
            break;
    }
    return "";
}

std::string_view level_colour(level_enum level) {
    switch (level) {
        case level_enum::trace:
            return "\x1b[35m";
        case level_enum::debug:
            return "\x1b[34m";
        case level_enum::info:
            return "\x1b[32m";
        case level_enum::warn:
            return "\x1b[33m";
        default:
            return "\x1b[31m";
    }
}

// Filters by target and level, then writes one line per event to `out`. Every logger made by
// `logger` shares this one sink.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    LineSink(LogFilter filter, bool colour, std::FILE* out)
        : filter_(std::move(filter)), colour_(colour), out_(out) {}

  protected:
    // `base_sink` calls this with its mutex held, so lines from different threads cannot mix and
    // the members need no lock of their own.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        // The logger's own level is only the most verbose one of the whole filter, so the exact
        // decision for this target has to be made here.
        if (!filter_.enabled(target, msg.level)) return;
        std::string line =
            format_line(msg.time, msg.level, target,
                        std::string_view(msg.payload.data(), msg.payload.size()), colour_);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }
    void flush_() override { std::fflush(out_); }

  private:
    LogFilter filter_;
    bool colour_;
    // Borrowed: the sink never closes it, so the stream must stay open as long as any logger holds
    // the sink.
    std::FILE* out_;
};

}  // namespace

// Takes one comma-separated piece per turn. "warn, quorle::modes=debug" gives a default of warn,
// stored with an empty target, and a directive for quorle::modes. One malformed piece rejects the
// whole text.
std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
    LogFilter filter;
    while (!directives.empty()) {
        const auto comma = directives.find(',');
        std::string_view piece = directives.substr(0, comma);
        // The test for `npos` is needed to end the loop: `npos + 1` wraps to 0, and `substr(0)`
        // would return the same text again.
        directives =
            comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        // Empty pieces are skipped, so a doubled or trailing comma is harmless.
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            // Levels are tried first, so a bare "debug" is the default level and can never name a
            // module.
            if (auto level = parse_level(piece)) {
                filter.directives_.push_back({"", *level});
            } else if (valid_target(piece)) {
                filter.directives_.push_back({std::string(piece), level_enum::trace});
            } else {
                return std::nullopt;
            }
            continue;
        }
        const auto target = piece.substr(0, eq);
        const auto level = parse_level(piece.substr(eq + 1));
        // Spaces are trimmed only at the ends of a piece, so "quorle = info" is rejected: its
        // target would be "quorle " with a space.
        if (!level || !valid_target(target)) return std::nullopt;
        filter.directives_.push_back({std::string(target), *level});
    }
    // Text with no directives, such as "" or " , ", counts as unparsed, which makes `from_env` use
    // the fallback.
    if (filter.directives_.empty()) return std::nullopt;
    return filter;
}

LogFilter LogFilter::from_env(const char* value, std::string_view fallback) {
    if (value != nullptr) {
        if (auto parsed = parse(value)) return *parsed;
    }
    // `value_or` evaluates its argument even when the fallback parses; the dereference holds
    // because "info" is a level name.
    return parse(fallback).value_or(*parse("info"));
}

bool LogFilter::enabled(std::string_view target, level_enum level) const {
    // The longest matching target decides; among equals the last one written.
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        const bool matches = d.target.empty() || covers(d.target, target);
        // The default has an empty target of length 0, so any named match outranks it. The `>=`
        // lets a later equal win: with "quorle=warn,quorle=debug", debug applies.
        if (matches && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
    }
    // Without a matching directive the event is hidden: "quorle::modes=debug" alone silences every
    // target outside that module.
    if (best == nullptr || best->level == level_enum::off) return false;
    return level >= best->level;
}

// More verbose levels have smaller values, so the minimum is wanted, starting from `off`, the
// largest. "warn,quorle::modes=debug" gives debug.
level_enum LogFilter::most_verbose() const {
    level_enum most = level_enum::off;
    for (const auto& d : directives_) most = std::min(most, d.level);
    return most;
}

bool colours_enabled(const char* no_color) {
    return no_color == nullptr || no_color[0] == '\0';
}

std::string format_line(std::chrono::system_clock::time_point time, level_enum level,
                        std::string_view target, std::string_view message, bool colour) {
    const auto micros =
        std::chrono::time_point_cast<std::chrono::microseconds>(time).time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(micros);
    // The microseconds left after the whole seconds: 1,000,042 gives 1 second and 42, printed as
    // ".000042".
    const auto fraction = (micros - seconds).count();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    // `gmtime_r` fills the caller's struct, whereas `gmtime` uses a shared buffer that another
    // thread could overwrite.
    gmtime_r(&t, &utc);
    const std::string stamp = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}Z", utc, fraction);
    if (!colour) return fmt::format("{} {} {}: {}", stamp, level_name(level), target, message);
    return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", stamp,
                       level_colour(level), level_name(level), target, message);
}

// Call this before the first use of `logger`: a logger already made keeps the sink and level it
// was cloned with.
void install(std::FILE* out, std::string_view fallback) {
    const auto filter = LogFilter::from_env(std::getenv("QUORLE_LOG"), fallback);
    const bool colour = colours_enabled(std::getenv("NO_COLOR"));
    auto sink = std::make_shared<LineSink>(filter, colour, out);
    auto root = std::make_shared<spdlog::logger>("quorle", sink);
    // Lets spdlog drop events that no directive could show before their message is formatted; the
    // sink then applies the directives per target.
    root->set_level(filter.most_verbose());
    root->flush_on(level_enum::trace);
    spdlog::set_default_logger(root);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    // Never destroyed: the daemon's detached connection threads may still be logging while the
    // process exits and runs its static destructors, so a logger must outlive them all.
    static auto* const mutex = new std::mutex;
    static auto* const loggers =
        new std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>>;
    // Held across both the lookup and the insertion, so two threads asking for a new target at
    // once get the same logger.
    const std::lock_guard lock(*mutex);
    const auto it = loggers->find(target);
    if (it != loggers->end()) return it->second;
    // The clone copies the default logger's level and flush setting and shares its sinks; only the
    // name differs, and the sink filters by that name.
    auto made = spdlog::default_logger()->clone(std::string(target));
    loggers->emplace(std::string(target), made);
    return made;
}

}  // namespace quorle::logging
