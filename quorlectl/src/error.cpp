// quorlectl's error value.
#include "error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace quorlectl {

Error Error::os(int errnum) {
    // strerror_r's GNU form may return a static string instead of filling the buffer.
    char buffer[256];
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return Error{fmt::format("{} (os error {})", text, errnum)};
}

}  // namespace quorlectl
