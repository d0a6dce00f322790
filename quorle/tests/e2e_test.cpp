// The real quorle program on a private X server: keys typed through XTEST, a close request
// from another client, the window read back with our own connection.
#include <signal.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include <quorle_testing/files.hpp>
#include <quorle_testing/process.hpp>
#include <quorle_testing/wait.hpp>
#include <quorle_testing/x11.hpp>
#include <quorle_testing/xvfb.hpp>
#include <quorle_testing/xvfb_client.hpp>

#include "base/x_reply.hpp"
#include "error.hpp"
#include "fake_vorn.hpp"
#include "fs.hpp"
#include "popup_support.hpp"
#include "signals.hpp"
#include "support.hpp"
#include "text.hpp"

namespace {

using namespace std::chrono_literals;
using quorle_testing::proc_status;
using quorle_testing::Process;
using quorle_testing::ProcessOptions;
using quorle_testing::TempDir;
using quorle_testing::wait_until;
using quorle_testing::write_file;

class QuorlePopup : public quorle_testing::XvfbClientTest {
  protected:
    void SetUp() override {
        XvfbClientTest::SetUp();
        if (HasFatalFailure()) return;
        // A PATH of our own: the shell the launcher starts, and one program that leaves a mark.
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_symlink("/bin/sh", dir_ / "bin/sh");
        write_file(dir_ / "bin/qmarker", "#!/bin/sh\necho ran > \"$QUORLE_TEST_MARKER\"\n", 0755);
        std::filesystem::create_symlink(quorle::testing::build_dir() / "tests/quorle-grab-probe",
                                        dir_ / "bin/qgrabprobe");
    }

    // Starts quorle with `args` and waits until the window holds the keyboard, so typed keys
    // reach it (a script may still be running then: keys that need its entries wait for them).
    Process start(std::vector<std::string> args, const std::string& ready = "Keyboard grabbed",
                  const std::string& log_filter = "debug") {
        args.insert(args.begin(), quorle::testing::quorle_program());
        auto env = quorle::testing::popup_environment(display(), dir_.path(), log_filter);
        env["XDG_DATA_HOME"] = (dir_ / "share").string();
        return quorle::testing::start_popup(ProcessOptions{.argv = args, .env = std::move(env)},
                                            ready);
    }

    xcb_window_t popup_window() const {
        const auto found = x_->windows_named("quorle");
        return found.empty() ? 0 : found.front();
    }

    // The popup's window once the server has made it. The popup asks for the keyboard before it
    // makes its window, so its "Keyboard grabbed" (the grab's answer) can come while the server
    // has yet to get to the window: 0 when it never comes.
    xcb_window_t made_popup_window() const {
        xcb_window_t window = 0;
        wait_until([&] { return (window = popup_window()) != 0; }, 30s);
        return window;
    }

    // Types `text` into the popup, then presses `key` (an X key name such as Return).
    static void type_then(const std::string& text, const std::string& key) {
        xdotool({"type", "--delay", "1", text});
        xdotool({"key", key});
    }

    // The popup's image once its first frame is on screen: the pixel at `blank`, a point of the
    // input box where nothing is drawn, has the input box's colour by then.
    quorle_testing::Image first_frame(std::pair<int, int> blank) const {
        return quorle::testing::popup_frame_when(*x_, [&](const quorle_testing::Image& image) {
            return (image.pixel(blank.first, blank.second) & 0xffffff) == 0x313244;
        });
    }

    // How many pixels of the rectangle differ from `colour` by more than antialiasing noise.
    static int pixels_unlike(const quorle_testing::Image& image, std::uint32_t colour, int x0,
                             int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t p =
                    image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                for (int shift = 0; shift < 24; shift += 8) {
                    const int a = static_cast<int>((p >> shift) & 0xff);
                    const int b = static_cast<int>((colour >> shift) & 0xff);
                    if (std::abs(a - b) > 24) {
                        ++count;
                        break;
                    }
                }
            }
        }
        return count;
    }

    // Where the test's programs leave their mark (popup_environment's QUORLE_TEST_MARKER).
    std::filesystem::path marker() const { return dir_ / "marker"; }
    // Empty unless a test writes quorle/config.ini into it.
    std::filesystem::path config_home() const { return dir_ / "config"; }
    // Where the history goes when a test's configuration switches it on.
    std::filesystem::path state_home() const { return dir_ / "state"; }

    // The popup closed with status 0 after launching `command`, which left its mark.
    void expect_launched(Process& quorle, const std::string& command) {
        const auto result = quorle.wait(30s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find("Launching: " + quorle::quoted(command) + "\n"),
                  std::string::npos)
            << result.out;
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker()); }, 30s));
    }

    TempDir dir_;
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
    const xcb_window_t window = made_popup_window();
    ASSERT_NE(window, 0u) << quorle.out_so_far() << quorle.err_so_far();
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

