// UTF-8 checking, repair and encoding.
#include "base/utf8.hpp"

namespace base::utf8 {

// Checks and repairs text by decoding one sequence at a time off its front, and encodes a scalar
// by splitting it into six-bit groups. Both loops end because a decoded sequence covers at least
// one byte.
bool is_valid(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const Decoded step = decode(bytes);
        if (!step.valid) return false;
        bytes.remove_prefix(step.length);
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    // A starting size only: one invalid byte grows to three.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded step = decode(bytes);
        out.append(step.valid ? bytes.substr(0, step.length) : replacement_bytes);
        bytes.remove_prefix(step.length);
    }
    return out;
}

void append(std::string& out, char32_t c) {
    // Replacing first leaves the branches below only encodable values; U+FFFD itself takes the
    // three-byte one.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For 0xE9 the high bits give 3, hence C3, and the low six give 0x29, hence A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode(char32_t c) {
    std::string out;
    append(out, c);
    return out;
}

}  // namespace base::utf8
