// Byte offsets to lines and columns.
#include "base/text_position.hpp"

#include <algorithm>

namespace base {

TextPosition position_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    TextPosition pos;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++pos.line;
            pos.column = 0;
        } else {
            ++pos.column;
        }
    }
    return pos;
}

}  // namespace base
