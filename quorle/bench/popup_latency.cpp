// popup-latency: starts a launcher command on the current X display and measures, from the
// outside, how long the popup takes to show its first frame and to show the next frame after
// each key press; then reports the process's peak resident memory and how many page faults it
// has taken (minor ones, which on a virtual machine are most of a short process's start-up).
// For the first frame it also reports how long the popup's threads ran on a processor and how
// long they waited for one, which tells a busy machine's figure apart from the popup's own.
//
//   popup-latency [--keys N] [--stdin FILE] -- COMMAND [ARGS...]
//
// With --stdin, FILE is piped into the command's standard input by a separate writer process
// (as `cat FILE | COMMAND` would), and the keys are pressed once the writer has written it all.
//
// A frame counts as shown when the popup's pixels (read back with GetImage) change; before the
// next key the pixels must hold still for 15 ms, so that one frame is not counted twice. Keys go
// through XTEST, exactly like a keyboard; the key sequence alternates typing a letter and
// erasing it, so every press re-filters and redraws.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/x_lookup.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using base::x::Reply;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The popup's window once it is viewable, else 0.
xcb_window_t find_popup(xcb_connection_t* c, xcb_window_t root) {
    for (const xcb_window_t window : base::x::children_named(c, root, "quorle")) {
        const Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) return window;
    }
    return 0;
}

// The pixels of the popup's top band (prompt line and first rows), where every key press shows.
std::vector<std::uint8_t> band(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, 600, 120, ~0u), nullptr));
    if (!image) return {};
    const auto* data = xcb_get_image_data(image.get());
    return {data, data + xcb_get_image_data_length(image.get())};
}

// Whether the popup has drawn its first frame: a pixel near its bottom centre, read through the
// root window, is no longer black. (A window without a background shows undefined contents
// until it is drawn, so its own pixels prove nothing.)
bool drawn(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geo) return false;
    const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                      static_cast<std::int16_t>(geo->x + geo->width / 2),
                      static_cast<std::int16_t>(geo->y + geo->height - 8), 1, 1, ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 3) return false;
    const std::uint8_t* p = xcb_get_image_data(image.get());
    return (p[0] | p[1] | p[2]) != 0;
}

xcb_keycode_t keycode_for(xcb_connection_t* c, xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(
            c, setup->min_keycode,
            static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
        if (syms[(code - setup->min_keycode) * per] == sym) return static_cast<xcb_keycode_t>(code);
    }
    return 0;
}

void tap(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t code) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
}

long peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The minor page faults of `pid` so far: the eighth field after the command name in its stat.
long minor_faults(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto after_name = text.rfind(')');
    if (after_name == std::string::npos) return -1;
    std::istringstream fields(text.substr(after_name + 1));
    std::string field;
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    long faults = -1;
    fields >> faults;
    return faults;
}

// Nanoseconds all threads of `pid` have run on a processor, and waited to run, so far (the first
// two fields of each thread's schedstat).
struct Scheduled {
    double run_ms = 0;
    double wait_ms = 0;
};

