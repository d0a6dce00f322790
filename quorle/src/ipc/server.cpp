// The control socket's server, its connection threads and the command queue between them.
#include "ipc/server.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "base/unix_socket.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace quorle::ipc {

namespace detail {

// The queue proper. The mutex guards everything but `ready`, an eventfd that senders bump after
// every change the receiver should see.
struct QueueState {
    std::mutex mutex;
    std::deque<IpcCommand> commands;
    std::size_t senders = 1;
    bool receiver_alive = true;
    Fd ready;

    void wake() const {
        // Only fails when the counter would overflow, and then it is readable anyway.
        const std::uint64_t one = 1;
        static_cast<void>(::write(ready.get(), &one, sizeof one));
    }
};

}  // namespace detail

namespace {

const auto& log() {
    static const auto logger = logging::logger("quorle::ipc::server");
    return logger;
}

// What one detached connection thread owns.
struct ClientJob {
    Fd stream;
    CommandSender sender;
    CommandCheck check;
};

void* run_client(void* arg) {
    const std::unique_ptr<ClientJob> job(static_cast<ClientJob*>(arg));
    static_cast<void>(serve_client(job->stream, job->sender, job->check));
    return nullptr;
}

// Starts a detached thread with a small stack serving `stream`.
Result<void> start_client_thread(Fd stream, CommandSender sender, CommandCheck check) {
    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0) {
        return std::unexpected(Error::os(rc).context("failed to spawn thread"));
    }
    int rc = pthread_attr_setstacksize(&attr, client_stack_bytes);
    if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto job = std::make_unique<ClientJob>(ClientJob{std::move(stream), std::move(sender), check});
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run_client, job.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(Error::os(rc).context("failed to spawn thread"));
    static_cast<void>(job.release());  // the thread owns it now
    return {};
}

Result<void> handle_client(const Fd& stream, const CommandSender& sender, CommandCheck check) {
    auto line = base::read_line(stream.get(), base::control::max_request_bytes);
    if (!line) return std::unexpected(line.error());
    Response reply;
    if (line->too_long) {
        reply = Response::failure(std::string(base::control::request_too_long_error));
    } else {
        if (auto text = base::require_utf8(line->bytes); !text) return text;
        auto request = parse_request(line->bytes);
        if (!request) {
            reply = Response::failure("Invalid request: " + request.error().to_string());
        } else {
            Dispatch dispatched = dispatch(*request);
            reply = std::move(dispatched.reply);
            if (dispatched.command && check != nullptr) {
                if (auto checked = check(*dispatched.command); !checked) {
                    dispatched.command.reset();
                    reply = Response::failure(checked.error().one_line());
                }
            }
            if (dispatched.command) {
                if (auto sent = sender.send(std::move(*dispatched.command)); !sent) return sent;
            }
        }
    }
    return base::write_all(stream.get(), reply.to_line());
}

// How long a daemon already at the path gets to answer the status request that finds it.
constexpr std::chrono::seconds probe_patience{5};

// Makes way for the listener at `path`: nothing there, or a socket file of our own that nobody
// listens on (a daemon that died left it), which is removed. Anything else stays where it is and
// is the error: a live daemon keeps its socket, and a file that is not a socket, or is another
// user's, is nobody's to delete but its owner's.
Result<void> clear_path(const std::string& path) {
    const std::string named = quorle::quoted(path);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(Error::os(errno).context("Cannot inspect " + named));
    }
    if (!S_ISSOCK(status.st_mode)) {
        return fail(named + " is not a socket; not replacing it");
    }
    if (status.st_uid != ::geteuid()) {
        return fail(fmt::format("{} belongs to user {}; not replacing it", named, status.st_uid));
    }
    auto connected = base::connect_unix(path);
    if (!connected) {
        // Only a refused connection says that nobody listens; gone meanwhile is as good.
        if (connected.error().code() == ENOENT) return {};
        if (connected.error().code() != ECONNREFUSED) {
            return std::unexpected(connected.error().context(
                "Cannot tell whether a daemon listens on " + named + "; not replacing it"));
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail_os(errno);
        return {};
    }
    // Somebody listens. Ask it what a client would, so that a daemon there logs an ordinary
    // status request rather than a connection that went away unanswered.
    const int fd = connected->get();
    if (const auto peer = base::peer_uid(fd); peer && !base::is_trusted_peer(*peer)) {
        return fail(
            fmt::format("{} is served by a process of user {}; not replacing it", named, *peer));
    }
    bool answered = false;
    if (base::write_all(fd, "{\"command\":\"status\"}\n")) {
        const auto reply = base::read_line(fd, base::control::max_request_bytes,
                                           std::chrono::steady_clock::now() + probe_patience);
        answered = reply && !reply->bytes.empty();
    }
    return fail(answered ? "Another daemon is already listening on " + named
                         : "Something is already listening on " + named);
}

}  // namespace

// ---- Commands --------------------------------------------------------------------------------

std::string IpcCommand::to_string() const {
    struct Printer {
        std::string operator()(const Show& show) const {
            return fmt::format("Show {{ mode: {}, source: {} }}", quorle::quoted_excerpt(show.mode),
                               show.source
                                   ? fmt::format("Some({})", quorle::quoted_excerpt(*show.source))
                                   : "None");
        }
        std::string operator()(const Hide&) const { return "Hide"; }
        std::string operator()(const Toggle& toggle) const {
            return fmt::format("Toggle {{ mode: {} }}", quorle::quoted_excerpt(toggle.mode));
        }
        std::string operator()(const Status&) const { return "Status"; }
    };
    return std::visit(Printer{}, kind);
}