// A hotkey daemon holds the keyboard until its hotkey is released, while the user may already be
// typing. The popup asks for the keyboard again and again (more often than ten times), and gets
// it once it is free: the keys typed right after the release choose the entry.
TEST_F(QuorlePopup, AKeyboardHeldForAMomentIsGrabbedOnceFreeAndTheKeysTypedThenCount) {
    ASSERT_TRUE(x_->grab_keyboard());
    auto quorle =
        start({"-m", "run"}, "Keyboard grab attempt 12 failed", "debug,vorntk_x11::window=trace");
    ASSERT_NE(made_popup_window(), 0u);
    x_->ungrab_keyboard();
    constexpr std::uint8_t q = 24;
    constexpr std::uint8_t m = 58;
    constexpr std::uint8_t enter = 36;
    for (const std::uint8_t key : {q, m, enter}) x_->tap(key);
    // qgrabprobe comes first in the list: only the typed letters choose qmarker.
    expect_launched(quorle, "qmarker");
}

TEST_F(QuorlePopup, WindowSitsAtAThirdOfTheMonitor) {
    auto quorle = start({"-m", "run"});
    const xcb_window_t window = made_popup_window();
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

// The X server dying under an open popup (the keyboard grabbed, the entries drawn) ends the
// popup at once with the connection error, its cause said once.
TEST_F(QuorlePopup, TheXServerDyingEndsThePopupWithTheConnectionError) {
    auto server = quorle_testing::Xvfb::start();
    ASSERT_TRUE(server) << server.error();
    auto quorle =
        Process::spawn(ProcessOptions{.argv = {quorle::testing::quorle_program(), "-m", "run"},
                                      .env = {{"DISPLAY", server->display()},
                                              {"PATH", (dir_ / "bin").string()},
                                              {"NO_COLOR", "1"},
                                              {"QUORLE_LOG", "debug"}}});
    ASSERT_TRUE(quorle) << quorle.error();
    ASSERT_TRUE(quorle->wait_for_output("First frame drawn", 30s))
        << quorle->out_so_far() << quorle->err_so_far();
    ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
    const auto result = quorle->wait(30s);
    server->stop();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_EQ(result.err, "Error: X11 connection error: socket, pipe or other stream error\n");
}

// The mouse through XTEST: the wheel moves the highlight, a click on a row launches that row,
// pointer motion and a click beside the rows do nothing. Each step is seen on screen before
// the next, and a step that must change nothing is followed by one that changes something.
TEST_F(QuorlePopup, WheelMovesTheHighlightAndAClickLaunchesTheRow) {
    // Listed first (run mode sorts by name): rows 0 to 2.
    for (const std::string name : {"a1-mark", "a2-mark", "a3-mark"}) {
        write_file(dir_ / "bin" / name, "#!/bin/sh\necho " + name + " > \"$QUORLE_TEST_MARKER\"\n",
                   0755);
    }
    auto quorle = start({"-m", "run"}, "First frame drawn");
    const xcb_window_t window = made_popup_window();
    ASSERT_NE(window, 0u);
    const auto geometry = x_->geometry(window);
    ASSERT_TRUE(geometry);
    // Row k spans y = 54 + 30k to 84 + 30k of the window; the selected one is filled.
    const auto row_y = [](int k) { return 54 + 30 * k + 15; };
    const auto highlighted = [&](int k) {
        const auto image = x_->image(window, 560, static_cast<std::int16_t>(row_y(k)), 1, 1);
        return image && (image->pixel(0, 0) & 0xffffff) == 0x45475au;
    };
    const auto point = [&](int x, int y) {
        x_->move_pointer(static_cast<std::int16_t>(geometry->x + x),
                         static_cast<std::int16_t>(geometry->y + y));
    };
    const auto press = [&](std::uint8_t button) {
        x_->button(button, true);
        x_->button(button, false);
    };
    constexpr std::uint8_t left = 1;
    constexpr std::uint8_t wheel_down = 5;
    ASSERT_TRUE(wait_until([&] { return highlighted(0); }, 30s));

    point(300, row_y(1));
    press(wheel_down);
    press(wheel_down);
    ASSERT_TRUE(wait_until([&] { return highlighted(2); }, 30s));
    EXPECT_FALSE(highlighted(0));
    EXPECT_FALSE(highlighted(1));

    // Motion over the rows, a click in the input box and one in the padding beside a row.
    point(300, row_y(0));
    point(200, row_y(4));
    point(300, 27);
    press(left);
    point(5, row_y(1));
    press(left);
    press(wheel_down);
    ASSERT_TRUE(wait_until([&] { return highlighted(3); }, 30s));
    EXPECT_FALSE(highlighted(2));
    EXPECT_FALSE(std::filesystem::exists(marker()));

    point(300, row_y(1));
    press(left);
    expect_launched(quorle, "a2-mark");
    EXPECT_EQ(quorle_testing::read_file(marker()), "a2-mark\n");
}

TEST_F(QuorlePopup, DesktopEntryLaunchesItsCleanedExec) {
    write_file(dir_ / "share/applications/zzqmarker.desktop",
               "[Desktop Entry]\nType=Application\nName=Zzq Marker App\nExec=qmarker %U\n");
    auto quorle = start({});
    type_then("zzqmarker", "Return");
    expect_launched(quorle, "qmarker");
}

// With keywords and actions switched on, an application is found by a word of its keywords
// alone, and its desktop action is an entry of its own that runs the action's Exec.
TEST_F(QuorlePopup, KeywordsFindAnApplicationAndItsActionIsAnEntryOfItsOwn) {
    write_file(config_home() / "quorle/config.ini", "[drun]\nkeywords = true\nactions = true\n");
    write_file(dir_ / "share/applications/zzqapp.desktop",
               "[Desktop Entry]\nType=Application\nName=Zzq App\nExec=qmarker app\n"
               "Keywords=qqmarking;\nActions=mark;\n"
               "[Desktop Action mark]\nName=Leave A Mark\nExec=qmarker action %U\n");
    auto by_keyword = start({});
    type_then("qqmarking", "Return");
    expect_launched(by_keyword, "qmarker app");
    std::filesystem::remove(marker());
    auto action = start({});
    type_then("zzq leave", "Return");
    expect_launched(action, "qmarker action");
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

// A script that never finishes: the popup is drawn at once (the prompt on an empty list), and
// Escape ends it with Escape's status, the script's process group with it (the script and the
// program it started in the background).
TEST_F(QuorlePopup, EscapeWhileAScriptRunsEndsThePopupAndTheScriptsGroup) {
    const auto pids = dir_ / "pids";
    const auto script = dir_ / "endless.sh";
    write_file(script,
               "#!/bin/sh\n/bin/sleep 600 &\necho \"$$ $!\" > '" + pids.string() +
                   "'\nexec /bin/sleep 600\n",
               0755);
    auto quorle = start({"-m", "script", "-s", script.string()});
    constexpr std::uint32_t input_background = 0x313244;
    const auto frame = first_frame({500, 14});
    // The prompt "Search:" has ink in the input box.
    EXPECT_GT(pixels_unlike(frame, input_background, 20, 12, 100, 42), 20);
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = quorle_testing::read_file(pids);
            return !text.empty() && text.back() == '\n';
        },
        30s));
    pid_t leader = -1;
    pid_t member = -1;
    std::istringstream(quorle_testing::read_file(pids)) >> leader >> member;
    EXPECT_TRUE(quorle_testing::process_runs(member));
    EXPECT_TRUE(quorle.running());

    xdotool({"key", "Escape"});
    const auto result = quorle.wait(30s);
    EXPECT_FALSE(result.timed_out);
    // Not the failure the script's time bound ends it with.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(wait_until(
        [&] {
            return !quorle_testing::process_runs(leader) && !quorle_testing::process_runs(member);
        },
        30s));
    if (quorle_testing::process_runs(member)) ::kill(member, SIGKILL);
}

