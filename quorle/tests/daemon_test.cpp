// `quorle --daemon` as users run it: a real daemon process with a private runtime directory and
// no display, spoken to over its real socket, its popups observed through /proc.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/unix_socket.hpp"
#include "fs.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/process.hpp"
#include "quorle_testing/wait.hpp"
#include "quorle_testing/x11.hpp"
#include "quorle_testing/xvfb_client.hpp"
#include "standby_restart.hpp"
#include "support.hpp"
#include "text.hpp"

namespace {

using namespace std::chrono_literals;
using quorle::Fd;
using quorle_testing::Process;
using quorle_testing::ProcessOptions;
using quorle_testing::wait_until;

constexpr auto patience = 60s;
const std::string ok = "{\"success\":true}\n";
const std::string running = "{\"success\":true,\"data\":{\"running\":true}}\n";

std::string quorle_program() {
    return std::filesystem::canonical(quorle::testing::build_dir() / "bin/quorle").string();
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One process seen in /proc.
struct ProcInfo {
    pid_t pid;
    char state;
};

// The children of `parent` (zombies included) from /proc/*/stat.
std::vector<ProcInfo> children_of(pid_t parent) {
    std::vector<ProcInfo> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = quorle_testing::read_file(entry.path() / "stat");
        // "pid (comm) state ppid ...": comm may hold anything, so read after its last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
        if (ppid == parent) found.push_back({std::stoi(name), state});
    }
    return found;
}

std::vector<std::string> cmdline_of(pid_t pid) {
    const std::string raw = quorle_testing::read_file(fmt::format("/proc/{}/cmdline", pid));
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        args.push_back(raw.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// A daemon with a private runtime directory, no display unless given one, plain log lines.
class Daemon {
  public:
    // `launcher` goes in front of the program: a command that starts it in a changed context;
    // `program` replaces the built executable (a copy of it, say).
    explicit Daemon(std::vector<std::string> args = {"--daemon"},
                    std::map<std::string, std::string> env = {},
                    std::optional<std::filesystem::path> runtime = std::nullopt,
                    std::vector<std::string> launcher = {},
                    std::optional<std::string> program = std::nullopt)
        : runtime_(runtime.value_or(dir_.path())) {
        // Traversable by others, so that tests can try the socket as another user.
        ::chmod(dir_.path().c_str(), 0711);
        args.insert(args.begin(), program.value_or(quorle_program()));
        args.insert(args.begin(), launcher.begin(), launcher.end());
        env["XDG_RUNTIME_DIR"] = runtime_.string();
        env["NO_COLOR"] = "1";
        // Standby popups only where a test asks for them: elsewhere they would be children
        // that the tests of one popup at a time do not expect.
        if (!env.contains("XDG_CONFIG_HOME")) {
            quorle_testing::write_file(dir_ / "config/quorle/config.ini",
                                       "[daemon]\nstandby = none\n");
            env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
        }
        std::vector<std::string> unset{"QUORLE_LOG"};
        if (!env.contains("DISPLAY")) unset.push_back("DISPLAY");
        auto started = Process::spawn(ProcessOptions{
            .argv = std::move(args), .env = std::move(env), .unset_env = std::move(unset)});
        EXPECT_TRUE(started.has_value()) << started.error();
        if (started) process_.emplace(std::move(*started));
    }

    // Waits for the "Daemon listening on" line; false when the daemon ended first.
    bool ready() {
        return wait_until(
                   [&] {
                       return out().find("Daemon listening on") != std::string::npos ||
                              !process_->running();
                   },
                   patience) &&
               out().find("Daemon listening on") != std::string::npos;
    }

    std::string out() const { return process_->out_so_far(); }
    Process& process() { return *process_; }
    pid_t pid() const { return process_->pid(); }
    std::string socket() const { return (runtime_ / "quorle.sock").string(); }
    const std::filesystem::path& dir() const { return dir_.path(); }

    bool logged(const std::string& text) {
        return wait_until([&] { return out().find(text) != std::string::npos; }, patience);
    }

    // Connects, writes `request` (half-closing when asked) and returns every byte the daemon
    // writes back before it closes the connection.
    std::string exchange(std::string_view request, bool half_close = false) const {
        auto client = base::connect_unix(socket());
        EXPECT_TRUE(client.has_value()) << client.error().message();
        if (!client) return "(no connection)";
        EXPECT_TRUE(base::write_all(client->get(), request).has_value());
        if (half_close) ::shutdown(client->get(), SHUT_WR);
        return read_to_end(*client);
    }

    static std::string read_to_end(const Fd& fd) {
        std::string all;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return all;
            all.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // SIGTERM, then the exit.
    quorle_testing::ProcessResult stop() {
        process_->signal(SIGTERM);
        return process_->wait(patience);
    }

  private:
    quorle_testing::TempDir dir_;
    std::filesystem::path runtime_;
    std::optional<Process> process_;
};

// An X server that accepts connections over TCP and never answers them: a popup started with
// it as DISPLAY stays blocked in its connection set-up, so its command line can be read at
// leisure. Closing it makes the popups fail and exit.
class SilentXServer {
  public:
    SilentXServer() {
        for (int display = 150; display < 400; ++display) {
            Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                    0 &&
                ::listen(fd.get(), 128) == 0) {
                listener_ = std::move(fd);
                display_ = fmt::format("127.0.0.1:{}", display);
                return;
            }
        }
        ADD_FAILURE() << "no free X display port";
    }

    const std::string& display() const { return display_; }
    void close() { listener_.reset(); }

  private:
    Fd listener_;
    std::string display_;
};

// ---- Replies ---------------------------------------------------------------------------------

TEST(Daemon, AnswersEveryRequestLineWithTheExactReply) {
    struct Case {
        std::string request;
        bool half_close;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"{\"command\":\"status\"}\n", false, running},
        {"{\"command\":\"hide\"}\n", false, ok},
        {"{\"command\":\"hide\",\"extra\":5}\n", false, ok},
        {"{\"command\":\"status\",\"args\":[1,2]}\n", false, running},
        {"  {\"command\":\"status\"}  \r\n", false, running},
        {"{\"command\":\"status\"}", true, running},
        {"{\"command\":\"status\"}\ntrailing bytes are never read", false, running},
        {"{\"command\":\"Show\"}\n", false,
         "{\"success\":false,\"error\":\"Unknown command: Show\"}\n"},
        {"{\"command\":\" show\"}\n", false,
         "{\"success\":false,\"error\":\"Unknown command:  show\"}\n"},
        {"{\"command\":\"a\\nb\\u00e9\"}\n", false,
         "{\"success\":false,\"error\":\"Unknown command: a\\nb\xc3\xa9\"}\n"},
        {"", true,
         "{\"success\":false,\"error\":\"Invalid request: EOF while parsing a value at line 1 "
         "column 0\"}\n"},
        {"\n", false,
         "{\"success\":false,\"error\":\"Invalid request: EOF while parsing a value at line 2 "
         "column 0\"}\n"},
        {"{\"command\":\"hide\"}{\"command\":\"hide\"}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: trailing characters at line 1 column "
         "19\"}\n"},
        {"{}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: missing field `command` at line 1 "
         "column 2\"}\n"},
        {"{\"args\":{}}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: missing field `command` at line 1 "
         "column 11\"}\n"},
        {"{\"command\":5}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: invalid type: integer `5`, expected a "
         "string at line 1 column 12\"}\n"},
        {"{\"command\":null}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: invalid type: null, expected a string at "
         "line 1 column 15\"}\n"},
        {"{\"command\":\"hide\",\"command\":\"hide\"}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: duplicate field `command` at line 1 "
         "column 27\"}\n"},
        {"{\"command\":\"hide\",\"args\":1,\"args\":2}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: duplicate field `args` at line 1 column "
         "33\"}\n"},
        {"[\"status\"]\n", false,
         "{\"success\":false,\"error\":\"Invalid request: invalid type: sequence, expected struct "
         "Request at line 1 column 10\"}\n"},
        {"\"status\"\n", false,
         "{\"success\":false,\"error\":\"Invalid request: invalid type: string \\\"status\\\", "
         "expected struct Request at line 1 column 8\"}\n"},
        {"{\"command\":\"status\"", true,
         "{\"success\":false,\"error\":\"Invalid request: EOF while parsing an object at line 1 "
         "column 19\"}\n"},
        // Only the first line is read: the object is cut short there.
        {"{\"command\":\n\"status\"}\n", false,
         "{\"success\":false,\"error\":\"Invalid request: EOF while parsing a value at line 2 "
         "column 0\"}\n"},
    };
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    for (const Case& c : cases) {
        EXPECT_EQ(daemon.exchange(c.request, c.half_close), c.reply) << c.request;
    }
    const auto ended = daemon.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
}

TEST(Daemon, LogsItsStartAndEveryCommandInTheirExactForms) {
    const quorle_testing::TempDir base;
    const auto runtime = base.path() / "run \"dir\"";
    std::filesystem::create_directory(runtime);
    Daemon daemon({"--daemon"}, {}, runtime);
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    const std::string socket = quorle::quoted(daemon.socket());
    EXPECT_EQ(socket, "\"" + base.path().string() + "/run \\\"dir\\\"/quorle.sock\"");
    EXPECT_EQ(daemon.exchange("{\"command\":\"hide\"}\n"), ok);
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    ASSERT_TRUE(daemon.logged("Received command: Status\n")) << daemon.out();
    const auto ended = daemon.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;

    const std::vector<std::string> lines = {
        " INFO quorle: Starting quorle in drun mode\n",
        " INFO quorle: Running in daemon mode\n",
        " INFO quorle::ipc::server: IPC server listening on " + socket + "\n",
        " INFO quorle: Daemon listening on " + socket + "\n",
        " INFO quorle: Received command: Hide\n",
        " INFO quorle: Received command: Status\n",
        " INFO quorle: Received SIGTERM, shutting down\n",
    };
    std::size_t at = 0;
    for (const auto& line : lines) {
        const auto found = ended.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order in\n" << ended.out;
        at = found + line.size();
    }
    EXPECT_EQ(occurrences(ended.out, "\n"), lines.size()) << ended.out;
    EXPECT_FALSE(std::filesystem::exists(daemon.socket()));
}

TEST(Daemon, ShowAndToggleArgumentsReachTheQueueWithTheirDefaults) {
    struct Case {
        std::string request;
        std::string logged;
    };
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    // A script must be there to be shown.
    const std::string source = (daemon.dir() / "s \"q\"").string();
    quorle_testing::write_file(source, "#!/bin/sh\n", 0755);
    const std::string escaped = daemon.dir().string() + "/s \\\"q\\\"";
    const Case cases[] = {
        {R"({"command":"show"})", R"(Show { mode: "drun", source: None })"},
        {R"({"command":"show","args":{"mode":"run"}})", R"(Show { mode: "run", source: None })"},
        {R"({"command":"show","args":{"mode":5,"source":1}})",
         R"(Show { mode: "drun", source: None })"},
        {R"({"command":"show","args":["run"]})", R"(Show { mode: "drun", source: None })"},
        {R"({"args":{"mode":"script","source":")" + escaped + R"("},"command":"show"})",
         R"(Show { mode: "script", source: Some(")" + escaped + R"(") })"},
        {R"({"command":"toggle","args":{"mode":"window"}})", R"(Toggle { mode: "window" })"},
        {R"({"command":"toggle","args":null})", R"(Toggle { mode: "drun" })"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daemon.exchange(c.request + "\n"), ok) << c.request;
        EXPECT_TRUE(daemon.logged(" INFO quorle: Received command: " + c.logged + "\n"))
            << c.logged << " in\n"
            << daemon.out();
    }
}

// A show or toggle no popup could open for is answered with the reason before anything is
// queued: the daemon starts nothing and logs no command for it.
TEST(Daemon, AShowOrToggleNoPopupCouldOpenForIsRefusedWithTheReason) {
    const std::string missing = "/nonexistent/quorle-script";
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {R"({"command":"show","args":{"mode":"nosuchmode"}})",
         R"({"success":false,"error":"Unknown mode: nosuchmode"})"},
        {R"({"command":"toggle","args":{"mode":"nosuchmode"}})",
         R"({"success":false,"error":"Unknown mode: nosuchmode"})"},
        {R"({"command":"show","args":{"mode":"script"}})",
         R"({"success":false,"error":"Script mode requires --source argument"})"},
        // A toggle carries no source.
        {R"({"command":"toggle","args":{"mode":"script","source":"/bin/sh"}})",
         R"({"success":false,"error":"Script mode requires --source argument"})"},
        {R"({"command":"show","args":{"mode":"script","source":")" + missing + R"("}})",
         R"({"success":false,"error":"Failed to start script: \")" + missing +
             R"x(\": No such file or directory (os error 2)"})x"},
    };
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    for (const auto& c : cases) {
        EXPECT_EQ(daemon.exchange(c.request + "\n"), c.reply + "\n") << c.request;
    }
    // Commands are handled in order: once the status is, the refused ones would have been.
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    ASSERT_TRUE(daemon.logged("Received command: Status\n")) << daemon.out();
    EXPECT_EQ(occurrences(daemon.out(), "Received command: "), 1u) << daemon.out();
    EXPECT_EQ(occurrences(daemon.out(), "Starting quorle in"), 1u) << daemon.out();
    EXPECT_TRUE(children_of(daemon.pid()).empty());
    EXPECT_EQ(daemon.stop().exit_code, 0);
}

