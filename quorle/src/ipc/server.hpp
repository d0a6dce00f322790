// The daemon's end of the control socket: the commands it hands on, the queue that carries them
// from the connection threads to the daemon loop, and the server that accepts connections.
//
// The main thread accepts; every accepted connection gets a detached thread of its own, which
// reads one request, queues its command, answers and closes. A slow or silent client therefore
// holds up nobody but itself, and the queue is the only thing the threads share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "error.hpp"
#include "fs.hpp"
#include "base/control_protocol.hpp"

namespace quorle::ipc {

// The protocol's records and socket path are the lowest layer's, shared with quorlectl.
using base::control::parse_request;
using base::control::Request;
using base::control::Response;
using base::control::socket_path;

/// What a request asks of the daemon loop, with the argument defaults already applied.
struct IpcCommand {
    /// Open a popup for `mode`, with `source` for script mode.
    struct Show {
        std::string mode;
        std::optional<std::string> source;
        bool operator==(const Show&) const = default;
    };
    /// Close the open popup.
    struct Hide {
        bool operator==(const Hide&) const = default;
    };
    /// Open a popup for `mode` (never closes one).
    struct Toggle {
        std::string mode;
        bool operator==(const Toggle&) const = default;
    };
    /// Is a daemon there? The server answers it by itself.
    struct Status {
        bool operator==(const Status&) const = default;
    };

    std::variant<Show, Hide, Toggle, Status> kind;

    /// The printable form the daemon logs: `Show { mode: "drun", source: None }`,
    /// `Show { mode: "run", source: Some("x") }`, `Toggle { mode: "window" }`, `Hide`, `Status`.
    /// Texts are quoted with escapes, as paths are in log lines.
    std::string to_string() const;

    bool operator==(const IpcCommand&) const = default;
};

/// What the server does with one parsed request: the command to queue (none for an unknown
/// command) and the reply to write once it is queued.
struct Dispatch {
    std::optional<IpcCommand> command;
    Response reply;
};

/// Maps a request to its command and reply: "show", "hide", "toggle" and "status" (matched
/// exactly) succeed, status with data {"running":true}; anything else fails with
/// "Unknown command: " and the command text as received.
Dispatch dispatch(const Request& request);

namespace detail {
struct QueueState;
}

class CommandReceiver;

/// Why a non-blocking take found no command.
enum class TryRecvError {
    Empty,         ///< nothing queued now
    Disconnected,  ///< nothing queued and every sending end is gone: nothing ever will be
};

/// A sending end of the command queue. Copies are further senders; the queue reports closed
/// once the last of them is gone.
class CommandSender {
  public:
    CommandSender() = default;
    CommandSender(const CommandSender& other);
    CommandSender& operator=(const CommandSender& other);
    CommandSender(CommandSender&& other) noexcept = default;
    CommandSender& operator=(CommandSender&& other) noexcept;
    ~CommandSender();

    /// Queues `command` without blocking. Fails with "sending on a closed channel" when the
    /// receiving end is gone.
    Result<void> send(IpcCommand command) const;

  private:
    friend Result<std::pair<CommandSender, CommandReceiver>> command_queue();
    explicit CommandSender(std::shared_ptr<detail::QueueState> state);
    void release();
    std::shared_ptr<detail::QueueState> state_;
};

/// The one receiving end of the command queue.
class CommandReceiver {
  public:
    CommandReceiver(CommandReceiver&& other) noexcept = default;
    CommandReceiver& operator=(CommandReceiver&& other) noexcept;
    CommandReceiver(const CommandReceiver&) = delete;
    CommandReceiver& operator=(const CommandReceiver&) = delete;
    ~CommandReceiver();

    /// Takes the oldest command without blocking.
    std::expected<IpcCommand, TryRecvError> try_recv() const;

    /// A descriptor that polls readable whenever a command may have arrived or the last sender
    /// has gone since the last `clear_ready`. Lets the daemon sleep until there is work instead
    /// of checking the queue on a timer.
    int ready_fd() const;

    /// Resets `ready_fd` to not readable. Call it before `try_recv`, never between `try_recv`
    /// and the wait: a command sent after the reset makes the descriptor readable again.
    void clear_ready() const;

