// The error value of every layer above this one: a message, the system's error number when the
// operating system reported it, and an optional chain of underlying causes. Every fallible
// operation returns std::expected<T, Error>; nothing is thrown.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace base {

/// An error with a top-level message and the chain of causes beneath it (the operating
/// system's, the JSON reader's or a toolkit's error). Copies share the cause chain.
class Error {
  public:
    /// An error with a message and no cause.
    explicit Error(std::string message) : message_(std::move(message)) {}

    /// An error whose message is the operating system's text for `errnum`, e.g.
    /// "No such file or directory (os error 2)", and whose `code` is `errnum`.
    static Error os(int errnum);

    /// Wraps this error as the cause of a new error with `message`.
    Error context(std::string message) const;

    /// The top-level message.
    const std::string& message() const { return message_; }

    /// The system's error number (errno) behind this error: its own when the operating system
    /// reported it, else the nearest cause's; 0 when the system reported none. Callers decide
    /// on this, never on the wording of a message.
    int code() const;

    /// The direct cause, or nullptr.
    const Error* cause() const { return cause_.get(); }

    /// The messages of the causes, outermost first (the top-level message is not included).
    std::vector<std::string> causes() const;

    /// The report printed at the top level: "Error: " + message, then a "Caused by:" list when
    /// there are causes. A cause that repeats the message or an earlier cause is left out.
    /// Ends without a newline.
    std::string report() const;

    /// The message and its causes on one line, outermost first, joined by ": " (for a log
    /// line).
    std::string one_line() const;

  private:
    std::string message_;
    int code_ = 0;
    std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

/// Shorthand for returning a failure: `return fail("message");`.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

/// Shorthand for returning an operating-system failure from errno `errnum`.
inline std::unexpected<Error> fail_os(int errnum) {
    return std::unexpected(Error::os(errnum));
}

}  // namespace base
