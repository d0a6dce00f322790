// Small text helpers.
#include "text.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "fuzzy/utf32_str.hpp"

namespace quorle {
namespace {

// One step of decoding: how many bytes the sequence at the start of `s` spans and whether it is
// valid. An invalid sequence spans its "maximal subpart" (the longest prefix that could still
// have become valid, at least one byte), which is what one U+FFFD replaces.
struct Step {
    std::size_t length;
    bool valid;
};

Step decode_step(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t want;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        want = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        want = 3;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        want = 4;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return {1, false};
    }
    std::size_t n = 1;
    for (; n < want && n < s.size(); ++n) {
        const std::uint8_t c = byte(n);
        if (c < (n == 1 ? lo : 0x80) || c > (n == 1 ? hi : 0xBF)) break;
    }
    return {n, n == want};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    // Most names are plain ASCII: one scan and one copy instead of a step per byte.
    if (fuzzy::is_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Step step = decode_step(bytes);
        if (step.valid) {
            out.append(bytes.substr(0, step.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        bytes.remove_prefix(step.length);
    }
    return out;
}

std::string quoted(std::string_view text) {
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
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

}  // namespace quorle
