// The real quorle program on a private X server: keys typed through XTEST, a close request
// from another client, the window read back with our own connection.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <quorle_testing/files.hpp>
#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>
#include <quorle_testing/xvfb.hpp>

#include "error.hpp"
#include "fake_vorn.hpp"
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
    EXPECT_EQ(quorle_testing::read_file(marker()), "granted\n");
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

// The X server dying under an open popup (the keyboard grabbed, the entries listed) ends the
// popup at once with the connection error.
TEST_F(QuorlePopup, TheXServerDyingEndsThePopupWithTheConnectionError) {
    auto server = quorle_testing::Xvfb::start();
    ASSERT_TRUE(server) << server.error();
    auto quorle = Process::spawn(ProcessOptions{
        .argv = {(quorle::testing::build_dir() / "bin/quorle").string(), "-m", "run"},
        .env = {{"DISPLAY", server->display()},
                {"PATH", (dir_ / "bin").string()},
                {"NO_COLOR", "1"},
                {"QUORLE_LOG", "debug"}}});
    ASSERT_TRUE(quorle) << quorle.error();
    ASSERT_TRUE(wait_until(
        [&] { return quorle->out_so_far().find("Keyboard grabbed") != std::string::npos; }, 30s))
        << quorle->out_so_far() << quorle->err_so_far();
    ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
    const auto result = quorle->wait(30s);
    server->stop();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(result.err.starts_with("Error: ")) << result.err;
    EXPECT_NE(result.err.find("X11 connection error"), std::string::npos) << result.err;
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

// ---- Window mode, with a fake vorn in a runtime directory of the test's own ----

class QuorleWindowMode : public QuorlePopup {
  protected:
    std::filesystem::path vorn_socket() const { return runtime_ / "vorn.sock"; }

    // The colour (without alpha) at (x, y) of the popup's first frame: waits until the input box
    // has been drawn, so the whole frame is on screen.
    std::uint32_t first_frame_colour(int x, int y) const {
        std::uint32_t colour = 0;
        const bool drawn = wait_until(
            [&] {
                const xcb_window_t window = popup_window();
                if (window == 0) return false;
                const auto image = x_->image(window, 0, 0, 600, 400);
                if (!image || (image->pixel(input_box.first, input_box.second) & 0xffffff) !=
                                  input_background) {
                    return false;
                }
                colour = image->pixel(x, y) & 0xffffff;
                return true;
            },
            30s, 20ms);
        EXPECT_TRUE(drawn);
        return colour;
    }

    // A point of the input box clear of any text, and one of the first list row clear of any
    // text, where the highlight of the selected row is drawn.
    static constexpr std::pair<int, int> input_box{500, 14};
    static constexpr std::pair<int, int> first_row{570, 69};
    static constexpr std::uint32_t input_background = 0x313244;
    static constexpr std::uint32_t selected_background = 0x45475a;
    static constexpr std::uint32_t background = 0x1e1e2e;

    TempDir runtime_;
    // quorle inherits it.
    quorle_testing::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(QuorleWindowMode, ListsVornsWindowsAndEnterFocusesTheChosenOne) {
    using quorle::testing::FakeReply;
    quorle::testing::FakeVorn vorn(vorn_socket());
    vorn.on(
        "get_windows",
        FakeReply::line(
            R"({"success":true,"data":[)"
            R"({"id":7,"title":"Shell","class":"Term","workspace":1,"focused":true},)"
            R"({"id":42,"title":"Zzq Notes","class":"Main","instance":"editor","workspace":2,"focused":false},)"
            R"({"id":9,"title":"Mail","workspace":3,"focused":false}]})"));
    auto quorle = start({"-m", "window"});
    EXPECT_EQ(first_frame_colour(first_row.first, first_row.second), selected_background);
    EXPECT_NE(quorle.out_so_far().find("quorle::modes::window: Loaded 3 windows\n"),
              std::string::npos)
        << quorle.out_so_far();
    type_then("zzq", "Return");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(vorn.requests(), (std::vector<std::string>{
                                   "{\"command\":\"get_windows\"}\n",
                                   "{\"command\":\"focus_window\",\"args\":{\"id\":42}}\n",
                               }));
    EXPECT_EQ(result.out.find("Launching"), std::string::npos) << result.out;
}

TEST_F(QuorleWindowMode, WithoutVornTheListIsEmptyAndEscapeExits) {
    auto quorle = start({"-m", "window"});
    EXPECT_EQ(first_frame_colour(first_row.first, first_row.second), background);
    xdotool({"key", "Escape"});
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(" WARN quorle::modes::window: vorn is not running, window mode "
                              "unavailable\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Loaded"), std::string::npos) << result.out;
}

TEST_F(QuorleWindowMode, AVornTricklingItsReplyFailsThePopupInFiveSecondsAndFreesTheKeyboard) {
    using quorle::testing::FakeReply;
    quorle::testing::FakeVorn vorn(vorn_socket());
    // A byte a second: each read is answered well within its time-out, the line would take
    // minutes.
    vorn.on("get_windows",
            FakeReply::trickle(
                R"({"success":true,"data":[{"id":1,"title":"Slow","workspace":1,"focused":true}]})",
                1s));
    const auto started = std::chrono::steady_clock::now();
    auto quorle = start({"-m", "window"});
    const auto result = quorle.wait(60s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_EQ(result.err, "Error: " + quorle::Error::os(EAGAIN).message() + "\n");
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 30s);
    EXPECT_EQ(vorn.requests(), std::vector<std::string>{"{\"command\":\"get_windows\"}\n"});
    // The keyboard is free again for anyone else.
    EXPECT_TRUE(wait_until([&] { return x_->grab_keyboard(); }, 30s));
    x_->ungrab_keyboard();
}

}  // namespace
