// The log filter directives, the colour rule and the line format.
#include "logging.hpp"

#include <gtest/gtest.h>

namespace quorle::logging {
namespace {

using spdlog::level::level_enum;

// One row of a table: the raw variable value that builds a filter, then the target and level that
// filter is asked about. `shown` is the answer expected from `enabled`.
struct FilterCase {
    const char* env;  // nullptr: unset
    const char* target;
    level_enum level;
    bool shown;
};

// Parsing and matching are checked together, since each row goes from the raw string to a yes or
// no. A matching prefix has to end at a `::` boundary: `quorle::modes=debug` covers
// `quorle::modes::drun` but not `quorle::modesx`. Once a value parses, a target that none of its
// directives covers is hidden even at info, which an unset variable would show.
TEST(LogFilter, DirectivesFromTheEnvironment) {
    const std::vector<FilterCase> cases = {
        // Unset or invalid: info everywhere.
        {nullptr, "quorle", level_enum::info, true},
        {nullptr, "quorle::modes::run", level_enum::debug, false},
        {nullptr, "vorntk_x11::window", level_enum::warn, true},
        {"", "quorle", level_enum::info, true},
        {"", "quorle", level_enum::debug, false},
        {"not a level!", "quorle", level_enum::info, true},
        {"not a level!", "quorle", level_enum::debug, false},
        {"quorle=verbose", "quorle", level_enum::debug, false},
        {"=debug", "quorle", level_enum::debug, false},
        {"a b=debug", "quorle", level_enum::info, true},
        // A bare level.
        {"debug", "quorle::modes::drun", level_enum::debug, true},
        {"DEBUG", "quorle", level_enum::debug, true},
        {"warn", "quorle", level_enum::info, false},
        {"warn", "quorle", level_enum::err, true},
        {"off", "quorle", level_enum::err, false},
        {"trace", "quorle", level_enum::trace, true},
        // A module covers itself and everything below it, not its siblings.
        {"quorle::modes=debug", "quorle::modes", level_enum::debug, true},
        {"quorle::modes=debug", "quorle::modes::drun", level_enum::debug, true},
        {"quorle::modes=debug", "quorle::modesx", level_enum::debug, false},
        {"quorle::modes=debug", "quorle", level_enum::info, false},
        {"info,quorle::modes=debug", "quorle", level_enum::info, true},
        {"info,quorle::modes=debug", "quorle::modes::run", level_enum::debug, true},
        {"info,quorle::modes=debug", "quorle::ipc::server", level_enum::debug, false},
        // The most specific directive wins, in either order.
        {"quorle=warn,quorle::modes::run=trace", "quorle::modes::run", level_enum::trace, true},
        {"quorle::modes::run=trace,quorle=warn", "quorle::modes::drun", level_enum::info, false},
        {"debug,quorle::modes=off", "quorle::modes::run", level_enum::err, false},
        {"debug,quorle::modes=off", "vorntk_x11::monitor", level_enum::debug, true},
        // A module without a level shows everything of it.
        {"vorntk_x11", "vorntk_x11::window", level_enum::trace, true},
        {"vorntk_x11", "quorle", level_enum::err, false},
        {" info , quorle=debug ", "quorle", level_enum::debug, true},
    };
    for (const auto& c : cases) {
        const auto filter = LogFilter::from_env(c.env);
        // The null check matters because streaming a null `const char*` is undefined. The row is
        // spelled out since the loop gives a failure no other hint of which case it was.
        EXPECT_EQ(filter.enabled(c.target, c.level), c.shown)
            << (c.env ? c.env : "(unset)") << " / " << c.target << " / " << c.level;
    }
}

// Here the second argument replaces the info default. With `warn` as the fallback, an unset value
// hides info and shows warn, while an explicit `info` still shows info. The fallback is not merged
// into a value that parses: `quorle::modes=info` leaves `quorle` hidden even at warn.
TEST(LogFilter, AFallbackStandsInForAnUnsetOrInvalidValueOnly) {
    const std::vector<FilterCase> cases = {
        {nullptr, "quorle", level_enum::info, false},
        {nullptr, "quorle", level_enum::warn, true},
        {"", "quorle::modes::dmenu", level_enum::info, false},
        {"not a level!", "quorle", level_enum::info, false},
        {"not a level!", "quorle", level_enum::err, true},
        // A value that parses holds, however verbose.
        {"info", "quorle", level_enum::info, true},
        {"debug", "quorle::modes::dmenu", level_enum::debug, true},
        {"quorle::modes=info", "quorle", level_enum::warn, false},
    };
    for (const auto& c : cases) {
        const auto filter = LogFilter::from_env(c.env, "warn");
        EXPECT_EQ(filter.enabled(c.target, c.level), c.shown)
            << (c.env ? c.env : "(unset)") << " / " << c.target << " / " << c.level;
    }
}

// The result spans the whole filter: `trace` wins in the second check although it applies to one
// module and the bare level is warn.
TEST(LogFilter, MostVerboseLevel) {
    EXPECT_EQ(LogFilter::from_env(nullptr).most_verbose(), level_enum::info);
    EXPECT_EQ(LogFilter::from_env("warn,quorle::modes=trace").most_verbose(), level_enum::trace);
}

// The value's meaning is not read, only whether it is empty, so `no` turns colours off just as `1`
// does.
TEST(Colours, OnUnlessNoColorIsNonEmpty) {
    EXPECT_TRUE(colours_enabled(nullptr));
    EXPECT_TRUE(colours_enabled(""));
    EXPECT_FALSE(colours_enabled("1"));
    EXPECT_FALSE(colours_enabled("no"));
}

TEST(FormatLine, PlainAndColoured) {
    using namespace std::chrono;
    // 1765764539 seconds after the epoch is 02:08:59 UTC on 15 December 2025. The 42 microseconds
    // show that the fraction is zero-padded to six digits, `.000042`.
    const auto time = system_clock::time_point(seconds(1765764539) + microseconds(42));
    EXPECT_EQ(
        format_line(time, level_enum::info, "quorle::modes::run", "Loaded 3 executables", false),
        "2025-12-15T02:08:59.000042Z  INFO quorle::modes::run: Loaded 3 executables");
    // `ERROR` fills the five-column level field, which is why `INFO` above has an extra space
    // before it.
    EXPECT_EQ(format_line(time, level_enum::err, "quorle", "x", false),
              "2025-12-15T02:08:59.000042Z ERROR quorle: x");
    const std::string coloured = format_line(time, level_enum::warn, "quorle", "careful", true);
    // The padding space sits inside the colour codes, so the level is padded before it is wrapped.
    // Searching for this part alone leaves the styling of the time and target open.
    EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << coloured;
    // The message comes last and uncoloured, with no reset code or newline after it.
    EXPECT_TRUE(coloured.ends_with("careful"));
}

}  // namespace
}  // namespace quorle::logging
