// The error value and its top-level report.
#include "base/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace base {
namespace {

// strerror_r comes in two forms: glibc's returns the text (maybe a static string rather than the
// buffer), the POSIX one fills the buffer and returns 0. Overloading on the result takes either.
[[maybe_unused]] const char* strerror_text(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_text(int rc, const char* buffer) {
    return rc == 0 ? buffer : "Unknown error";
}

}  // namespace

Error Error::os(int errnum) {
    char buffer[256];
    const char* text = strerror_text(strerror_r(errnum, buffer, sizeof buffer), buffer);
    Error error(fmt::format("{} (os error {})", text, errnum));
    error.code_ = errnum;
    return error;
}

int Error::code() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->code_ != 0) return e->code_;
    }
    return 0;
}

Error Error::context(std::string message) const {
    Error outer(std::move(message));
    outer.cause_ = std::make_shared<const Error>(*this);
    return outer;
}

std::vector<std::string> Error::causes() const {
    std::vector<std::string> out;
    for (const Error* e = cause(); e != nullptr; e = e->cause()) out.push_back(e->message());
    return out;
}

std::string Error::report() const {
    std::string out = "Error: " + message_;
    // A layer that wraps an error in one of the same words says nothing new; each message is
    // printed once.
    std::vector<std::string> chain;
    for (std::string& cause : causes()) {
        if (cause != message_ && std::find(chain.begin(), chain.end(), cause) == chain.end()) {
            chain.push_back(std::move(cause));
        }
    }
    if (chain.empty()) return out;
    out += "\n\nCaused by:";
    if (chain.size() == 1) return out + "\n    " + chain.front();
    for (std::size_t i = 0; i < chain.size(); ++i) out += fmt::format("\n    {}: {}", i, chain[i]);
    return out;
}

std::string Error::one_line() const {
    std::string line = message_;
    for (const std::string& cause : causes()) line += ": " + cause;
    return line;
}

}  // namespace base
