// Lossy UTF-8 decoding with a shortcut for ASCII.
#include "text.hpp"

#include "base/utf8.hpp"
#include "fuzzy/utf32_str.hpp"

namespace quorle {

std::string lossy_utf8(std::string_view bytes) {
    // Most names are plain ASCII: one scan and one copy instead of a step per byte.
    if (fuzzy::is_ascii(bytes)) return std::string(bytes);
    return base::utf8::lossy(bytes);
}

}  // namespace quorle
