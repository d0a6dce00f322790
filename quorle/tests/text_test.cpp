// Lossy UTF-8 decoding and the quoted form of paths.
#include "text.hpp"

#include <gtest/gtest.h>

namespace quorle {
namespace {

TEST(LossyUtf8, ReplacesEachInvalidSequenceOnce) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},      // cut short
        {"\xE2\x82", r},  // cut short, one replacement
        {"\xE2\x82"
         "x",
         r + "x"},
        {"\xC0\xAF", r + r},                  // overlong lead is never valid
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\x80\x80", r + r},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lossy_utf8(in), out) << in;
}

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(quoted("/run/user/1000/quorle.sock"), "\"/run/user/1000/quorle.sock\"");
    EXPECT_EQ(quoted("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

}  // namespace
}  // namespace quorle