// ---- Popups ----------------------------------------------------------------------------------

TEST(Daemon, ShowAndToggleStartThisProgramWithExactlyTheModeAndSource) {
    struct Case {
        std::string request;
        std::vector<std::string> args;
    };
    const quorle_testing::TempDir dir;
    const std::string script = (dir / "my script").string();
    quorle_testing::write_file(script, "#!/bin/sh\n", 0755);
    const std::vector<Case> cases = {
        {R"({"command":"show","args":{"mode":"run"}})", {"--mode", "run"}},
        {R"({"command":"show","args":{"mode":"script","source":")" + script + R"("}})",
         {"--mode", "script", "--source", script}},
        {R"({"command":"toggle","args":{"mode":"window","source":"/ignored"}})",
         {"--mode", "window"}},
        {R"({"command":"show"})", {"--mode", "drun"}},
    };
    SilentXServer x;
    // The prompt and mode given to the daemon are not handed on.
    Daemon daemon({"--daemon", "--prompt", "P", "--mode", "run"}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    const std::string program = quorle_program();
    std::vector<pid_t> seen;
    for (const Case& c : cases) {
        ASSERT_EQ(daemon.exchange(c.request + "\n"), ok) << c.request;
        std::vector<std::string> args;
        ASSERT_TRUE(wait_until(
            [&] {
                for (const auto& child : children_of(daemon.pid())) {
                    if (std::find(seen.begin(), seen.end(), child.pid) != seen.end()) continue;
                    auto cmdline = cmdline_of(child.pid);
                    if (cmdline.size() < 2 || cmdline[1] != "--mode") continue;  // not yet started
                    seen.push_back(child.pid);
                    args = std::move(cmdline);
                    return true;
                }
                return false;
            },
            patience))
            << c.request;
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args.front(), program);
        EXPECT_EQ(std::vector(args.begin() + 1, args.end()), c.args) << c.request;
        // Ended, and reaped, it leaves no popup open: the next request starts one.
        ASSERT_EQ(::kill(seen.back(), SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return children_of(daemon.pid()).empty(); }, patience));
    }
    EXPECT_EQ(daemon.stop().exit_code, 0);
}

