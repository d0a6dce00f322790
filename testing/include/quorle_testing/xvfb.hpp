// A private Xvfb server for tests: started on a display number it picks itself (reported
// through -displayfd), local connections only, stopped with SIGTERM when released.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorle_testing {

struct XvfbOptions {
    /// The root screen, WIDTHxHEIGHTxDEPTH. A 24-bit screen also offers the usual 32-bit
    /// TrueColor visual.
    std::string screen = "1920x1080x24";
    /// Further server arguments, e.g. {"-extension", "RANDR"} to run without RandR.
    std::vector<std::string> extra_args;
    /// How long start-up may take before it counts as failed.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

/// One running Xvfb process. Move-only; the destructor stops the server and reaps it. The
/// server also dies with the test process if that is killed.
class Xvfb {
  public:
    /// Starts the server and waits until it accepts connections. The error text carries the
    /// server's own diagnostics.
    static std::expected<Xvfb, std::string> start(const XvfbOptions& options = {});

    Xvfb(Xvfb&& other) noexcept;
    Xvfb& operator=(Xvfb&& other) noexcept;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    /// The display name to connect to, e.g. ":3".
    [[nodiscard]] const std::string& display() const { return display_; }
    /// The display number the server chose.
    [[nodiscard]] int number() const { return number_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    /// Sends SIGTERM and waits for the server to exit. Idempotent.
    void stop() noexcept;

  private:
    Xvfb(pid_t pid, int number)
        : pid_(pid), number_(number), display_(":" + std::to_string(number)) {}

    pid_t pid_ = -1;
    int number_ = -1;
    std::string display_;
};

/// The server shared by every test of this process: started on first use with the default
/// options, exported as DISPLAY, stopped at exit. Fails the calling test when it cannot start.
const Xvfb* shared_xvfb();

/// Base fixture for tests that need a display: makes sure the shared server runs and DISPLAY
/// names it before each test.
class XvfbTest : public ::testing::Test {
  protected:
    void SetUp() override;
    /// The shared server's display name.
    [[nodiscard]] const std::string& display() const { return xvfb_->display(); }

  private:
    const Xvfb* xvfb_ = nullptr;
};

}  // namespace quorle_testing
