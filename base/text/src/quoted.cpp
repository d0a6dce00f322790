// The quoted form of texts.
#include "base/quoted.hpp"

namespace base {

std::string quoted(std::string_view text) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    // The shortest hexadecimal form: \u{1}, \u{1b}, \u{7f}.
                    out += "\\u{";
                    if (c >= 0x10) out += digits[c >> 4];
                    out += digits[c & 0xF];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

}  // namespace base