// The popups read the file the daemon was given, by its absolute path; the daemon reads it at
// start too, so the problems of a bad one are in its log from the start.
TEST(Daemon, PopupsGetTheConfigurationFileByItsAbsolutePath) {
    quorle_testing::TempDir dir;
    quorle_testing::write_file(dir / "my.ini", "[popup]\nrows = none\n[daemon]\nstandby = none\n");
    SilentXServer x;
    Daemon daemon({"--daemon", "-c", "my.ini"}, {{"DISPLAY", x.display()}}, std::nullopt,
                  {"env", "-C", dir.path().string()});
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    EXPECT_NE(daemon.out().find("WARN quorle::config: Configuration file \"my.ini\", line 2: "
                                "rows in [popup]"),
              std::string::npos)
        << daemon.out();
    ASSERT_EQ(daemon.exchange(R"({"command":"show","args":{"mode":"run"}})"
                              "\n"),
              ok);
    std::vector<std::string> args;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& child : children_of(daemon.pid())) {
                auto cmdline = cmdline_of(child.pid);
                if (cmdline.size() < 2 || cmdline[1] != "--mode") continue;
                args = std::move(cmdline);
                return true;
            }
            return false;
        },
        patience));
    EXPECT_EQ(std::vector(args.begin() + 1, args.end()),
              (std::vector<std::string>{"--mode", "run", "--config", (dir / "my.ini").string()}));
    x.close();
    EXPECT_TRUE(wait_until([&] { return children_of(daemon.pid()).empty(); }, patience));
    EXPECT_EQ(daemon.stop().exit_code, 0);
}

// The daemon starts popups from its own executable: a copy of it that loses its execute
// permission once the daemon runs makes every popup fail, which is logged and survived.
TEST(Daemon, APopupThatCannotStartIsLoggedWithItsCause) {
    const quorle_testing::TempDir dir;
    const auto copy = dir / "quorle";
    std::filesystem::copy_file(quorle_program(), copy);
    Daemon daemon({"--daemon"}, {}, std::nullopt, {}, copy.string());
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(daemon.exchange(R"({"command":"show","args":{"mode":"run"}})"
                              "\n"),
              ok);
    EXPECT_TRUE(daemon.logged(" ERROR quorle: Failed to start a popup of " +
                              quorle::quoted(copy.string()) + ": " +
                              quorle::Error::os(EACCES).message() + "\n"))
        << daemon.out();
    // It serves on.
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    EXPECT_TRUE(children_of(daemon.pid()).empty());
    EXPECT_EQ(daemon.stop().exit_code, 0);
}

TEST(Daemon, LeavesNoZombiesAfterTwentyShows) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    constexpr int shows = 20;
    for (int i = 1; i <= shows; ++i) {
        ASSERT_EQ(daemon.exchange(R"({"command":"show","args":{"mode":"run"}})"
                                  "\n"),
                  ok);
        // Each popup logs its own start-up line on the daemon's standard output, then fails for
        // want of a display; the daemon reaps it, and the next show finds none open.
        ASSERT_TRUE(wait_until(
            [&] {
                return occurrences(daemon.out(), " INFO quorle: Starting quorle in run mode\n") ==
                       static_cast<std::size_t>(i);
            },
            patience))
            << daemon.out();
        const bool reaped = wait_until([&] { return children_of(daemon.pid()).empty(); }, patience);
        std::string left;
        for (const auto& child : children_of(daemon.pid()))
            left += fmt::format(" {}:{}", child.pid, child.state);
        ASSERT_TRUE(reaped) << "children left after show " << i << ":" << left;
    }
    EXPECT_EQ(daemon.stop().exit_code, 0);
}

// ---- One popup at a time, on a real X server --------------------------------------------------

// A daemon whose popups open on the test's X server, in run mode over a PATH of one program. The
// test's own window holds the focus before a popup opens, as a terminal would.
class DaemonPopups : public quorle_testing::XvfbClientTest {
  protected:
    void SetUp() override {
        XvfbClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(x_->windows_named("quorle").empty()) << "a popup of another test is open";
        std::filesystem::create_directories(dir_ / "bin");
        quorle_testing::write_file(dir_ / "bin/qentry", "#!/bin/sh\n", 0755);
        quorle_testing::write_file(dir_ / "config/quorle/config.ini",
                                   "[daemon]\nstandby = " + standby() + "\n");
        owner_ = x_->focused_window();
        daemon_.emplace(
            std::vector<std::string>{"--daemon"},
            std::map<std::string, std::string>{{"DISPLAY", display()},
                                               {"PATH", (dir_ / "bin").string()},
                                               {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                               {"XDG_STATE_HOME", (dir_ / "state").string()},
                                               {"XDG_DATA_HOME", (dir_ / "share").string()}});
        ASSERT_TRUE(daemon_->ready()) << daemon_->out();
    }

    // The `[daemon] standby` setting.
    virtual std::string standby() const { return "none"; }

    void TearDown() override {
        // A popup left open by a failed test would hold the keyboard for the next one.
        if (daemon_) {
            for (const auto& child : children_of(daemon_->pid())) ::kill(child.pid, SIGKILL);
        }
        if (x_) {
            EXPECT_TRUE(wait_until([&] { return x_->windows_named("quorle").empty(); }, patience));
        }
        if (x_ && owner_ != 0) {
            xcb_destroy_window(x_->raw(), owner_);
            x_->sync();
        }
    }

    void send(const std::string& command) {
        ASSERT_EQ(daemon_->exchange("{\"command\":\"" + command + "\"," +
                                    R"("args":{"mode":"run"}})" + "\n"),
                  ok)
            << command;
    }

    // The daemon's popup processes that still run (zombies not).
    std::vector<pid_t> popups() const {
        std::vector<pid_t> alive;
        for (const auto& child : children_of(daemon_->pid())) {
            if (child.state != 'Z') alive.push_back(child.pid);
        }
        return alive;
    }

    // Exactly one popup runs, and its one window is on screen with the focus, so keys reach
    // it; its process number.
    pid_t one_popup_open() {
        pid_t pid = -1;
        const bool open = wait_until(
            [&] {
                const auto windows = x_->windows_named("quorle");
                const auto alive = popups();
                if (windows.size() != 1 || alive.size() != 1) return false;
                if (!x_->viewable(windows.front()) || x_->focus() != windows.front()) return false;
                pid = alive.front();
                return true;
            },
            patience);
        EXPECT_TRUE(open) << x_->windows_named("quorle").size() << " windows, " << popups().size()
                          << " popups\n"
                          << daemon_->out();
        return pid;
    }

    // No popup window is left on the server and every popup process has ended and been reaped;
    // the keyboard is free and the focus back on the test's window.
    void expect_none_open() {
        EXPECT_TRUE(wait_until(
            [&] {
                return x_->windows_named("quorle").empty() && children_of(daemon_->pid()).empty();
            },
            patience))
            << x_->windows_named("quorle").size() << " windows, "
            << children_of(daemon_->pid()).size() << " children\n"
            << daemon_->out();
        EXPECT_EQ(x_->focus(), owner_);
        EXPECT_TRUE(x_->grab_keyboard());
        x_->ungrab_keyboard();
    }

    quorle_testing::TempDir dir_;
    xcb_window_t owner_ = 0;
    std::optional<Daemon> daemon_;
};

TEST_F(DaemonPopups, HideClosesTheOpenPopup) {
    send("show");
    const pid_t popup = one_popup_open();
    ASSERT_GT(popup, 0);
    EXPECT_EQ(daemon_->exchange("{\"command\":\"hide\"}\n"), ok);
    expect_none_open();
    EXPECT_NE(
        daemon_->out().find(fmt::format(" INFO quorle: Closing the popup (process {})\n", popup)),
        std::string::npos)
        << daemon_->out();
    // With nothing open, hide does nothing and is answered as ever.
    EXPECT_EQ(daemon_->exchange("{\"command\":\"hide\"}\n"), ok);
    EXPECT_TRUE(wait_until(
        [&] { return occurrences(daemon_->out(), " INFO quorle: Received command: Hide\n") == 2; },
        patience));
    EXPECT_EQ(occurrences(daemon_->out(), "Closing the popup"), 1u) << daemon_->out();
}

TEST_F(DaemonPopups, ToggleOpensAPopupWhenNoneIsOpenAndClosesTheOpenOne) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send("toggle");
        const pid_t popup = one_popup_open();
        ASSERT_GT(popup, 0);
        send("toggle");
        expect_none_open();
        EXPECT_TRUE(daemon_->logged(fmt::format("Closing the popup (process {})\n", popup)));
    }
}

