// Decoding, checking, encoding and boundary walking of UTF-8.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace base::utf8 {
namespace {

// Table-driven checks of the UTF-8 functions: each test walks a list of inputs with expected
// results and streams the input or index into the failure message, so the failing row can be told.
// Decoding is checked on accepted and rejected sequences separately, the validity check is
// compared with the repair, and encoded output is fed back to the validity check. The last test
// walks one string of mixed-width characters in both directions.
TEST(Utf8Decode, ValidSequencesGiveTheirScalar) {
    struct Case {
        std::string_view bytes;
        char32_t scalar;
        std::size_t length;
    };
    // The rows sit at the edges of each length and just below the surrogates. The NUL row needs
    // its explicit size: built from the bare literal the view would be empty, which `decode` does
    // not accept.
    const std::vector<Case> cases = {
        {"a", U'a', 1},
        {std::string_view("\0", 1), 0, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xC3\xA9x", 0xE9, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEF\xBF\xBD", 0xFFFD, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    };
    for (const auto& c : cases) {
        const Decoded d = decode(c.bytes);
        EXPECT_TRUE(d.valid) << c.bytes;
        EXPECT_EQ(d.scalar, c.scalar) << c.bytes;
        EXPECT_EQ(d.length, c.length) << c.bytes;
    }
}

TEST(Utf8Decode, InvalidSequencesCoverTheirMaximalSubpart) {
    // The number is how many bytes one replacement covers. After E0 the second byte must be at
    // least A0, so E0 80 80 stops at length 1, while E2 82 x accepts 82 and stops at 2.
    const std::vector<std::pair<std::string_view, std::size_t>> cases = {
        {"\x80", 1},              // lone continuation
        {"\xC0\xAF", 1},          // overlong lead is never valid
        {"\xC3", 1},              // cut short
        {"\xE2\x82", 2},          // cut short after one good continuation
        {"\xE2\x82x", 2},         //
        {"\xE0\x80\x80", 1},      // overlong three-byte form
        {"\xED\xA0\x80", 1},      // surrogate
        {"\xF0\x8F\xBF\xBF", 1},  // overlong four-byte form
        {"\xF4\x90\x80\x80", 1},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 1},  // no such lead
        {"\xF0\x9F\x98", 3},      // cut short after two good continuations
    };
    for (const auto& [bytes, length] : cases) {
        const Decoded d = decode(bytes);
        EXPECT_FALSE(d.valid) << bytes;
        EXPECT_EQ(d.scalar, replacement) << bytes;
        EXPECT_EQ(d.length, length) << bytes;
    }
}

TEST(Utf8IsValid, AgreesWithRepairLeavingTheTextAlone) {
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", true},
        {"a\xFF", false},
        {"\xC3", false},
        {"ok\xE2\x82", false},
        {"\xED\xA0\x80", false},
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(is_valid(bytes), valid) << bytes;
        // A repair changes the text exactly when something was invalid: "a\xFF" comes back as a
        // followed by EF BF BD, so it no longer equals its input.
        EXPECT_EQ(lossy(bytes) == bytes, valid) << bytes;
    }
}

TEST(Utf8Encode, WritesEveryScalarAndReplacesWhatUtf8CannotCarry) {
    const std::vector<std::pair<char32_t, std::string_view>> cases = {
        {U'a', "a"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, replacement_bytes},
        {0xDFFF, replacement_bytes},
        {0x110000, replacement_bytes},
        {0xFFFFFFFF, replacement_bytes},
    };
    for (const auto& [c, bytes] : cases) {
        // The cast is needed because a char32_t cannot be written to a narrow stream in C++20.
        EXPECT_EQ(encode(c), bytes) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_TRUE(is_valid(encode(c)));
    }
}

// The literal is split before the b, which is a hex digit and would otherwise be read as part of
// the \x80 escape.
TEST(Utf8Boundaries, StepOverWholeCharacters) {
    // a é → 😀 b: boundaries at 0, 1, 3, 6, 10, 11.
    const std::string_view text =
        "a\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80"
        "b";
    const std::vector<std::size_t> boundaries = {0, 1, 3, 6, 10, 11};
    // Pairing neighbours keeps `previous_boundary` away from 0 and `next_boundary` away from the
    // end, as their preconditions ask.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        EXPECT_EQ(next_boundary(text, boundaries[i]), boundaries[i + 1]) << i;
        EXPECT_EQ(previous_boundary(text, boundaries[i + 1]), boundaries[i]) << i;
    }
    // Offset 9 is the last byte of the emoji at 6 to 9, so it falls back to 6; 99 is clamped to
    // the size, 11.
    const std::vector<std::pair<std::size_t, std::size_t>> floors = {
        {0, 0}, {2, 1}, {4, 3}, {5, 3}, {9, 6}, {10, 10}, {11, 11}, {99, 11}};
    for (const auto& [at, floor] : floors) EXPECT_EQ(floor_boundary(text, at), floor) << at;
}

}  // namespace
}  // namespace base::utf8
