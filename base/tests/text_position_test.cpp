// Positions of byte offsets, and the counting iterator the JSON readers drive.
#include "base/text_position.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(PositionAt, CountsLinesFromOneAndColumnsInBytes) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        TextPosition expected;
    };
    const std::vector<Case> cases = {
        {"", 0, {1, 0}},
        {"abc", 0, {1, 0}},
        {"abc", 2, {1, 2}},
        {"ab\ncd", 2, {1, 2}},  // the newline itself is still on the first line
        {"ab\ncd", 3, {2, 0}},
        {"ab\n\ncd", 5, {3, 1}},
        {"caf\xC3\xA9!", 6, {1, 6}},  // bytes, not characters
        {"ab\ncd", 99, {2, 2}},       // past the end is the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(position_at(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
    }
}

TEST(CountingIterator, CountsEveryByteStepped) {
    const std::string text = "{\"a\":1}";
    std::size_t consumed = 0;
    CountingIterator it(text.data(), &consumed);
    const CountingIterator end(text.data() + text.size(), &consumed);
    std::string seen;
    while (it != end) seen += *it++;
    EXPECT_EQ(seen, text);
    EXPECT_EQ(consumed, text.size());
}

}  // namespace
}  // namespace base