TEST_F(DaemonPopups, AShowWhileAPopupIsOpenStartsNoOther) {
    // Both are queued before the first popup can have opened its window.
    send("show");
    send("show");
    ASSERT_TRUE(daemon_->logged(" INFO quorle: A popup is open already; starting no other\n"))
        << daemon_->out();
    const pid_t popup = one_popup_open();
    ASSERT_GT(popup, 0);
    // The second show was handled by now: still the one popup, which started only once.
    EXPECT_EQ(popups(), std::vector<pid_t>{popup});
    EXPECT_EQ(x_->windows_named("quorle").size(), 1u);
    EXPECT_EQ(occurrences(daemon_->out(), " INFO quorle: Starting quorle in run mode\n"), 1u)
        << daemon_->out();
    // A show while it is open is a show: it stays open, and a hide closes it.
    send("show");
    EXPECT_TRUE(wait_until(
        [&] { return occurrences(daemon_->out(), "A popup is open already") == 2; }, patience))
        << daemon_->out();
    EXPECT_EQ(popups(), std::vector<pid_t>{popup});
    EXPECT_EQ(daemon_->exchange("{\"command\":\"hide\"}\n"), ok);
    expect_none_open();
}

TEST_F(DaemonPopups, APopupClosedByEscapeIsNoLongerOpen) {
    send("show");
    const pid_t first = one_popup_open();
    ASSERT_GT(first, 0);
    constexpr std::uint8_t escape = 9;
    x_->tap(escape);
    expect_none_open();
    // The next toggle opens a popup rather than closing the one that went, and the one after
    // closes it.
    send("toggle");
    const pid_t second = one_popup_open();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    send("toggle");
    expect_none_open();
    EXPECT_EQ(occurrences(daemon_->out(), "Closing the popup"), 1u) << daemon_->out();
}

// ---- Standby popups --------------------------------------------------------------------------

// The restart policy over a clock of the test's: a standby that keeps dying at once (a dead X
// server) is started a handful of times in the first minute and once a minute after that.
TEST(RestartDelay, ADeathAtOnceDoublesTheWaitUpToAMinute) {
    using quorle::RestartDelay;
    using Clock = RestartDelay::Clock;
    RestartDelay restart;
    Clock::time_point now{};
    EXPECT_LE(restart.next_start(), now);  // the first starts at once
    std::vector<long> delays;
    int starts_in_first_minute = 0;
    int starts_in_second_hour_minute = 0;
    while (now < Clock::time_point{} + 61min) {
        now = std::max(now, restart.next_start());
        if (now < Clock::time_point{} + 1min) ++starts_in_first_minute;
        if (now >= Clock::time_point{} + 60min) ++starts_in_second_hour_minute;
        restart.started(now);
        now += 50ms;  // fails to connect
        restart.ended(now);
        if (delays.size() < 9) delays.push_back(restart.delay().count());
    }
    EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    EXPECT_EQ(starts_in_first_minute, 6);
    EXPECT_LE(starts_in_second_hour_minute, 2);
}

