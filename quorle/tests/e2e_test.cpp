// The real quorle program on a private X server: keys typed through XTEST, a close request
// from another client, the window read back with our own connection.
#include <gtest/gtest.h>

#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>
#include <quorle_testing/xvfb.hpp>

#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using quorle::testing::TempDir;
using quorle::testing::write_file;
using quorle_testing::Process;
using quorle_testing::ProcessOptions;
using quorle_testing::wait_until;

class QuorlePopup : public quorle_testing::XvfbTest {
  protected:
    void SetUp() override {
        XvfbTest::SetUp();
        auto client = quorle_testing::XClient::open(display());
        ASSERT_TRUE(client) << client.error();
        x_.emplace(std::move(*client));
        // A PATH of our own: the shell the launcher starts, and one program that leaves a mark.
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_symlink("/bin/sh", dir_ / "bin/sh");
        write_file(dir_ / "bin/qmarker", "#!/bin/sh\necho ran > \"$QUORLE_TEST_MARKER\"\n", 0755);
        std::filesystem::create_symlink(quorle::testing::build_dir() / "tests/quorle-grab-probe",
                                        dir_ / "bin/qgrabprobe");
    }

    // Starts quorle with `args` and waits until the window holds the keyboard, so typed keys
    // reach it (a script mode is still loading then; keys wait in the X queue meanwhile).
    Process start(std::vector<std::string> args, const std::string& ready = "Keyboard grabbed") {
        args.insert(args.begin(), (quorle::testing::build_dir() / "bin/quorle").string());
        auto process =
            Process::spawn(ProcessOptions{.argv = args,
                                          .env = {{"DISPLAY", display()},
                                                  {"PATH", (dir_ / "bin").string()},
                                                  {"NO_COLOR", "1"},
                                                  {"QUORLE_LOG", "debug"},
                                                  {"QUORLE_TEST_MARKER", marker().string()},
                                                  {"XDG_DATA_HOME", (dir_ / "share").string()}}});
        EXPECT_TRUE(process) << process.error();
        EXPECT_TRUE(
            wait_until([&] { return process->out_so_far().find(ready) != std::string::npos; }, 30s))
            << process->out_so_far() << process->err_so_far();
        return std::move(*process);
    }

    xcb_window_t popup_window() const {
        const auto found = x_->windows_named("quorle");
        return found.empty() ? 0 : found.front();
    }

    static void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = quorle_testing::run_process(ProcessOptions{.argv = argv}, 30s);
        ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
    }

    // Types `text` into the popup, then presses `key` (an X key name such as Return).
    static void type_then(const std::string& text, const std::string& key) {
        xdotool({"type", "--delay", "1", text});
        xdotool({"key", key});
    }

    std::filesystem::path marker() const { return dir_ / "marker"; }

    // The popup closed with status 0 after launching `command`, which left its mark.
    void expect_launched(Process& quorle, const std::string& command) {
        const auto result = quorle.wait(30s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find("Launching: " + command + "\n"), std::string::npos) << result.out;
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker()); }, 30s));
    }

    TempDir dir_;
    std::optional<quorle_testing::XClient> x_;
};

TEST_F(QuorlePopup, TypingAndEnterRunsTheChosenProgram) {
    auto quorle = start({"-m", "run"});
    type_then("qmark", "Return");
    expect_launched(quorle, "qmarker");
}

TEST_F(QuorlePopup, TheLaunchedProgramCanGrabTheKeyboardAtOnce) {
    auto quorle = start({"-m", "run"});
    type_then("qgrabprobe", "Return");
    expect_launched(quorle, "qgrabprobe");
    EXPECT_EQ(quorle::testing::read_file(marker()), "granted\n");
}

TEST_F(QuorlePopup, EscapeExitsZeroAndRunsNothing) {
    auto quorle = start({"-m", "run"});
    type_then("qmark", "Escape");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find("Launching"), std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(QuorlePopup, CloseRequestExitsZero) {
    auto quorle = start({"-m", "run"});
    const xcb_window_t window = popup_window();
    ASSERT_NE(window, 0u);
    x_->send_protocol_message(window, "WM_DELETE_WINDOW");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find("Launching"), std::string::npos);
}

TEST_F(QuorlePopup, UnknownModeFailsAfterTheWindowOpened) {
    auto quorle = start({"-m", "bogus"}, "Created window");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Error: Unknown mode: bogus\n");
}

TEST_F(QuorlePopup, SecondLauncherCannotGrabTheKeyboard) {
    auto first = start({"-m", "run"});
    auto second = start({"-m", "run"}, "Starting quorle");
    const auto failed = second.wait(30s);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.err.find("failed to grab keyboard"), std::string::npos) << failed.err;
    // The first one still has the keyboard and goes on working.
    xdotool({"key", "Escape"});
    EXPECT_EQ(first.wait(30s).exit_code, 0);
}

TEST_F(QuorlePopup, WindowSitsAtAThirdOfTheMonitor) {
    auto quorle = start({"-m", "run"});
    const xcb_window_t window = popup_window();
    ASSERT_NE(window, 0u);
    const auto geometry = x_->geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 660);
    EXPECT_EQ(geometry->y, 226);
    EXPECT_EQ(geometry->width, 600u);
    EXPECT_EQ(geometry->height, 400u);
    EXPECT_EQ(x_->override_redirect(window), true);
    EXPECT_TRUE(x_->viewable(window));
    const auto wm_class = x_->property(window, XCB_ATOM_WM_CLASS);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->text(), std::string("quorle\0quorle\0", 14));
    xdotool({"key", "Escape"});
    EXPECT_EQ(quorle.wait(30s).exit_code, 0);
}

TEST_F(QuorlePopup, DesktopEntryLaunchesItsCleanedExec) {
    write_file(dir_ / "share/applications/zzqmarker.desktop",
               "[Desktop Entry]\nType=Application\nName=Zzq Marker App\nExec=qmarker %U\n");
    auto quorle = start({});
    type_then("zzqmarker", "Return");
    expect_launched(quorle, "qmarker");
}

TEST_F(QuorlePopup, ScriptEntryLogsItsCustomAction) {
    const auto script = dir_ / "entries.sh";
    write_file(script,
               "#!/bin/sh\necho '{\"items\": [{\"id\": \"a\", \"name\": \"zzq alpha\", "
               "\"data\": {\"k\": 1}}, {\"id\": \"b\", \"name\": \"other\"}]}'\n",
               0755);
    auto quorle = start({"-m", "script", "-s", script.string()});
    type_then("zzq", "Return");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto at = result.out.find("Custom action: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string line = result.out.substr(at, result.out.find('\n', at) - at);
    EXPECT_NE(line.find("zzq alpha"), std::string::npos) << line;
    EXPECT_NE(line.find(script.string()), std::string::npos) << line;
    EXPECT_EQ(line.find("other"), std::string::npos) << line;
}

}  // namespace