// A script that takes its time: what the user types meanwhile is on screen at once and filters
// the entries when they come, and Enter chooses among them.
TEST_F(QuorlePopup, KeysTypedWhileAScriptRunsApplyToItsEntries) {
    const auto go = dir_ / "go";
    const auto script = dir_ / "slow.sh";
    write_file(script,
               "#!/bin/sh\nwhile [ ! -e '" + go.string() +
                   "' ]; do /bin/sleep 0.01; done\n"
                   "echo '{\"items\": [{\"id\": \"o\", \"name\": \"other\"}, "
                   "{\"id\": \"a\", \"name\": \"zzq alpha\"}]}'\n",
               0755);
    auto quorle = start({"-m", "script", "-s", script.string()});
    const auto empty = first_frame({500, 14});
    xdotool({"type", "--delay", "1", "zzq"});
    // The query is drawn while the script still waits.
    EXPECT_TRUE(wait_until([&] { return first_frame({500, 14}).data != empty.data; }, 30s, 20ms));
    xdotool({"key", "Return"});
    write_file(go, "");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto at = result.out.find("Custom action: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string line = result.out.substr(at, result.out.find('\n', at) - at);
    EXPECT_NE(line.find("zzq alpha"), std::string::npos) << line;
}

// ---- The configuration file ----

class QuorleConfig : public QuorlePopup {
  protected:
    // The first and one-past-last image rows of the rectangle with ink on `colour`.
    static std::pair<int, int> ink_rows(const quorle_testing::Image& image, std::uint32_t colour,
                                        int x0, int y0, int x1, int y1) {
        int top = y1;
        int bottom = y0;
        for (int y = y0; y < y1; ++y) {
            if (pixels_unlike(image, colour, x0, y, x1, y + 1) == 0) continue;
            top = std::min(top, y);
            bottom = y + 1;
        }
        return {top, bottom};
    }

    void write_config(const std::string& text) const {
        write_file(config_home() / "quorle/config.ini", text);
    }

    void close(Process& quorle) {
        xdotool({"key", "Escape"});
        EXPECT_EQ(quorle.wait(30s).exit_code, 0);
    }
};

TEST_F(QuorleConfig, WithoutTheDefaultFileThePopupOpensAsUsual) {
    ASSERT_FALSE(std::filesystem::exists(config_home()));
    auto quorle = start({"-m", "run"});
    const auto frame = first_frame({500, 14});
    EXPECT_EQ(frame.width, 600u);
    EXPECT_EQ(frame.height, 400u);
    close(quorle);
}

// A file with errors opens the popup all the same: what is wrong is skipped (the width keeps
// its default) and named on the count line and in the log, what is right applies.
TEST_F(QuorleConfig, AFileWithErrorsOpensWithTheRestAndANoticeOnTheCountLine) {
    constexpr std::uint32_t red = 0xff0000;
    // Left of the count, on its line: where the notice goes.
    const auto notice_pixels = [&](const quorle_testing::Image& frame) {
        return pixels_unlike(frame, red, 12, 400 - 12 - 16, 400, 400 - 12);
    };

    write_config("[theme]\nbackground = #ff0000\n");
    auto clean = start({"-m", "run"});
    EXPECT_EQ(notice_pixels(first_frame({500, 14})), 0);
    close(clean);

    write_config(
        "[theme]\nbackground = #ff0000\nthis is no key\n[popup]\nwidth = wide\n"
        "[colours]\n");
    auto quorle = start({"-m", "run"});
    const auto frame = first_frame({500, 14});
    EXPECT_EQ(frame.width, 600u);
    EXPECT_EQ(frame.height, 400u);
    EXPECT_EQ(frame.pixel(300, 300) & 0xffffff, red);
    EXPECT_GT(notice_pixels(frame), 20);
    const std::string out = quorle.out_so_far();
    const std::string file = "\"" + (config_home() / "quorle/config.ini").string() + "\"";
    for (const std::string& line :
         {" WARN quorle::config: Configuration file " + file + ", line 3: \"this is no key\"",
          " WARN quorle::config: Configuration file " + file +
              ", line 5: width in [popup]: \"wide\"",
          " WARN quorle::config: Configuration file " + file +
              ", line 6: unknown section \"[colours]\""}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    close(quorle);
}

TEST_F(QuorleConfig, ANamedFileIsReadInsteadOfTheDefaultOne) {
    write_config("[popup]\nwidth = 300\n");
    write_file(dir_ / "mine.ini", "[popup]\nwidth = 700\nheight = 200\n");
    auto quorle = start({"-m", "run", "--config", (dir_ / "mine.ini").string()});
    const auto frame = first_frame({500, 14});
    EXPECT_EQ(frame.width, 700u);
    EXPECT_EQ(frame.height, 200u);
    close(quorle);
}

// History switched on in a file named with -c: an entry chosen by typing, more often than the
// one that comes first in the mode's order, comes first for the empty query of the next popup,
// so Enter alone launches it.
TEST_F(QuorleConfig, HistoryFromTheFilePutsTheMostUsedEntryFirst) {
    for (const std::string name : {"a1-mark", "a2-mark", "a3-mark"}) {
        write_file(dir_ / "bin" / name, "#!/bin/sh\necho " + name + " > \"$QUORLE_TEST_MARKER\"\n",
                   0755);
    }
    const auto config = dir_ / "history.ini";
    write_file(config, "[history]\nenabled = true\n");
    const auto launch = [&](const std::string& typed, const std::string& expected) {
        std::filesystem::remove(marker());
        auto quorle = start({"-m", "run", "-c", config.string()});
        if (typed.empty()) {
            xdotool({"key", "Return"});
        } else {
            type_then(typed, "Return");
        }
        expect_launched(quorle, expected);
        EXPECT_EQ(quorle_testing::read_file(marker()), expected + "\n");
    };

    // Run mode lists by name: a1-mark first.
    launch("", "a1-mark");
    for (int i = 0; i < 3; ++i) launch("a3-mark", "a3-mark");
    const std::string history = quorle_testing::read_file(state_home() / "quorle/history");
    EXPECT_NE(history.find("\nrun\ta3-mark\t3\t"), std::string::npos) << history;
    EXPECT_NE(history.find("\nrun\ta1-mark\t1\t"), std::string::npos) << history;
    launch("", "a3-mark");
}

// Sets the server's resource database for the life of the object.
class ResourceDatabase {
  public:
    ResourceDatabase(const quorle_testing::XClient& x, const std::string& text) : x_(x) {
        xcb_change_property(x_.raw(), XCB_PROP_MODE_REPLACE, x_.root(), XCB_ATOM_RESOURCE_MANAGER,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()),
                            text.data());
        x_.sync();
    }
    ~ResourceDatabase() {
        xcb_delete_property(x_.raw(), x_.root(), XCB_ATOM_RESOURCE_MANAGER);
        x_.sync();
    }
    ResourceDatabase(const ResourceDatabase&) = delete;
    ResourceDatabase& operator=(const ResourceDatabase&) = delete;

  private:
    const quorle_testing::XClient& x_;
};

// With scale = auto and Xft.dpi 192 the popup is twice the size in every dimension, its text
// included: the prompt's ink is twice as tall as at 96 dpi (give or take a pixel of hinting
// at each size).
TEST_F(QuorleConfig, ScaleAutoFollowsXftDpi) {
    constexpr std::uint32_t input_background = 0x313244;
    write_config("[popup]\nscale = auto\n");

    // No Xft.dpi: scale 1. The prompt "Search:" starts at x = P + S = 20 in the input box.
    auto plain = start({"-m", "run"});
    const auto normal = first_frame({500, 14});
    EXPECT_EQ(normal.width, 600u);
    EXPECT_EQ(normal.height, 400u);
    const auto [top1, bottom1] = ink_rows(normal, input_background, 20, 12, 60, 42);
    close(plain);

    const ResourceDatabase database(*x_, "Xft.antialias:\t1\nXft.dpi:\t192\n");
    auto quorle = start({"-m", "run"});
    const auto large = first_frame({1000, 28});
    EXPECT_EQ(large.width, 1200u);
    EXPECT_EQ(large.height, 800u);
    const auto geometry = x_->geometry(popup_window());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, (1920 - 1200) / 2);
    EXPECT_EQ(geometry->y, (1080 - 800) / 3);
    // Everything is twice as far in: the input box starts at 24 (P) and is 60 high (F + 2S).
    EXPECT_EQ(large.pixel(24, 50) & 0xffffff, input_background);
    EXPECT_NE(large.pixel(24, 86) & 0xffffff, input_background);
    const auto [top2, bottom2] = ink_rows(large, input_background, 40, 24, 120, 84);
    const int height1 = bottom1 - top1;
    const int height2 = bottom2 - top2;
    EXPECT_GT(height1, 5);
    EXPECT_NEAR(height2, 2 * height1, 2) << height1 << " then " << height2;
    close(quorle);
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

// ---- List mode: lines on standard input, the choice on standard output ----

class QuorleListMode : public QuorlePopup {
  protected:
    // Starts `quorle -m dmenu` with `input` (or the read end of a pipe) as its standard input,
    // logging at debug level (to standard error), and waits until it holds the keyboard.
    Process start_list(std::optional<std::string> input, std::optional<int> input_fd = {},
                       std::vector<std::string> args = {},
                       std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), {quorle::testing::quorle_program(), "-m", "dmenu"});
        env.insert({{"DISPLAY", display()}, {"NO_COLOR", "1"}, {"QUORLE_LOG", "debug"}});
        return quorle::testing::start_popup(ProcessOptions{.argv = args,
                                                           .env = std::move(env),
                                                           .stdin_data = std::move(input),
                                                           .stdin_fd = input_fd},
                                            "Keyboard grabbed");
    }

    // Starts `quorle -m dmenu` fed by `producer`, a shell command run as a process of its own
    // whose output is the popup's standard input (the shell's status is quorle's), and waits
    // until it holds the keyboard.
    Process start_fed_by(const std::string& producer) {
        return quorle::testing::start_popup(
            ProcessOptions{
                .argv = {"sh", "-c", producer + " | \"$0\" -m dmenu",
                         quorle::testing::quorle_program()},
                .env = {{"DISPLAY", display()}, {"NO_COLOR", "1"}, {"QUORLE_LOG", "debug"}}},
            "Keyboard grabbed");
    }

    // Waits until the first row is (or is not) the highlighted one: whether any entry matches.
    // Looked for right of where any text of the row ends, a few pixels before the row does.
    void wait_first_row_highlighted(bool highlighted) const {
        EXPECT_TRUE(wait_until(
            [&] {
                const xcb_window_t window = popup_window();
                if (window == 0) return false;
                const auto image = x_->image(window, 0, 0, 600, 400);
                return image && ((image->pixel(584, 69) & 0xffffff) == 0x45475a) == highlighted;
            },
            60s, 20ms))
            << "first row highlighted: " << !highlighted;
    }

    // The popup's pixels once its first frame is on screen (the input box drawn).
    std::vector<std::uint8_t> frame() const {
        std::vector<std::uint8_t> pixels;
        EXPECT_TRUE(wait_until(
            [&] {
                const xcb_window_t window = popup_window();
                if (window == 0) return false;
                const auto image = x_->image(window, 0, 0, 600, 400);
                if (!image || (image->pixel(500, 14) & 0xffffff) != 0x313244) return false;
                pixels = image->data;
                return true;
            },
            30s, 20ms));
        return pixels;
    }

    // Waits until the popup shows something other than `before`; the new pixels.
    std::vector<std::uint8_t> frame_after(const std::vector<std::uint8_t>& before) const {
        std::vector<std::uint8_t> now;
        EXPECT_TRUE(wait_until(
            [&] {
                now = frame();
                return now != before;
            },
            30s, 20ms));
        return now;
    }
};