TEST(RestartDelay, AHandOverOrALongLifeStartsTheCountAfresh) {
    using quorle::RestartDelay;
    using Clock = RestartDelay::Clock;
    struct Case {
        std::string name;
        std::function<void(RestartDelay&, Clock::time_point&)> between;
    };
    const std::vector<Case> cases = {
        {"handed over",
         [](RestartDelay& r, Clock::time_point& now) {
             r.handed_over();
             EXPECT_LE(r.next_start(), now);  // the next one starts as soon as it may
             r.started(now);
             now += 2s;
             r.ended(now);
         }},
        {"lived long",
         [](RestartDelay& r, Clock::time_point& now) {
             r.started(now);
             now += RestartDelay::long_life;
             r.ended(now);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestartDelay restart;
        Clock::time_point now{};
        for (int i = 0; i < 4; ++i) {
            restart.started(now);
            restart.ended(now += 10ms);
            now = restart.next_start();
        }
        ASSERT_EQ(restart.delay(), 8s);
        c.between(restart, now);
        EXPECT_EQ(restart.delay(), 1s);
        EXPECT_EQ(restart.next_start(), now + 1s);
    }
}

// Context switches of every thread of `pid`, voluntary and not: a sleeping process makes none.
long context_switches(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
        const std::string status = quorle_testing::read_file(task.path() / "status");
        for (const char* key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
            const auto at = status.find(key);
            if (at != std::string::npos) total += std::stol(status.substr(at + std::strlen(key)));
        }
    }
    return total;
}

// Gone, or a zombie: it runs no more.
bool ended(pid_t pid) {
    const std::string stat = quorle_testing::read_file(fmt::format("/proc/{}/stat", pid));
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// A daemon that keeps a run and a drun popup ready, on the test's X server.
class DaemonStandbys : public DaemonPopups {
  protected:
    std::string standby() const override { return "run, drun"; }

    // The process numbers of `mode`'s standbys that said they were ready, in order.
    std::vector<pid_t> ready_ones(const std::string& mode) const {
        const std::string out = daemon_->out();
        const std::string prefix = " INFO quorle: The " + mode + " standby (process ";
        std::vector<pid_t> found;
        for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at)) {
            at += prefix.size();
            const auto close = out.find(')', at);
            if (close != std::string::npos && out.compare(close, 11, ") is ready\n") == 0) {
                found.push_back(std::stoi(out.substr(at, close - at)));
            }
        }
        return found;
    }

    // Waits until `count` standbys of `mode` have been ready; the last one's process number.
    pid_t ready(const std::string& mode, std::size_t count = 1) {
        EXPECT_TRUE(wait_until([&] { return ready_ones(mode).size() >= count; }, patience))
            << daemon_->out();
        const auto found = ready_ones(mode);
        return found.size() >= count ? found[count - 1] : -1;
    }

    void show(const std::string& mode) {
        ASSERT_EQ(daemon_->exchange(R"({"command":"show","args":{"mode":")" + mode + "\"}}\n"),
                  ok);
    }

    // The one popup window on screen holding the focus (standbys have unmapped ones).
    bool one_shown() const {
        return wait_until(
            [&] {
                std::vector<xcb_window_t> shown;
                for (const xcb_window_t window : x_->windows_named("quorle")) {
                    if (x_->viewable(window)) shown.push_back(window);
                }
                return shown.size() == 1 && x_->focus() == shown.front();
            },
            patience);
    }

    static void type(const std::string& text) {
        xdotool({"type", "--delay", "1", text}, patience);
        if (HasFatalFailure()) return;
        xdotool({"key", "Return"}, patience);
    }

    std::filesystem::path mark(const std::string& name) const { return dir_ / "marks" / name; }

    // The run standby `ready_one` killed (while the test holds the X server): the process number
    // of the one that replaces it, which cannot be ready while the server is held. Returned once
    // it runs as a standby and takes its signals itself (SIGTERM blocked, read from a descriptor),
    // so that what it does with a signal is what a test sees.
    pid_t standby_being_made(pid_t ready_one, pid_t other) {
        EXPECT_EQ(::kill(ready_one, SIGKILL), 0);
        pid_t next = -1;
        EXPECT_TRUE(wait_until(
            [&] {
                for (const pid_t pid : popups()) {
                    if (pid != ready_one && pid != other && takes_its_signals(pid)) next = pid;
                }
                return next > 0;
            },
            patience));
        return next;
    }

    static bool takes_its_signals(pid_t pid) {
        const std::string cmdline = quorle_testing::read_file(fmt::format("/proc/{}/cmdline", pid));
        if (cmdline.find(std::string("--standby-fd\0", 13)) == std::string::npos) return false;
        const std::string status = quorle_testing::read_file(fmt::format("/proc/{}/status", pid));
        const auto at = status.find("\nSigBlk:");
        if (at == std::string::npos) return false;
        const unsigned long long blocked = std::stoull(status.substr(at + 8), nullptr, 16);
        return (blocked & (1ULL << (SIGTERM - 1))) != 0;
    }

    // A program for run mode that leaves a mark of its name.
    void add_program(const std::string& name) const {
        std::filesystem::create_directories(dir_ / "marks");
        // The launcher starts programs through the shell.
        if (!std::filesystem::exists(dir_ / "bin/sh")) {
            std::filesystem::create_symlink("/bin/sh", dir_ / "bin/sh");
        }
        quorle_testing::write_file(dir_ / "bin" / name,
                                   "#!/bin/sh\necho ran > " + mark(name).string() + "\n", 0755);
    }
};

// What was added while the standbys sat ready is listed when they are shown; the popup on screen
// is the standby itself; and the next standby of that mode starts only once it has closed.
TEST_F(DaemonStandbys, AShowHandsOverToTheStandbyWhichListsWhatCameMeanwhile) {
    const pid_t run = ready("run");
    const pid_t drun = ready("drun");
    add_program("qadded");
    add_program("qdeskexec");
    quorle_testing::write_file(dir_ / "share/applications/qdesk.desktop",
                               "[Desktop Entry]\nType=Application\nName=Qdesk Added\nExec=" +
                                   (dir_ / "bin/qdeskexec").string() + "\n");

    show("run");
    ASSERT_TRUE(one_shown()) << daemon_->out();
    EXPECT_NE(daemon_->out().find(fmt::format("Showing the run standby (process {})", run)),
              std::string::npos)
        << daemon_->out();
    // While it is on screen, no other run standby was started: the daemon's children are the
    // shown one and the drun standby.
    EXPECT_EQ(popups(), (std::vector<pid_t>{run, drun}) ) << daemon_->out();
    type("qadded");
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(mark("qadded")); }, patience))
        << daemon_->out();
    EXPECT_TRUE(wait_until([&] { return ended(run); }, patience));
    const pid_t next = ready("run", 2);
    EXPECT_NE(next, run);

    show("drun");
    ASSERT_TRUE(one_shown()) << daemon_->out();
    EXPECT_NE(daemon_->out().find(fmt::format("Showing the drun standby (process {})", drun)),
              std::string::npos)
        << daemon_->out();
    type("Qdesk Added");
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(mark("qdeskexec")); }, patience))
        << daemon_->out();
}

// A desktop file that is there before the daemon starts, so that its first drun standby reads
// it.
class DaemonStandbysOverADesktopFile : public DaemonStandbys {
  protected:
    void SetUp() override {
        quorle_testing::write_file(desktop(), entry("qold"));
        DaemonStandbys::SetUp();
    }

    std::filesystem::path desktop() const { return dir_ / "share/applications/qedit.desktop"; }

    std::string entry(const std::string& program) const {
        return "[Desktop Entry]\nType=Application\nName=Qedit Entry\nExec=" +
               (dir_ / "bin" / program).string() + "\n";
    }
};

// A desktop file edited while the drun standby sat ready is read anew when it is shown: what is
// launched is the Exec on disk, whether the editor wrote the file in place (as those that do not
// rename do) or renamed a new one over it. Each round's standby has read the last round's file.
TEST_F(DaemonStandbysOverADesktopFile, AnEditedDesktopFileIsLaunchedAsItIsOnDisk) {
    struct Case {
        std::string how;
        std::string before;
        std::string after;
        std::function<void(const std::string&)> edit;
    };
    const std::vector<Case> cases = {
        {"written in place", "qold", "qinplace",
         [&](const std::string& text) {
             struct stat st {};
             ASSERT_EQ(::stat(desktop().c_str(), &st), 0);
             const ino_t inode = st.st_ino;
             std::ofstream(desktop()) << text;
             ASSERT_EQ(::stat(desktop().c_str(), &st), 0);
             EXPECT_EQ(st.st_ino, inode) << "not written in place";
         }},
        {"replaced by a rename", "qinplace", "qrenamed",
         [&](const std::string& text) {
             const auto temporary = dir_ / "share/applications/.qedit.desktop.swp";
             quorle_testing::write_file(temporary, text);
             std::filesystem::rename(temporary, desktop());
         }},
    };
    for (const auto& program : {"qold", "qinplace", "qrenamed"}) add_program(program);
    for (std::size_t round = 0; round < cases.size(); ++round) {
        const Case& c = cases[round];
        SCOPED_TRACE(c.how);
        const pid_t standby = ready("drun", round + 1);
        ASSERT_GT(standby, 0);
        c.edit(entry(c.after));
        const std::size_t reloads = occurrences(daemon_->out(), "has changed since it was loaded");
        show("drun");
        ASSERT_TRUE(one_shown()) << daemon_->out();
        EXPECT_NE(
            daemon_->out().find(fmt::format("Showing the drun standby (process {})", standby)),
            std::string::npos)
            << daemon_->out();
        EXPECT_TRUE(wait_until(
            [&] {
                return occurrences(daemon_->out(), "has changed since it was loaded") ==
                       reloads + 1;
            },
            patience))
            << daemon_->out();
        type("Qedit Entry");
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(mark(c.after)); }, patience))
            << daemon_->out();
        EXPECT_TRUE(wait_until([&] { return ended(standby); }, patience));
        EXPECT_FALSE(std::filesystem::exists(mark(c.before))) << "the old Exec ran";
        std::filesystem::remove(mark(c.after));
    }
}