Scheduled scheduled(pid_t pid) {
    Scheduled total;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;  // the process may have ended: nothing to add then
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        std::ifstream stat(task.path() / "schedstat");
        double run_ns = 0;
        double wait_ns = 0;
        if (stat >> run_ns >> wait_ns) {
            total.run_ms += run_ns / 1e6;
            total.wait_ms += wait_ns / 1e6;
        }
    }
    return total;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    int keys = 40;
    const char* stdin_file = nullptr;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--keys") == 0 && first + 1 < argc) {
            keys = std::atoi(argv[++first]);
        } else if (std::strcmp(argv[first], "--stdin") == 0 && first + 1 < argc) {
            stdin_file = argv[++first];
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        std::fputs("usage: popup-latency [--keys N] [--stdin FILE] -- COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("popup-latency: no X display\n", stderr);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_keycode_t letter = keycode_for(c, 's');
    const xcb_keycode_t erase = keycode_for(c, 0xff08);  // BackSpace
    const xcb_keycode_t escape = keycode_for(c, 0xff1b);

    int feed[2] = {-1, -1};
    if (stdin_file != nullptr && pipe(feed) != 0) {
        std::perror("popup-latency: pipe");
        return 2;
    }
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdin_file != nullptr) {
            dup2(feed[0], STDIN_FILENO);
            close(feed[0]);
            close(feed[1]);
        }
        execvp(argv[first], argv + first);
        _exit(127);
    }
    pid_t writer = -1;
    if (stdin_file != nullptr) {
        writer = fork();
        if (writer == 0) {
            dup2(feed[1], STDOUT_FILENO);
            close(feed[0]);
            close(feed[1]);
            execlp("cat", "cat", stdin_file, nullptr);
            _exit(127);
        }
        close(feed[0]);
        close(feed[1]);
    }

    // First frame: the window is viewable and something is drawn in it.
    xcb_window_t popup = 0;
    double first_frame = -1;
    Scheduled at_first_frame;
    while (ms_since(started) < 20000) {
        if (popup == 0) popup = find_popup(c, root);
        if (popup != 0 && drawn(c, root, popup)) {
            first_frame = ms_since(started);
            at_first_frame = scheduled(pid);
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        usleep(100);
    }
    if (first_frame < 0) {
        std::fputs("popup-latency: the popup never showed\n", stderr);
        kill(pid, SIGKILL);
        return 1;
    }

    // The whole input written (the popup has read all but the last pipeful), and a moment for
    // it to take in the rest.
    double input_written = 0;
    if (writer > 0) {
        waitpid(writer, nullptr, 0);
        input_written = ms_since(started);
        usleep(500 * 1000);
    }

    std::vector<double> latencies;
    // Each kind apart too: a letter filters the list anew, Backspace back to the empty query
    // only lists everything again.
    std::vector<double> letters;
    std::vector<double> erases;
    for (int i = 0; i < keys; ++i) {
        const auto before = band(c, popup);
        const auto pressed = Clock::now();
        tap(c, root, i % 2 == 0 ? letter : erase);
        while (ms_since(pressed) < 5000) {
            if (band(c, popup) != before) {
                latencies.push_back(ms_since(pressed));
                (i % 2 == 0 ? letters : erases).push_back(latencies.back());
                break;
            }
        }
        // A frame can reach the screen in several pieces: let it settle before the next key,
        // or a late piece of this one would pass for the next key's frame.
        auto last = band(c, popup);
        const auto settling = Clock::now();
        while (ms_since(settling) < 2000) {
            usleep(15 * 1000);
            auto now = band(c, popup);
            if (now == last) break;
            last = std::move(now);
        }
    }
    const long rss = peak_rss_kib(pid);
    const long faults = minor_faults(pid);
    tap(c, root, escape);
    int status = 0;
    waitpid(pid, &status, 0);
    xcb_disconnect(c);

    std::printf(
        "first_frame_ms=%.1f key_to_frame_median_ms=%.2f key_to_frame_p90_ms=%.2f "
        "keys=%zu peak_rss_mib=%.1f minor_faults=%ld first_frame_run_ms=%.1f "
        "first_frame_runqueue_ms=%.1f input_written_ms=%.1f letter_median_ms=%.2f "
        "letter_p90_ms=%.2f erase_median_ms=%.2f\n",
        first_frame, percentile(latencies, 0.5), percentile(latencies, 0.9), latencies.size(),
        static_cast<double>(rss) / 1024.0, faults, at_first_frame.run_ms, at_first_frame.wait_ms,
        input_written, percentile(letters, 0.5), percentile(letters, 0.9), percentile(erases, 0.5));
    return latencies.size() == static_cast<std::size_t>(keys) ? 0 : 1;
}
