// Base fixture for tests that watch or drive what a program shows: the shared Xvfb with the
// test's own connection to it, and xdotool for typing as a user types.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "quorle_testing/x11.hpp"
#include "quorle_testing/xvfb.hpp"

namespace quorle_testing {

/// XvfbTest with the test's own connection to the shared server, open before each test. A
/// fixture that derives from it and sets up more returns from its SetUp when this one failed.
class XvfbClientTest : public XvfbTest {
  protected:
    void SetUp() override;

    /// Runs xdotool with `args` on the shared server (through DISPLAY) and fails the calling
    /// test unless it exits with status 0 within `timeout`.
    static void xdotool(const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

    /// The test's own connection: it reads back what the server holds and types through XTEST.
    std::optional<XClient> x_;
};

}  // namespace quorle_testing
