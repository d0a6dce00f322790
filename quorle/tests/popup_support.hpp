// The launcher's popup as tests drive it from outside: the environment it runs in, the wait until
// it is ready for keys, and its window's pixels read back once drawn.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>

#include "support.hpp"

namespace quorle::testing {

/// The environment of a launcher run from scratch directory `dir`: the display, `dir`/bin as its
/// PATH, its configuration and history under `dir` (config, state), its log uncoloured at
/// `log_filter`, and `dir`/marker where the test's programs leave their mark
/// (QUORLE_TEST_MARKER).
inline std::map<std::string, std::string> popup_environment(
    const std::string& display, const std::filesystem::path& dir,
    const std::string& log_filter = "debug") {
    return {{"DISPLAY", display},
            {"PATH", (dir / "bin").string()},
            {"NO_COLOR", "1"},
            {"QUORLE_LOG", log_filter},
            {"QUORLE_TEST_MARKER", (dir / "marker").string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_STATE_HOME", (dir / "state").string()}};
}

/// Starts `options` (the launcher, or a shell that runs it) and waits until its log, on standard
/// output or error, holds `ready`: "Keyboard grabbed", and keys typed from then on reach the
/// popup. A child that cannot start or never logs it fails the calling test, with what it wrote.
inline quorle_testing::Process start_popup(
    const quorle_testing::ProcessOptions& options, std::string_view ready,
    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto spawned = quorle_testing::Process::spawn(options);
    if (!spawned) ADD_FAILURE() << spawned.error();
    // Without a child there is nothing to go on with: value() throws, which ends the test.
    quorle_testing::Process process = std::move(spawned).value();
    EXPECT_TRUE(process.wait_for_output(ready, timeout))
        << process.out_so_far() << process.err_so_far();
    return process;
}

/// The popup's window as the server holds it, whole, once `ready` holds for its pixels; an
/// empty image, and a failure of the calling test, when it never does.
inline quorle_testing::Image popup_frame_when(
    const quorle_testing::XClient& x,
    const std::function<bool(const quorle_testing::Image&)>& ready) {
    using namespace std::chrono_literals;
    std::optional<quorle_testing::Image> frame;
    const bool shown = quorle_testing::wait_until(
        [&] {
            const auto windows = x.windows_named("quorle");
            if (windows.empty()) return false;
            const auto geometry = x.geometry(windows.front());
            if (!geometry) return false;
            auto image = x.image(windows.front(), 0, 0, static_cast<std::uint16_t>(geometry->width),
                                 static_cast<std::uint16_t>(geometry->height));
            if (!image || !ready(*image)) return false;
            frame = std::move(*image);
            return true;
        },
        30s, 20ms);
    EXPECT_TRUE(shown);
    return frame.value_or(quorle_testing::Image{});
}

}  // namespace quorle::testing
