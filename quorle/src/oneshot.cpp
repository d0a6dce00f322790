// The one-shot path.
#include "oneshot.hpp"

namespace quorle {

Result<void> run_oneshot(const std::string& /*mode*/, const std::optional<std::string>& /*prompt*/,
                         const std::optional<std::string>& /*source*/) {
    // The popup window arrives with the X11 toolkit; until then say so instead of pretending.
    return fail("The popup is not available in this build yet");
}

}  // namespace quorle
