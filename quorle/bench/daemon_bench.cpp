// The daemon from outside: starts `quorle --daemon` with a private runtime directory and
// measures what a user binding it to a hotkey cares about: the round trip of one request, a
// burst of concurrent clients, the cost of idle connections, memory and threads after the
// burst, and how often an idle daemon wakes up.
//
// usage: daemon-bench PATH/TO/quorle
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/unix_socket.hpp"
#include "fs.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string status_request = "{\"command\":\"status\"}\n";
const std::string status_reply = "{\"success\":true,\"data\":{\"running\":true}}\n";

// One exchange on a fresh connection; the reply, or nothing when the connection failed.
std::optional<std::string> exchange(const std::string& socket) {
    auto fd = base::connect_unix(socket);
    if (!fd || !base::write_all(fd->get(), status_request)) return std::nullopt;
    auto line = base::read_line(fd->get(), 4096);
    if (!line) return std::nullopt;
    return line->bytes;
}

// A field of /proc/PID/status summed over the process's threads ("Threads" and "VmRSS" are
// process-wide already, so they are read from the process itself).
long status_field(pid_t pid, const std::string& field, bool per_thread = false) {
    auto read_one = [&](const fs::path& file) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
        }
        return 0L;
    };
    const fs::path proc = fmt::format("/proc/{}", pid);
    if (!per_thread) return read_one(proc / "status");
    long sum = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        sum += read_one(task.path() / "status");
    }
    return sum;
}

long wakeups(pid_t pid) {
    return status_field(pid, "voluntary_ctxt_switches", true) +
           status_field(pid, "nonvoluntary_ctxt_switches", true);
}

// Waits up to `limit` for `condition`, checking every 10 ms; whether it held.
template <typename F>
bool settle(F condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: daemon-bench PATH/TO/quorle\n");
        return 2;
    }
    // A thousand open connections need more descriptors than the usual soft limit, here and in
    // the daemon, which inherits it.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &files);

    std::string pattern = (fs::temp_directory_path() / "quorle-daemon-bench-XXXXXX").string();
    const fs::path runtime = mkdtemp(pattern.data());
    const std::string socket = (runtime / "quorle.sock").string();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("DISPLAY");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* daemon_argv[] = {argv[1], const_cast<char*>("--daemon"), nullptr};
    pid_t daemon = -1;
    if (posix_spawn(&daemon, argv[1], &actions, nullptr, daemon_argv, environ) != 0) {
        std::perror("daemon-bench: starting the daemon");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!settle([&] { return exchange(socket).has_value(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "daemon-bench: the daemon did not answer\n");
        kill(daemon, SIGKILL);
        return 1;
    }
    // Idle: the main thread alone, once the thread that answered the first request has gone.
    settle([&] { return status_field(daemon, "Threads") == 1; }, std::chrono::seconds(10));
    const long idle_threads = status_field(daemon, "Threads");
    const long idle_rss = status_field(daemon, "VmRSS");

    // Round trip of one status request on a fresh connection, one client at a time.
    constexpr int warm_up = 200;
    constexpr int rounds = 2000;
    std::vector<double> micros;
    for (int i = 0; i < warm_up + rounds; ++i) {
        const auto start = Clock::now();
        const auto reply = exchange(socket);
        const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (reply != status_reply) {
            std::fprintf(stderr, "daemon-bench: wrong reply in the latency run\n");
            return 1;
        }
        if (i >= warm_up) micros.push_back(took);
    }
    fmt::print(
        "status round trip: median {:.0f} us, p99 {:.0f} us over {} requests "
        "(target well under 1 ms)\n",
        percentile(micros, 0.5), percentile(micros, 0.99), rounds);

    // A burst: 8 clients with 125 requests each, every reply checked.
    constexpr int clients = 8;
    constexpr int per_client = 125;
    std::atomic<int> correct = 0;
    const auto burst_start = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                for (int i = 0; i < per_client; ++i) {
                    if (exchange(socket) == status_reply) ++correct;
                }
            });
        }
    }
    const auto burst_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - burst_start).count();
    fmt::print(
        "{} status requests from {} concurrent clients: {} answered correctly in {:.0f} ms "
        "(target: all, under 1000 ms)\n",
        clients * per_client, clients, correct.load(), burst_ms);

    // Back to idle: every connection thread gone.
    settle([&] { return status_field(daemon, "Threads") <= idle_threads; },
           std::chrono::seconds(30));
    fmt::print("idle before: {} threads, {} KiB resident; after the requests: {} threads, {} KiB\n",
               idle_threads, idle_rss, status_field(daemon, "Threads"),
               status_field(daemon, "VmRSS"));

    // A thousand clients that connect and say nothing: one waiting thread each.
    constexpr int idle_clients = 1000;
    std::vector<quorle::Fd> silent;
    for (int i = 0; i < idle_clients; ++i) {
        auto fd = base::connect_unix(socket);
        if (!fd) {
            std::fprintf(stderr, "daemon-bench: connection %d failed: %s\n", i,
                         fd.error().message().c_str());
            break;
        }
        silent.push_back(std::move(*fd));
    }
    const auto expected_threads = idle_threads + static_cast<long>(silent.size());
    settle([&] { return status_field(daemon, "Threads") >= expected_threads; },
           std::chrono::seconds(30));
    const long silent_rss = status_field(daemon, "VmRSS");
    fmt::print("{} silent connections: {} threads, resident memory {} KiB ({:.1f} KiB each)\n",
               silent.size(), status_field(daemon, "Threads"), silent_rss,
               static_cast<double>(silent_rss - idle_rss) / static_cast<double>(idle_clients));
    silent.clear();

    // The C library keeps up to 40 MiB of finished threads' stacks for reuse, with the pages
    // they touched: after a thousand threads at once that stays resident (and bounded).
    settle([&] { return status_field(daemon, "Threads") <= idle_threads; },
           std::chrono::seconds(30));
    fmt::print("after the silent connections closed: {} threads, {} KiB resident\n",
               status_field(daemon, "Threads"), status_field(daemon, "VmRSS"));

    // An idle daemon should not wake at all.
    const long before = wakeups(daemon);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long woke = wakeups(daemon) - before;
    fmt::print("idle daemon over 10 s: {} wake-ups (context switches; target 0)\n", woke);

    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    fs::remove_all(runtime);
    fmt::print("stopped with SIGTERM: exit status {}\n",
               WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    return 0;
}
