// UTF-8 for every layer: decoding one sequence, checking, repairing and encoding text, and
// walking its character boundaries. The matcher, the toolkit and the launcher each need these
// and none of them may depend on another for it, so they live here, below all three, and
// depend on nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::utf8 {

/// U+FFFD, the character that stands for an invalid sequence.
inline constexpr char32_t replacement = 0xFFFD;
/// U+FFFD in UTF-8.
inline constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

/// One decoded sequence.
struct Decoded {
    char32_t scalar;     ///< the character; `replacement` when invalid
    std::size_t length;  ///< bytes covered, at least 1
    bool valid;
};

/// Decodes the sequence at the start of `bytes` (not empty). An invalid sequence covers its
/// maximal subpart: the longest prefix that could still have become valid, at least one byte,
/// which is what one U+FFFD replaces. Overlong forms, surrogates and values past U+10FFFF are
/// invalid.
constexpr Decoded decode(std::string_view bytes) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t want = 0;
    char32_t scalar = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        want = 2;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        want = 3;
        scalar = lead & 0x0Fu;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        want = 4;
        scalar = lead & 0x07u;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return {replacement, 1, false};
    }
    std::size_t n = 1;
    for (; n < want && n < bytes.size(); ++n) {
        const std::uint8_t c = byte(n);
        if (c < (n == 1 ? lo : 0x80) || c > (n == 1 ? hi : 0xBF)) break;
        scalar = (scalar << 6) | (c & 0x3Fu);
    }
    if (n != want) return {replacement, n, false};
    return {scalar, n, true};
}

/// Whether `bytes` is valid UTF-8 throughout. Copies nothing.
bool is_valid(std::string_view bytes) noexcept;

/// `bytes` as UTF-8 text, each invalid sequence (maximal subpart, see `decode`) replaced by
/// U+FFFD.
std::string lossy(std::string_view bytes);

/// Appends `c` in UTF-8 to `out`; a surrogate or a value past U+10FFFF, which UTF-8 cannot
/// carry, is appended as U+FFFD.
void append(std::string& out, char32_t c);

/// `c` in UTF-8 (U+FFFD for a surrogate or a value past U+10FFFF).
std::string encode(char32_t c);

/// Whether `byte` continues a sequence rather than starting one.
constexpr bool is_continuation(char byte) noexcept {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

/// The character boundary at or before `at` in valid UTF-8 `text` (`at` past the end counts as
/// the end).
constexpr std::size_t floor_boundary(std::string_view text, std::size_t at) noexcept {
    std::size_t end = at < text.size() ? at : text.size();
    while (end > 0 && end < text.size() && is_continuation(text[end])) --end;
    return end;
}

/// Where the character that ends at boundary `at` (> 0) of valid UTF-8 `text` starts.
constexpr std::size_t previous_boundary(std::string_view text, std::size_t at) noexcept {
    return floor_boundary(text, at - 1);
}

/// Where the character that starts at boundary `at` (< size) of valid UTF-8 `text` ends.
constexpr std::size_t next_boundary(std::string_view text, std::size_t at) noexcept {
    std::size_t end = at + 1;
    while (end < text.size() && is_continuation(text[end])) ++end;
    return end;
}

}  // namespace base::utf8
