// The toolkit libraries' errors as launcher errors.
#include "toolkit_error.hpp"

namespace quorle {
namespace {

// Most toolkit messages end with their cause ("X11 connection error: <cause>"); that cause
// beneath them would only say it again.
Error with_cause(const std::string& message, const std::optional<std::string>& cause) {
    if (!cause || message.ends_with(": " + *cause)) return Error(message);
    return Error(*cause).context(message);
}

}  // namespace

Error from_x11(const vorntk_x11::X11Error& error) {
    return with_cause(error.message(), error.cause());
}

Error from_render(const vorntk_render::RenderError& error) {
    return with_cause(error.message(), error.cause());
}

}  // namespace quorle