TEST_F(QuorleListMode, EnterPrintsTheHighlightedLineExactlyAndNothingElse) {
    // Not UTF-8: shown with replacement characters, printed as read.
    const std::string chosen = "zzq \xff\xfe bytes\tand a tab";
    auto quorle = start_list("plain\n" + chosen + "\nother zz\n\nlast without newline");
    type_then("zzq", "Return");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, chosen + "\n");
    // The log went to standard error.
    EXPECT_NE(result.err.find("Starting quorle in dmenu mode"), std::string::npos) << result.err;
}

// The keyboard is the popup's from its first moments: keys typed from then on, before its
// window or its first frame is up, all apply after that frame, in the order they were typed.
TEST_F(QuorleListMode, KeysTypedBeforeTheFirstFrameApplyInOrder) {
    auto quorle = Process::spawn(
        ProcessOptions{.argv = {quorle::testing::quorle_program(), "-m", "dmenu"},
                       .env = {{"DISPLAY", display()}, {"NO_COLOR", "1"}, {"QUORLE_LOG", "debug"}},
                       .stdin_data = "abc\nabd\nbad\n"});
    ASSERT_TRUE(quorle) << quorle.error();
    // Typed as soon as the popup holds the keyboard, without waiting for its window.
    ASSERT_TRUE(quorle->wait_for_output("Keyboard grabbed", 30s)) << quorle->err_so_far();
    constexpr std::uint8_t a = 38, b = 56, d = 40, backspace = 22, enter = 36;
    for (const std::uint8_t key : {a, b, b, backspace, d, enter}) x_->tap(key);
    const auto result = quorle->wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "abd\n") << result.err;
}

