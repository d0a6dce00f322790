// The quoted form of texts.
#include "base/quoted.hpp"

#include "base/utf8.hpp"

namespace base {
namespace {

/// Appends the escape of `ch` when it is one every escaped form shares; false for any other.
bool escape_shared(std::string& out, char ch) {
    switch (ch) {
        case '\\':
            out += "\\\\";
            return true;
        case '\n':
            out += "\\n";
            return true;
        case '\r':
            out += "\\r";
            return true;
        case '\t':
            out += "\\t";
            return true;
        default:
            return false;
    }
}

}  // namespace

void escape_into(std::string& out, std::string_view text) {
    for (const char ch : text) {
        if (!escape_shared(out, ch)) out += ch;
    }
}

std::optional<std::string> unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (escape_shared(out, ch)) continue;
        switch (ch) {
            case '"':
                out += "\\\"";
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

std::string quoted_excerpt(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return quoted(text);
    // Back to the start of the character the cut falls into; a sequence is at most four bytes,
    // so a longer run of continuation bytes is no character and is cut where it stands.
    std::size_t end = max_bytes;
    std::size_t start = end;
    while (start > 0 && end - start < 3 && utf8::is_continuation(text[start])) --start;
    if (!utf8::is_continuation(text[start])) end = start;
    return quoted(text.substr(0, end)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace base
