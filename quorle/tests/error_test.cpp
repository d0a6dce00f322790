// The launcher's error value and its top-level report.
#include "error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorle {
namespace {

TEST(Error, ReportWithoutCauses) {
    EXPECT_EQ(Error("Unknown mode: x").report(), "Error: Unknown mode: x");
}

// Each context() call puts its text on top and moves the former message down into the causes, so
// the os error, made first, comes last. The report numbers the causes from 0 in that same order.
TEST(Error, ContextKeepsTheChainOutermostFirst) {
    const Error err = Error::os(ENOENT).context("failed to read").context("Failed to load");
    EXPECT_EQ(err.message(), "Failed to load");
    EXPECT_EQ(err.causes(), (std::vector<std::string>{"failed to read",
                                                      "No such file or directory (os error 2)"}));
    EXPECT_EQ(err.report(),
              "Error: Failed to load\n\nCaused by:\n    0: failed to read\n"
              "    1: No such file or directory (os error 2)");
}

TEST(Error, SingleCauseIsNotNumbered) {
    const Error err = Error::os(EACCES).context("outer");
    EXPECT_EQ(err.report(), "Error: outer\n\nCaused by:\n    Permission denied (os error 13)");
}

// Wrapping works on a const error and yields a new one: inner still has a null cause after a was
// built from it, and b, copied from a, reaches the same cause.
TEST(Error, CopiesShareButDoNotAlterTheChain) {
    const Error inner("inner");
    const Error a = inner.context("a");
    const Error b = a;
    EXPECT_EQ(b.cause()->message(), "inner");
    EXPECT_EQ(inner.cause(), nullptr);
}

}  // namespace
}  // namespace quorle