TEST_F(QuorleListMode, EnterWithoutAMatchPrintsTheQuery) {
    auto quorle = start_list("alpha\nbeta\n", {}, {"-p", "Open:"});
    type_then("new value", "Return");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "new value\n");
}

TEST_F(QuorleListMode, EscapePrintsNothingAndExitsOne) {
    auto quorle = start_list("alpha\nbeta\n");
    type_then("al", "Escape");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find("Error"), std::string::npos) << result.err;
}

TEST_F(QuorleListMode, LinesPipedSlowlyAppearWhileThePopupIsOpen) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    quorle::Fd read_end(fds[0]);
    quorle::Fd write_end(fds[1]);
    auto quorle = start_list({}, read_end.get());
    read_end.reset();
    auto shown = frame();
    // Each line shows on its own while the input stays open: the list and the count change.
    for (const std::string line : {"first line", "second zzq line", "third line"}) {
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        shown = frame_after(shown);
        EXPECT_TRUE(quorle.running());
    }
    // Enter does not wait for the end of the input.
    type_then("zzq", "Return");
    const auto result = quorle.wait(30s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "second zzq line\n");
}

TEST_F(QuorleListMode, KeysAreHandledWhileAFloodOfLinesArrives) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    quorle::Fd read_end(fds[0]);
    quorle::Fd write_end(fds[1]);
    // The writer learns that the popup is gone from a failed write, not from a signal.
    std::signal(SIGPIPE, SIG_IGN);
    auto quorle = start_list({}, read_end.get());
    read_end.reset();
    // A writer that never stops until the popup is gone.
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        std::string block;
        for (int i = 0; i < 2000; ++i) block += "flood line " + std::to_string(i) + "\n";
        while (!stop && ::write(write_end.get(), block.data(), block.size()) > 0) {
        }
    });
    type_then("zzq typed", "Escape");
    const auto result = quorle.wait(30s);
    stop = true;  // and its reader is gone: a write waiting for room fails
    writer.join();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, "");
}