// The X server held by the test's connection: no other client is served until it is let go, so
// a standby started meanwhile cannot be made.
class ServerHeld {
  public:
    explicit ServerHeld(const quorle_testing::XClient& x) : x_(x) {
        xcb_grab_server(x_.raw());
        x_.sync();
    }
    void release() {
        if (!std::exchange(held_, false)) return;
        xcb_ungrab_server(x_.raw());
        x_.sync();
    }
    ~ServerHeld() { release(); }
    ServerHeld(const ServerHeld&) = delete;
    ServerHeld& operator=(const ServerHeld&) = delete;

  private:
    const quorle_testing::XClient& x_;
    bool held_ = true;
};

// A show that comes while the standby is still being made is that standby's, not a second popup
// started from nothing: it has a head start.
TEST_F(DaemonStandbys, AShowWhileTheStandbyIsBeingMadeHandsOverToIt) {
    const pid_t first = ready("run");
    const pid_t drun = ready("drun");
    add_program("qearly");
    ServerHeld server(*x_);
    const pid_t second = standby_being_made(first, drun);
    ASSERT_GT(second, 0) << daemon_->out();
    show("run");
    EXPECT_TRUE(daemon_->logged(fmt::format(
        "Showing the run standby (process {}) once it is ready\n", second)))
        << daemon_->out();
    server.release();

    ASSERT_TRUE(one_shown()) << daemon_->out();
    auto alive = popups();
    std::sort(alive.begin(), alive.end());
    auto expected = std::vector<pid_t>{second, drun};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(alive, expected) << daemon_->out();
    type("qearly");
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(mark("qearly")); }, patience))
        << daemon_->out();
}

// Hidden again before it was ready, such a standby leaves without coming on screen (told by the
// signal or by its closed channel, whichever it meets first).
TEST_F(DaemonStandbys, AStandbyHiddenBeforeItIsReadyNeverComesOnScreen) {
    const pid_t first = ready("run");
    const pid_t drun = ready("drun");
    ServerHeld server(*x_);
    const pid_t second = standby_being_made(first, drun);
    ASSERT_GT(second, 0) << daemon_->out();
    show("run");
    EXPECT_EQ(daemon_->exchange("{\"command\":\"hide\"}\n"), ok);
    EXPECT_TRUE(daemon_->logged(fmt::format("Closing the popup (process {})\n", second)));
    server.release();

    EXPECT_TRUE(wait_until([&] { return ended(second); }, patience)) << daemon_->out();
    // Shown, it would have closed as a popup does.
    EXPECT_EQ(daemon_->out().find("Received SIGTERM, closing the popup"), std::string::npos)
        << daemon_->out();
    EXPECT_EQ(x_->focus(), owner_);
    for (const xcb_window_t window : x_->windows_named("quorle")) {
        EXPECT_FALSE(x_->viewable(window));
    }
}

// Hide closes a shown standby as it closes any popup.
TEST_F(DaemonStandbys, HideClosesAShownStandby) {
    const pid_t run = ready("run");
    ready("drun");
    show("run");
    ASSERT_TRUE(one_shown()) << daemon_->out();
    EXPECT_EQ(daemon_->exchange("{\"command\":\"hide\"}\n"), ok);
    EXPECT_TRUE(wait_until([&] { return ended(run); }, patience));
    EXPECT_TRUE(daemon_->logged(fmt::format("Closing the popup (process {})\n", run)));
    EXPECT_EQ(x_->focus(), owner_);
}

TEST_F(DaemonStandbys, AKilledStandbyIsReplacedAfterASecond) {
    const pid_t first = ready("run");
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(daemon_->logged(fmt::format(
        " INFO quorle: The run standby (process {}) has ended (SIGKILL); the next starts in "
        "1000 ms\n",
        first)))
        << daemon_->out();
    const pid_t second = ready("run", 2);
    EXPECT_NE(second, first);
    EXPECT_FALSE(ended(second));
}

// Whatever ends the daemon, its standbys leave with it: they sleep on a socket whose other end
// the daemon holds.
TEST_F(DaemonStandbys, StandbysLeaveWithTheDaemonEvenWhenItIsKilled) {
    const pid_t run = ready("run");
    const pid_t drun = ready("drun");
    ASSERT_EQ(::kill(daemon_->pid(), SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return ended(run) && ended(drun); }, patience));
}

// Asleep, neither the daemon nor its standbys make a single context switch.
TEST_F(DaemonStandbys, TheIdleDaemonAndItsStandbysMakeNoWakeUps) {
#if defined(__SANITIZE_THREAD__)
    // Its runtime's own thread wakes up several times a second in every process; the other
    // builds count the program's wake-ups alone.
    GTEST_SKIP() << "ThreadSanitizer's runtime thread wakes up on its own";
#endif
    const std::vector<pid_t> processes = {daemon_->pid(), ready("run"), ready("drun")};
    const auto switches = [&] {
        long total = 0;
        for (const pid_t pid : processes) total += context_switches(pid);
        return total;
    };
    // Once all are asleep, the count stays as it is: a timer anywhere would move it within a
    // few seconds.
    long before = switches();
    ASSERT_TRUE(wait_until(
        [&] {
            std::this_thread::sleep_for(3s);
            const long now = switches();
            return std::exchange(before, now) == now;
        },
        patience))
        << "context switches keep coming";
}

// Without an X server, every standby fails at once: the waits between starts double.
TEST(Daemon, StandbysThatCannotConnectAreStartedLessAndLessOften) {
    const quorle_testing::TempDir dir;
    quorle_testing::write_file(dir / "quorle/config.ini", "[daemon]\nstandby = run\n");
    Daemon daemon({"--daemon"},
                  {{"XDG_CONFIG_HOME", dir.path().string()}, {"DISPLAY", ":4093"}});
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    for (const char* delay : {"1000", "2000", "4000"}) {
        EXPECT_TRUE(daemon.logged(fmt::format("(status 1); the next starts in {} ms\n", delay)))
            << daemon.out();
    }
    // The ends, by the times of their log lines, came at least that far apart.
    std::vector<double> ends;
    const std::string out = daemon.out();
    for (auto at = out.find("has ended"); at != std::string::npos;
         at = out.find("has ended", at + 1)) {
        const auto line = out.rfind('\n', at) + 1;
        // "2026-12-16T05:34:43.933463Z": seconds of the hour
        const double minutes = std::stod(out.substr(line + 14, 2));
        const double seconds = std::stod(out.substr(line + 17, 9));
        ends.push_back(minutes * 60 + seconds);
    }
    ASSERT_GE(ends.size(), 3u) << out;
    for (std::size_t k = 1; k < 3; ++k) {
        double gap = ends[k] - ends[k - 1];
        if (gap < 0) gap += 3600;  // across an hour
        EXPECT_GE(gap, 1.0 * static_cast<double>(1U << (k - 1))) << out;
    }
    EXPECT_EQ(daemon.stop().exit_code, 0);
}

// ---- The socket file -------------------------------------------------------------------------