Dispatch dispatch(const Request& request) {
    const std::string& command = request.command;
    if (command == "show") {
        return {IpcCommand{IpcCommand::Show{request.mode(), request.source()}}, Response::ok()};
    }
    if (command == "hide") return {IpcCommand{IpcCommand::Hide{}}, Response::ok()};
    if (command == "toggle") {
        return {IpcCommand{IpcCommand::Toggle{request.mode()}}, Response::ok()};
    }
    if (command == "status") {
        return {IpcCommand{IpcCommand::Status{}},
                Response::with_data(nlohmann::json{{"running", true}})};
    }
    return {std::nullopt, Response::failure("Unknown command: " + command)};
}

// ---- The queue -------------------------------------------------------------------------------

CommandSender::CommandSender(std::shared_ptr<detail::QueueState> state)
    : state_(std::move(state)) {}

CommandSender::CommandSender(const CommandSender& other) : state_(other.state_) {
    if (state_) {
        const std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
}

CommandSender& CommandSender::operator=(const CommandSender& other) {
    if (this != &other) *this = CommandSender(other);
    return *this;
}

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

CommandSender::~CommandSender() {
    release();
}

void CommandSender::release() {
    if (!state_) return;
    bool last;
    {
        const std::lock_guard lock(state_->mutex);
        last = --state_->senders == 0;
    }
    // The receiver learns that the queue closed the way it learns of a command.
    if (last) state_->wake();
    state_.reset();
}

Result<void> CommandSender::send(IpcCommand command) const {
    if (!state_) return fail("sending on a closed channel");
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return fail("sending on a closed channel");
        state_->commands.push_back(std::move(command));
    }
    state_->wake();
    return {};
}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
    std::swap(state_, other.state_);
    return *this;
}

CommandReceiver::~CommandReceiver() {
    if (!state_) return;
    const std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->commands.clear();
}

std::expected<IpcCommand, TryRecvError> CommandReceiver::try_recv() const {
    if (!state_) return std::unexpected(TryRecvError::Disconnected);
    const std::lock_guard lock(state_->mutex);
    if (!state_->commands.empty()) {
        IpcCommand command = std::move(state_->commands.front());
        state_->commands.pop_front();
        return command;
    }
    if (state_->senders == 0) return std::unexpected(TryRecvError::Disconnected);
    return std::unexpected(TryRecvError::Empty);
}

int CommandReceiver::ready_fd() const {
    return state_ ? state_->ready.get() : -1;
}

void CommandReceiver::clear_ready() const {
    if (!state_) return;
    std::uint64_t count;
    static_cast<void>(::read(state_->ready.get(), &count, sizeof count));
}

Result<std::pair<CommandSender, CommandReceiver>> command_queue() {
    auto state = std::make_shared<detail::QueueState>();
    state->ready = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (state->ready.get() < 0) return fail_os(errno);
    return std::pair{CommandSender(state), CommandReceiver(state)};
}

// ---- Connections -----------------------------------------------------------------------------

Result<void> serve_client(const Fd& stream, const CommandSender& sender, CommandCheck check) {
    auto served = handle_client(stream, sender, check);
    if (!served) log()->error("Client handler error: {}", served.error().message());
    return served;
}

Result<IpcServer> IpcServer::create(CommandCheck check) {
    const std::string path = socket_path();
    if (auto cleared = clear_path(path); !cleared) return std::unexpected(cleared.error());

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return fail_os(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.data(), path.size());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) return fail_os(errno);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // The socket file takes its mode from the umask at bind: owner-only from its first instant,
    // whatever umask we were started with. No other thread runs yet to see the narrower umask.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length);
    const int bind_error = errno;
    ::umask(previous);
    if (bound != 0) return fail_os(bind_error);
    if (::listen(listener.get(), SOMAXCONN) != 0) return fail_os(errno);

    // The file we made, so that release can tell it from one another daemon put there since.
    struct stat bound_file {};
    if (::lstat(path.c_str(), &bound_file) != 0) return fail_os(errno);

    auto queue = command_queue();
    if (!queue) return std::unexpected(queue.error());
    log()->info("IPC server listening on {}", quorle::quoted(path));
    return IpcServer(std::move(listener), std::move(queue->first), std::move(queue->second),
                     FileId{bound_file.st_dev, bound_file.st_ino}, check);
}

IpcServer::~IpcServer() {
    // A moved-from server owns no socket file.
    if (listener_.get() < 0) return;
    const std::string path = socket_path();
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && status.st_dev == socket_file_.device &&
        status.st_ino == socket_file_.inode) {
        static_cast<void>(::unlink(path.c_str()));
    }
}

Result<void> IpcServer::poll() const {
    int accepted;
    do {
        accepted = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    accept_failing_ = accepted < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (accept_failing_) log()->error("Accept error: {}", Error::os(errno).message());
    if (accepted < 0) return {};
    Fd stream(accepted);
    // Whoever can reach the socket file may connect, so ask the kernel who it is.
    const auto uid = base::peer_uid(stream.get());
    if (!uid) {
        log()->warn("Refused a connection whose user could not be read: {}", uid.error().message());
        return {};
    }
    if (!base::is_trusted_peer(*uid)) {
        log()->warn("Refused a connection from user {}", *uid);
        return {};
    }
    return start_client_thread(std::move(stream), sender_, check_);
}

}  // namespace quorle::ipc
