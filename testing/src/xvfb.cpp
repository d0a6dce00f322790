// Starting and stopping a private Xvfb: the server picks a free display number and writes it
// to a pipe (-displayfd); the start is complete once a client can connect.
#include "quorle_testing/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/fd.hpp"
#include "quorle_testing/files.hpp"
#include "quorle_testing/wait.hpp"

namespace quorle_testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> server_args(const XvfbOptions& options, int display_fd) {
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(display_fd),
                                     "-nolisten",     "tcp",        "-noreset",
                                     "-screen",       "0",          options.screen};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    return args;
}

/// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void exec_server(char* const* argv, int log_fd) {
    // The server must not outlive a test process that crashes or is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(log_fd, STDOUT_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    ::execv(argv[0], argv);
    ::_exit(127);
}

/// Reads the display number the server writes once it listens; absent on EOF or timeout.
std::optional<int> read_display_number(int fd, Clock::time_point deadline) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return std::atoi(text.c_str());
}

bool accepts_connections(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

}  // namespace

std::expected<Xvfb, std::string> Xvfb::start(const XvfbOptions& options) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
    base::Fd read_end(pipe_fds[0]);
    base::Fd write_end(pipe_fds[1]);
    char log_template[] = "/tmp/quorle-xvfb-log-XXXXXX";
    base::Fd log(::mkstemp(log_template));
    if (log.get() < 0) return std::unexpected("cannot create the server log file");
    const std::string log_path = log_template;

    // The pipe was made close-on-exec; only this duplicate of its write end crosses exec.
    base::Fd inherited(::dup(write_end.get()));
    std::vector<std::string> args = server_args(options, inherited.get());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::fcntl(log.get(), F_SETFD, FD_CLOEXEC);

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("fork failed");
    if (pid == 0) exec_server(argv.data(), log.get());
    write_end.reset();
    inherited.reset();

    const auto deadline = Clock::now() + options.timeout;
    const auto number = read_display_number(read_end.get(), deadline);
    if (!number) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::string why = "Xvfb did not report a display: " + read_file(log_path);
        ::unlink(log_path.c_str());
        return std::unexpected(why);
    }
    Xvfb server(pid, *number);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const bool ready = wait_until([&] { return accepts_connections(server.display()); }, left);
    std::string log_text = read_file(log_path);
    ::unlink(log_path.c_str());
    if (!ready)
        return std::unexpected("Xvfb on " + server.display() + " refused clients: " + log_text);
    return server;
}

Xvfb::Xvfb(Xvfb&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      number_(other.number_),
      display_(std::move(other.display_)) {}

Xvfb& Xvfb::operator=(Xvfb&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        number_ = other.number_;
        display_ = std::move(other.display_);
    }
    return *this;
}

Xvfb::~Xvfb() {
    stop();
}

void Xvfb::stop() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A server that does not finish shutting down (seen once on a loaded machine, after every
    // test had passed) must not hold the test process until ctest's timeout: it is killed.
    const bool ended = wait_until(
        [this] {
            const pid_t reaped = ::waitpid(pid_, nullptr, WNOHANG);
            return reaped == pid_ || (reaped < 0 && errno != EINTR);
        },
        std::chrono::seconds(30));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

const Xvfb* shared_xvfb() {
    static std::string failure;
    static std::optional<Xvfb> server = [] {
        auto started = Xvfb::start();
        if (!started) {
            failure = started.error();
            return std::optional<Xvfb>();
        }
        ::setenv("DISPLAY", started->display().c_str(), 1);
        return std::optional<Xvfb>(std::move(*started));
    }();
    if (!server) {
        ADD_FAILURE() << "cannot start Xvfb: " << failure;
        return nullptr;
    }
    return &*server;
}

void XvfbTest::SetUp() {
    xvfb_ = shared_xvfb();
    ASSERT_NE(xvfb_, nullptr);
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
}

}  // namespace quorle_testing