TEST(Daemon, ReplacesAStaleSocketFile) {
    const quorle_testing::TempDir runtime;
    const std::string path = (runtime / "quorle.sock").string();
    // Bound and closed without removing its file, as a daemon that was killed leaves it.
    ASSERT_TRUE(quorle_testing::bind_and_abandon(path));
    Daemon daemon({"--daemon"}, {}, runtime.path());
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
}

TEST(Daemon, FailsWhenADirectoryStandsAtThePath) {
    const quorle_testing::TempDir runtime;
    std::filesystem::create_directory(runtime / "quorle.sock");
    Daemon daemon({"--daemon"}, {}, runtime.path());
    const auto ended = daemon.process().wait(patience);
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_EQ(ended.err, "Error: " + quorle::quoted((runtime / "quorle.sock").string()) +
                             " is not a socket; not replacing it\n");
    EXPECT_TRUE(std::filesystem::is_directory(runtime / "quorle.sock"));
}

// A daemon started while another one runs (`quorle -d` typed twice, or by accident) must not
// take the socket: the first would go on running out of reach.
TEST(Daemon, ASecondDaemonRefusesAndTheFirstStaysReachable) {
    Daemon first;
    ASSERT_TRUE(first.ready()) << first.out();
    struct stat bound {};
    ASSERT_EQ(::lstat(first.socket().c_str(), &bound), 0);
    for (const std::string option : {"--daemon", "-d"}) {
        SCOPED_TRACE(option);
        Daemon second({option}, {}, first.dir());
        const auto ended = second.process().wait(patience);
        EXPECT_FALSE(ended.timed_out);
        EXPECT_EQ(ended.exit_code, 1);
        EXPECT_EQ(ended.err, "Error: Another daemon is already listening on " +
                                 quorle::quoted(first.socket()) + "\n");
        // The same socket file, still answered by the first daemon.
        struct stat after {};
        ASSERT_EQ(::lstat(first.socket().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, bound.st_ino);
        EXPECT_EQ(first.exchange("{\"command\":\"status\"}\n"), running);
    }
    // The second one's probe was an ordinary status request to the first.
    EXPECT_EQ(occurrences(first.out(), " ERROR "), 0u) << first.out();
    const auto ended = first.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(first.socket()));
}

TEST(Daemon, TheSocketIsOwnerOnlyAndRemovedWhenTheDaemonIsStopped) {
    const mode_t previous = ::umask(0);  // the daemon inherits it
    Daemon daemon;
    ::umask(previous);
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    struct stat status;
    ASSERT_EQ(::stat(daemon.socket().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    const auto ended = daemon.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(daemon.socket()));
}

// ---- Clients ---------------------------------------------------------------------------------

// What a client running as another user (nobody) gets from the socket at `path`.
enum class Probe { Refused, ClosedWithoutReply, Answered, Failed };

Probe probe_as_nobody(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const char request[] = "{\"command\":\"status\"}\n";
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::alarm(60);
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(errno == EACCES ? 0 : 3);
        }
        // The daemon may have hung up already: then the request cannot go, and that is fine.
        static_cast<void>(::send(fd, request, sizeof request - 1, MSG_NOSIGNAL));
        char byte;
        const ssize_t n = ::read(fd, &byte, 1);
        // Closed with our request unread, the connection reads as reset rather than ended.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) ::_exit(1);
        ::_exit(n > 0 ? 2 : 3);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return Probe::Failed;
    switch (WEXITSTATUS(status)) {
        case 0:
            return Probe::Refused;
        case 1:
            return Probe::ClosedWithoutReply;
        case 2:
            return Probe::Answered;
        default:
            return Probe::Failed;
    }
}

TEST(Daemon, RefusesAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    // The file's mode alone keeps them out...
    EXPECT_EQ(probe_as_nobody(daemon.socket()), Probe::Refused);
    // ...and were it wider, the daemon itself would not speak to them.
    ASSERT_EQ(::chmod(daemon.socket().c_str(), 0666), 0);
    EXPECT_EQ(probe_as_nobody(daemon.socket()), Probe::ClosedWithoutReply);
    EXPECT_TRUE(daemon.logged(" WARN quorle::ipc::server: Refused a connection from user 65534\n"))
        << daemon.out();
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    // The reply may reach us before the daemon's log line does.
    EXPECT_TRUE(daemon.logged("Received command:")) << daemon.out();
    EXPECT_EQ(occurrences(daemon.out(), "Received command:"), 1u) << daemon.out();
}

TEST(Daemon, ASilentClientDelaysNobodyElse) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    auto silent = base::connect_unix(daemon.socket());
    ASSERT_TRUE(silent.has_value());
    // Accepted first (connections are accepted in order), it keeps its thread waiting.
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    EXPECT_EQ(daemon.exchange("{\"command\":\"hide\"}\n"), ok);
    ASSERT_TRUE(base::write_all(silent->get(), "{\"command\":\"status\"}\n").has_value());
    EXPECT_EQ(Daemon::read_to_end(*silent), running);
}