// Standard input from a process that writes at full speed and never stops: keys still take
// effect at once and Enter chooses without waiting for an end that never comes.
TEST_F(QuorleListMode, KeysWorkWhileAProcessWritesForEver) {
    auto quorle = start_fed_by(
        "{ yes 'flood line' | head -n 50000; echo 'needle zzq'; exec yes 'flood line'; }");
    wait_first_row_highlighted(true);
    // A query nothing matches empties the list, while lines keep pouring in.
    xdotool({"type", "--delay", "1", "zzqx"});
    wait_first_row_highlighted(false);
    // One letter less and the needle, wherever it has got to, is the one match.
    xdotool({"key", "BackSpace"});
    wait_first_row_highlighted(true);
    EXPECT_TRUE(quorle.running());
    xdotool({"key", "Return"});
    const auto result = quorle.wait(60s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "needle zzq\n");
}

TEST_F(QuorleListMode, EscapeExitsWhileAProcessWritesForEver) {
    auto quorle = start_fed_by("exec yes 'flood line'");
    wait_first_row_highlighted(true);
    type_then("flood", "Escape");
    const auto result = quorle.wait(60s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, "");
}

// Input without end is listed up to a bound and then left unread, so the popup's memory stops
// growing; it stays usable with everything it listed.
TEST_F(QuorleListMode, InputWithoutEndIsListedUpToTenMillionLines) {
    auto quorle = start_fed_by("{ echo first; echo 'needle zzq'; exec yes y; }");
    EXPECT_TRUE(wait_until(
        [&] {
            return quorle.err_so_far().find("Standard input is not read beyond 10000000 lines (") !=
                   std::string::npos;
        },
        300s, 50ms))
        << quorle.err_so_far().substr(0, 4000);
    EXPECT_TRUE(quorle.running());
    // Keys are handled in order: Enter chooses what the query kept.
    type_then("zzq", "Return");
    const auto result = quorle.wait(120s);
    EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 4000);
    EXPECT_EQ(result.out, "needle zzq\n");
}