  private:
    friend Result<std::pair<CommandSender, CommandReceiver>> command_queue();
    explicit CommandReceiver(std::shared_ptr<detail::QueueState> state)
        : state_(std::move(state)) {}
    std::shared_ptr<detail::QueueState> state_;
};

/// A new unbounded first-in first-out queue with one sender and its receiver. Fails only when
/// the wake-up descriptor cannot be made (the system's message).
Result<std::pair<CommandSender, CommandReceiver>> command_queue();

/// Stack size of a connection thread: a thousand idle connections should cost little memory,
/// and a handler needs little stack (its buffers live on the heap). Instrumented builds need
/// more for the same frames.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t client_stack_bytes = 1024 * 1024;
#else
inline constexpr std::size_t client_stack_bytes = 64 * 1024;
#endif

/// What the daemon can tell of a command before it is queued: whether it could be carried out
/// (a mode that exists, a script that can be started). Its error is the failure reply's text,
/// and the command is not queued. Called on the connection threads, several at once; a plain
/// function, since those threads may outlive the server and own nothing of it.
using CommandCheck = Result<void> (*)(const IpcCommand&);

/// Serves one accepted connection to its end on the calling thread: reads the request line (at
/// most `base::control::max_request_bytes`), checks its command with `check` (when given),
/// queues it through `sender` and writes the reply; a command the check refuses is answered
/// with a failure reply carrying the check's error on one line, and not queued.
/// A line that cannot be read or is not UTF-8, and a command the queue no longer takes, end it
/// without a reply; such errors are logged ("Client handler error: ...") and returned.
Result<void> serve_client(const Fd& stream, const CommandSender& sender,
                          CommandCheck check = nullptr);

/// The control socket's server.
class IpcServer {
  public:
    /// Binds a non-blocking listener at `socket_path()` with mode 0600, creates the command
    /// queue and logs "IPC server listening on " and the quoted path. A socket file of ours at
    /// the path that nobody listens on (connecting is refused) is replaced. Anything else there
    /// is left alone and makes this fail, naming the path: a socket somebody listens on (another
    /// daemon: "Another daemon is already listening on PATH"), a file that is not a socket, a
    /// file of another user, or a socket whose listener cannot be probed. Other errors are the
    /// system's message. Every connection's command is checked with `check` (when given)
    /// before it is queued, as `serve_client` says.
    static Result<IpcServer> create(CommandCheck check = nullptr);

    IpcServer(IpcServer&& other) noexcept = default;
    IpcServer& operator=(IpcServer&&) = delete;
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    /// Removes the file at `socket_path()` (computed now) when it is still the socket this
    /// server bound (another daemon's file there is left alone), then closes the listener, then
    /// releases the queue ends. Connection threads still running keep their own ends.
    ~IpcServer();

    /// One accept attempt. A pending connection from our own user (or root) is handed to a new
    /// detached thread running `serve_client`; one from another user is closed unanswered and
    /// logged at WARN; an accept failure other than "would block" is logged at ERROR
    /// ("Accept error: ..."). Fails only when the thread cannot be started: "failed to spawn
    /// thread", caused by the system's reason.
    Result<void> poll() const;

    /// The listening socket, readable while a connection is pending.
    int listener_fd() const { return listener_.get(); }

    /// Whether the last `poll` found a connection pending but could not accept it (out of
    /// descriptors, say). The listener then stays readable, so waiting on it would not wait.
    bool accept_failing() const { return accept_failing_; }

    /// The queue's receiving end, for the daemon loop.
    const CommandReceiver& receiver() const { return receiver_; }

  private:
    // Which file the listener was bound to.
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
    };

    IpcServer(Fd listener, CommandSender sender, CommandReceiver receiver, FileId socket_file,
              CommandCheck check)
        : receiver_(std::move(receiver)),
          sender_(std::move(sender)),
          check_(check),
          listener_(std::move(listener)),
          socket_file_(socket_file) {}

    // Members are released in reverse order: the listener first, then the sender, then the
    // receiver, so no connection is accepted once the queue starts to go.
    CommandReceiver receiver_;
    CommandSender sender_;
    CommandCheck check_;
    Fd listener_;
    FileId socket_file_;
    mutable bool accept_failing_ = false;
};

}  // namespace quorle::ipc