TEST(Daemon, ConcurrentShowAndHideAreBothAcknowledgedAndHandled) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    const std::string requests[] = {"{\"command\":\"show\",\"args\":{\"mode\":\"run\"}}\n",
                                    "{\"command\":\"hide\"}\n"};
    std::string replies[2];
    std::barrier start(2);
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i) {
        clients.emplace_back([&, i] {
            auto client = base::connect_unix(daemon.socket());
            start.arrive_and_wait();
            if (!client || !base::write_all(client->get(), requests[i])) return;
            replies[i] = Daemon::read_to_end(*client);
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(replies[0], ok);
    EXPECT_EQ(replies[1], ok);
    ASSERT_TRUE(daemon.logged("Received command: Hide\n")) << daemon.out();
    ASSERT_TRUE(daemon.logged(R"(Received command: Show { mode: "run", source: None })"))
        << daemon.out();
    EXPECT_EQ(occurrences(daemon.out(), "Received command:"), 2u) << daemon.out();
}

TEST(Daemon, InvalidUtf8GetsNoReplyAndOneErrorLine) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    EXPECT_EQ(daemon.exchange("{\"command\":\"st\xff\"}\n"), "");
    EXPECT_TRUE(daemon.logged(
        " ERROR quorle::ipc::server: Client handler error: stream did not contain valid UTF-8\n"))
        << daemon.out();
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    EXPECT_EQ(occurrences(daemon.out(), " ERROR "), 1u) << daemon.out();
}

TEST(Daemon, ARequestLineLongerThan64KiBIsRefused) {
    const std::string too_long =
        "{\"success\":false,\"error\":\"Invalid request: request line too long\"}\n";
    const std::string request = "{\"command\":\"status\"}";
    struct Case {
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {request + std::string(65535 - request.size(), ' ') + "\n", running},  // 64 KiB in all
        {request + std::string(65536 - request.size(), ' ') + "\n", too_long},
        {request + std::string(1 << 20, ' ') + "\n", too_long},
    };
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    for (const Case& c : cases) {
        auto client = base::connect_unix(daemon.socket());
        ASSERT_TRUE(client.has_value());
        // The daemon stops reading at the cap, so the rest may never be taken: write it aside.
        std::thread writer(
            [&] { static_cast<void>(base::write_all(client->get(), c.line)); });
        const std::string reply = Daemon::read_to_end(*client);
        ::shutdown(client->get(), SHUT_RDWR);
        writer.join();
        EXPECT_EQ(reply, c.reply) << c.line.size();
    }
}

using quorle_testing::proc_status;

// Hostile clients of every kind, with well-formed requests among them: each request is answered
// exactly, and afterwards the daemon is back to its idle threads and memory.
TEST(Daemon, AThousandHostileConnectionsLeaveEveryRequestAnsweredAndTheDaemonIdle) {
    std::map<std::string, std::string> env;
    // The sanitizer's quarantine would hold freed memory back and hide whether it was freed.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1";
    Daemon daemon({"--daemon"}, env);
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    const std::string too_long =
        "{\"success\":false,\"error\":\"Invalid request: request line too long\"}\n";
    const std::string invalid = "{\"success\":false,\"error\":\"Invalid request: ";
    enum Kind { garbage, half_close, bad_utf8, no_newline, request, kinds };
    const std::string megabyte(1 << 20, '{');
    // Runs `count` connections, `clients` at a time; returns the failures seen.
    const auto storm = [&](int count) {
        std::atomic<int> next{0};
        std::vector<std::string> failures;
        std::mutex failures_mutex;
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c) {
            clients.emplace_back([&] {
                for (int i = next++; i < count; i = next++) {
                    auto client = base::connect_unix(daemon.socket());
                    std::string reply = "(no connection)";
                    bool good = false;
                    if (client) {
                        const int fd = client->get();
                        switch (static_cast<Kind>(i % kinds)) {
                            case garbage:
                                static_cast<void>(base::write_all(fd, "\x01garbage}{\n"));
                                reply = Daemon::read_to_end(*client);
                                good = reply.starts_with(invalid);
                                break;
                            case half_close:
                                ::shutdown(fd, SHUT_WR);
                                reply = Daemon::read_to_end(*client);
                                good = reply.starts_with(invalid);
                                break;
                            case bad_utf8:
                                static_cast<void>(
                                    base::write_all(fd, "{\"command\":\"\xC3\x28\"}\n"));
                                reply = Daemon::read_to_end(*client);
                                good = reply.empty();
                                break;
                            case no_newline:
                                // The daemon stops reading at its cap and closes: the rest of
                                // the write fails, which is expected.
                                static_cast<void>(base::write_all(fd, megabyte));
                                reply = Daemon::read_to_end(*client);
                                good = reply == too_long;
                                break;
                            case request:
                            case kinds:
                                static_cast<void>(
                                    base::write_all(fd, "{\"command\":\"status\"}\n"));
                                reply = Daemon::read_to_end(*client);
                                good = reply == running;
                                break;
                        }
                    }
                    if (!good) {
                        const std::lock_guard lock(failures_mutex);
                        failures.push_back(fmt::format("#{} (kind {}): {}", i, i % kinds,
                                                       reply.substr(0, 200)));
                    }
                }
            });
        }
        for (auto& client : clients) client.join();
        return failures;
    };
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer starts a thread of its own along with the program's first thread, which
    // here is the first connection's: it stays.
    constexpr long sanitizer_threads = 1;
#else
    constexpr long sanitizer_threads = 0;
#endif
    // Measured before any connection: only the daemon's main thread.
    const long idle_threads = proc_status(daemon.pid(), "Threads") + sanitizer_threads;
    const auto back_to_idle = [&] {
        return wait_until([&] { return proc_status(daemon.pid(), "Threads") == idle_threads; },
                          patience);
    };
    // A first round sets up what is kept for reuse (thread stacks, allocator pools).
    EXPECT_EQ(storm(200), std::vector<std::string>{});
    ASSERT_TRUE(back_to_idle()) << proc_status(daemon.pid(), "Threads");
    [[maybe_unused]] const long idle_kb = proc_status(daemon.pid(), "VmRSS");
    EXPECT_EQ(storm(1000), std::vector<std::string>{});
    ASSERT_TRUE(back_to_idle()) << proc_status(daemon.pid(), "Threads");
    [[maybe_unused]] const long after_kb = proc_status(daemon.pid(), "VmRSS");
#if !defined(__SANITIZE_THREAD__)
    // The 200 megabyte requests alone would be 200 MiB if any were kept.
    EXPECT_LE(after_kb, idle_kb + 8 * 1024) << "idle " << idle_kb << " kB";
#endif
    EXPECT_EQ(daemon.exchange("{\"command\":\"status\"}\n"), running);
    EXPECT_EQ(occurrences(daemon.out(), "stream did not contain valid UTF-8"), 240u);
    const auto stopped = daemon.stop();
    EXPECT_EQ(stopped.exit_code, 0) << daemon.out();
}

// The lowest descriptor number `pid` has free: the one its next accept gets.
int lowest_free_descriptor(pid_t pid) {
    for (int fd = 0;; ++fd) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(fmt::format("/proc/{}/fd/{}", pid, fd), ec)) return fd;
    }
}

TEST(Daemon, AcceptFailuresAreLoggedAndRetriedUntilTheConnectionFits) {
    Daemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.out();
    // Room for exactly one more descriptor, one connection: descriptors are numbered from the
    // lowest free one, and none may reach the limit.
    const int spare = lowest_free_descriptor(daemon.pid());
    rlimit limit{};
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    const rlim_t usual = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(spare) + 1;
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    auto first = base::connect_unix(daemon.socket());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(wait_until([&] { return lowest_free_descriptor(daemon.pid()) > spare; }, patience));

    auto second = base::connect_unix(daemon.socket());
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(base::write_all(second->get(), "{\"command\":\"status\"}\n").has_value());
    EXPECT_TRUE(daemon.logged(
        " ERROR quorle::ipc::server: Accept error: " + quorle::Error::os(EMFILE).message() + "\n"))
        << daemon.out();
    // Once descriptors are free again, the waiting connection is taken after all.
    limit.rlim_cur = usual;
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    EXPECT_EQ(Daemon::read_to_end(*second), running);
    ASSERT_TRUE(base::write_all(first->get(), "{\"command\":\"hide\"}\n").has_value());
    EXPECT_EQ(Daemon::read_to_end(*first), ok);
    const auto ended = daemon.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.out << ended.err;
}

TEST(Daemon, AConnectionThreadThatCannotStartStopsTheDaemon) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // A user nobody else runs as, so that the task limit below counts the daemon alone.
    const uid_t user = 3'000'000 + static_cast<uid_t>(::getpid() % 1'000'000);
    const quorle_testing::TempDir runtime;
    ASSERT_EQ(::chown(runtime.path().c_str(), user, user), 0);
    // With a limit of one task, the daemon itself, its first thread cannot start.
    Daemon daemon({"--daemon"}, {}, runtime.path(),
                  {"prlimit", "--nproc=1:1", "setpriv", fmt::format("--reuid={}", user),
                   fmt::format("--regid={}", user), "--clear-groups"});
    ASSERT_TRUE(daemon.ready()) << daemon.out() << daemon.process().err_so_far();
    auto client = base::connect_unix(daemon.socket());
    ASSERT_TRUE(client.has_value());
    // The daemon may be gone before the request is written; either way nothing comes back.
    static_cast<void>(base::write_all(client->get(), "{\"command\":\"status\"}\n"));
    EXPECT_EQ(Daemon::read_to_end(*client), "");
    const auto ended = daemon.process().wait(patience);
    EXPECT_NE(ended.exit_code, 0);
    EXPECT_NE(ended.err.find("failed to spawn thread"), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(quorle::Error::os(EAGAIN).message()), std::string::npos) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(daemon.socket()));
}

}  // namespace
