// quorlectl's error value: one message, the text shown after "Error: ". Every fallible step
// returns std::expected<T, Error>; nothing is thrown.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorlectl {

/// A failure with the message printed after "Error: ".
struct Error {
    std::string message;

    /// The operating system's text for `errnum` in the form "No such file or directory (os
    /// error 2)": the fallback to starting the launcher looks for the system's wording in it.
    static Error os(int errnum);
};

template <typename T>
using Result = std::expected<T, Error>;

/// Shorthand for returning a failure: `return fail("message");`.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

/// Shorthand for returning an operating-system failure from errno `errnum`.
inline std::unexpected<Error> fail_os(int errnum) {
    return std::unexpected(Error::os(errnum));
}

}  // namespace quorlectl