// ---- The input focus, given back when the popup closes ----

enum class Closing { Escape, Enter, CloseRequest, Signal };

struct FocusRow {
    const char* label;
    bool list_mode;  ///< -m dmenu over a few lines, else -m run over the test's PATH
    Closing closing;
    int signal = 0;                  ///< with Closing::Signal
    bool destroy_client = false;     ///< the focused window goes while the popup is open
    int status = 0;                  ///< the exit status expected
    std::optional<std::string> out;  ///< list mode's standard output
};

void PrintTo(const FocusRow& row, std::ostream* os) {
    *os << row.label;
}

// A window of the test's own holds the focus when the popup opens, as a terminal would.
class QuorleFocus : public QuorleListMode, public ::testing::WithParamInterface<FocusRow> {
  protected:
    void SetUp() override {
        QuorleListMode::SetUp();
        // Writes where the focus is when it starts (-f: the window itself, as a number).
        std::filesystem::create_symlink("/usr/bin/xdotool", dir_ / "bin/xdotool");
        write_file(dir_ / "bin/qfocus",
                   "#!/bin/sh\nxdotool getwindowfocus -f > \"$QUORLE_TEST_MARKER\"\n", 0755);
        client_ = x_->focused_window(XCB_EVENT_MASK_KEY_PRESS);
        ASSERT_EQ(x_->focus(), client_);
    }

    void TearDown() override {
        if (client_ != 0) xcb_destroy_window(x_->raw(), client_);
        x_->sync();
        QuorleListMode::TearDown();
    }

    // Whether a key press for the client window has arrived on the test's connection.
    bool client_got_a_key() const {
        while (const base::x::Reply<xcb_generic_event_t> event{xcb_poll_for_event(x_->raw())}) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS &&
                reinterpret_cast<const xcb_key_press_event_t*>(event.get())->event == client_) {
                return true;
            }
        }
        return false;
    }

    xcb_window_t client_ = 0;
};

