// The error value: its top-level report and the system's error number it carries.
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace base {
namespace {

// Builds errors from a message or a system error number, wraps them in context, and compares what
// the chain then yields as message, causes, report, single line and code. Each context call adds a
// new outermost message, so the last one added comes first in the output. Reports are compared
// whole, which fixes their layout down to the indentation.
TEST(Error, ReportWithoutCauses) {
    EXPECT_EQ(Error("Unknown mode: x").report(), "Error: Unknown mode: x");
}

TEST(Error, ContextKeepsTheChainOutermostFirst) {
    const Error err = Error::os(ENOENT).context("failed to read").context("Failed to load");
    EXPECT_EQ(err.message(), "Failed to load");
    EXPECT_EQ(err.causes(), (std::vector<std::string>{"failed to read",
                                                      "No such file or directory (os error 2)"}));
    EXPECT_EQ(err.report(),
              "Error: Failed to load\n\nCaused by:\n    0: failed to read\n"
              "    1: No such file or directory (os error 2)");
}

TEST(Error, OneLineJoinsTheChainOutermostFirst) {
    EXPECT_EQ(Error("Unknown mode: x").one_line(), "Unknown mode: x");
    EXPECT_EQ(Error::os(ENOENT).context("failed to read").context("Failed to load").one_line(),
              "Failed to load: failed to read: No such file or directory (os error 2)");
}

TEST(Error, SingleCauseIsNotNumbered) {
    const Error err = Error::os(EACCES).context("outer");
    EXPECT_EQ(err.report(), "Error: outer\n\nCaused by:\n    Permission denied (os error 13)");
}

// Numbering is decided after repeats are dropped: top, a, top leaves the single cause a, which is
// printed without an index. For the chain top, a, b, a the outer a stays and the inner one goes,
// giving 0: a and 1: b.
TEST(Error, ReportPrintsEachDistinctMessageOnce) {
    struct Case {
        Error error;
        std::string report;
    };
    const std::vector<Case> cases = {
        {Error("stream error").context("stream error"), "Error: stream error"},
        {Error("x").context("stream error").context("stream error"),
         "Error: stream error\n\nCaused by:\n    x"},
        {Error("a").context("b").context("a").context("top"),
         "Error: top\n\nCaused by:\n    0: a\n    1: b"},
        {Error("top").context("a").context("top"), "Error: top\n\nCaused by:\n    a"},
        // Only repeats go: distinct messages keep their order.
        {Error("c").context("b").context("a").context("top"),
         "Error: top\n\nCaused by:\n    0: a\n    1: b\n    2: c"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.report(), c.report) << c.report;
}

TEST(Error, CopiesShareButDoNotAlterTheChain) {
    const Error inner("inner");
    const Error a = inner.context("a");
    const Error b = a;
    EXPECT_EQ(b.cause()->message(), "inner");
    // Wrapping makes a new error and leaves inner as it was, so it still has no cause.
    EXPECT_EQ(inner.cause(), nullptr);
}

TEST(Error, CarriesTheSystemsErrorNumberThroughItsContext) {
    struct Case {
        std::string name;
        Error error;
        int code;
    };
    // The code is found beneath the contexts wrapped around it. The fourth case has the exact text
    // of an ENOENT error but was built from a message, so its code is 0: the number is never read
    // out of the text.
    const std::vector<Case> cases = {
        {"from the system", Error::os(ENOENT), ENOENT},
        {"beneath a context", Error::os(ECONNREFUSED).context("a").context("b"), ECONNREFUSED},
        {"the nearest one wins", Error::os(EACCES).context("a").context("b"), EACCES},
        {"no system error", Error("No such file or directory (os error 2)"), 0},
        {"a message above none", Error("x").context("y"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.code(), c.code) << c.name;
    EXPECT_EQ(Error::os(EPIPE).message(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace base