TEST_P(QuorleFocus, ClosingGivesTheFocusBackToTheWindowThatHadIt) {
    const FocusRow& row = GetParam();
    auto quorle = row.list_mode ? start_list("first\nzzq line\nlast\n") : start({"-m", "run"});
    ASSERT_TRUE(
        wait_until([&] { return popup_window() != 0 && x_->focus() == popup_window(); }, 30s))
        << "the popup never held the focus";
    if (row.destroy_client) {
        xcb_destroy_window(x_->raw(), std::exchange(client_, 0));
        x_->sync();
    }
    switch (row.closing) {
        case Closing::Escape:
            xdotool({"key", "Escape"});
            break;
        case Closing::Enter:
            type_then(row.list_mode ? "zzq" : "qfocus", "Return");
            break;
        case Closing::CloseRequest:
            x_->send_protocol_message(popup_window(), "WM_DELETE_WINDOW");
            break;
        case Closing::Signal:
            quorle.signal(row.signal);
            break;
    }
    const auto result = quorle.wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    EXPECT_EQ(result.exit_code, row.status) << result.err;
    EXPECT_EQ(result.err.find("Error"), std::string::npos) << result.err;
    if (row.out) {
        EXPECT_EQ(result.out, *row.out);
    }
    if (row.closing == Closing::Signal) {
        const std::string line =
            "Received " + quorle::signal_name(row.signal) + ", closing the popup";
        EXPECT_NE((result.out + result.err).find(line), std::string::npos)
            << result.out << result.err;
    }
    if (row.destroy_client) return;
    if (!row.list_mode && row.closing == Closing::Enter) {
        // The launched program already found the focus back where it was.
        EXPECT_TRUE(
            wait_until([&] { return quorle_testing::read_file(marker()).ends_with("\n"); }, 30s));
        EXPECT_EQ(quorle_testing::read_file(marker()), std::to_string(client_) + "\n");
    }
    ASSERT_EQ(x_->focus(), client_);
    // Keys typed next go to that window.
    x_->tap(38);
    EXPECT_TRUE(wait_until([&] { return client_got_a_key(); }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Closings, QuorleFocus,
    ::testing::Values(FocusRow{"list_escape", true, Closing::Escape, 0, false, 1, ""},
                      FocusRow{"list_enter", true, Closing::Enter, 0, false, 0, "zzq line\n"},
                      FocusRow{"list_close_request", true, Closing::CloseRequest, 0, false, 1, ""},
                      FocusRow{"list_sigterm", true, Closing::Signal, SIGTERM, false, 1, ""},
                      FocusRow{"list_sigint", true, Closing::Signal, SIGINT, false, 1, ""},
                      FocusRow{"list_sighup", true, Closing::Signal, SIGHUP, false, 1, ""},
                      FocusRow{"run_escape", false, Closing::Escape, 0, false, 0, {}},
                      FocusRow{"run_enter_launches_after", false, Closing::Enter, 0, false, 0, {}},
                      FocusRow{"run_sigterm", false, Closing::Signal, SIGTERM, false, 0, {}},
                      FocusRow{"list_sigterm_client_gone", true, Closing::Signal, SIGTERM, true, 1,
                               ""}),
    [](const auto& row) { return std::string(row.param.label); });

// ---- List mode: a line of any length ----

// The letter at byte `offset` of a huge line: the alphabet over and over, so that a line can be
// made and checked piece by piece without being held whole.
char letter_at(std::size_t offset) {
    return static_cast<char>('a' + offset % 26);
}

// Feeds a pipe, from a thread of its own, with `prefix`, then `size` bytes of letters made block
// by block, then `after`, and closes it. The read end is for the popup.
class LineWriter {
  public:
    LineWriter(std::string prefix, std::size_t size, std::string after) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        read_end_ = quorle::Fd(fds[0]);
        // The writer learns that the popup is gone from a failed write, not from a signal.
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([fd = quorle::Fd(fds[1]), prefix = std::move(prefix), size,
                               after = std::move(after)] {
            const auto put = [&](std::string_view bytes) {
                while (!bytes.empty()) {
                    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return false;
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                }
                return true;
            };
            if (!put(prefix)) return;
            std::string block(26 * 2520, ' ');  // whole alphabets: every block starts at 'a'
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = letter_at(i);
            for (std::size_t done = 0; done < size; done += block.size()) {
                if (!put(std::string_view(block).substr(0, size - done))) return;
            }
            put(after);
        });
    }
    ~LineWriter() {
        if (thread_.joinable()) thread_.join();
    }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    /// The read end, for the popup's standard input.
    int read_fd() const { return read_end_.get(); }
    /// Closes our copy of the read end once the popup has its own.
    void close_read() { read_end_.reset(); }

  private:
    quorle::Fd read_end_;
    std::thread thread_;
};

// A line of 100 MB goes no further than the part of it a row can show: the popup draws it, keeps
// its keys, and ends on Escape at once. Its memory: the line is written once, into the list, on
// top of what the popup costs with a line of a few bytes, and nothing it shows or matches grows
// with it. Twice the line is allowed: the sanitizer's allocator copies a block it grows, where
// the C library's moves its pages.
TEST_F(QuorleListMode, AHundredMegabyteLineIsShownAndEscapeEndsThePopup) {
    constexpr std::size_t size = 100'000'000;
    // Freed blocks held back by AddressSanitizer would count as resident.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::map<std::string, std::string> env = {
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1"}};
    long base_kib = 0;
    {
        auto small = start_list("a short line\n", {}, {}, env);
        wait_first_row_highlighted(true);
        base_kib = proc_status(small.pid(), "VmHWM");
        xdotool({"key", "Escape"});
        EXPECT_EQ(small.wait(30s).exit_code, 1);
        ASSERT_TRUE(wait_until([&] { return popup_window() == 0; }, 30s));
    }
    ASSERT_GT(base_kib, 0);

    LineWriter writer("", size, "\na short line\n");
    auto quorle = start_list({}, writer.read_fd(), {}, env);
    writer.close_read();
    EXPECT_TRUE(wait_until(
        [&] {
            return quorle.err_so_far().find("Standard input ended after 2 lines") !=
                   std::string::npos;
        },
        120s, 20ms))
        << quorle.err_so_far();
    // Drawn: the first row, the huge line, is highlighted.
    wait_first_row_highlighted(true);
    const long peak_kib = proc_status(quorle.pid(), "VmHWM");
    xdotool({"key", "Escape"});
    const auto result = quorle.wait(60s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_code, 1) << result.err.substr(0, 4000);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find("Error"), std::string::npos) << result.err.substr(0, 4000);
    EXPECT_LT(peak_kib, base_kib + static_cast<long>(2 * size / 1024))
        << "a popup with a short line: " << base_kib << " KiB";
}

// Enter on a huge line prints every byte of it, a line that is not UTF-8 too.
TEST_F(QuorleListMode, ChoosingAHugeLinePrintsAllOfIt) {
    constexpr std::size_t size = 32 << 20;
    for (const std::string prefix : {"", "\xff\xfe"}) {
        SCOPED_TRACE(prefix.size());
        LineWriter writer(prefix, size, "\na short line\n");
        auto quorle = start_list({}, writer.read_fd());
        writer.close_read();
        wait_first_row_highlighted(true);
        xdotool({"key", "Return"});
        const auto result = quorle.wait(120s);
        EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 4000);
        ASSERT_EQ(result.out.size(), prefix.size() + size + 1);
        EXPECT_TRUE(result.out.starts_with(prefix));
        EXPECT_EQ(result.out.back(), '\n');
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) wrong += result.out[prefix.size() + i] != letter_at(i);
        EXPECT_EQ(wrong, 0u);
        ASSERT_TRUE(wait_until([&] { return popup_window() == 0; }, 30s));
    }
}

}  // namespace
