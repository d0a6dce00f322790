// The quoted form of texts.
#include "base/quoted.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

TEST(Quoted, EscapesQuotesBackslashesAndControlCharacters) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"", R"("")"},
        {"/run/user/1000/quorle.sock", R"("/run/user/1000/quorle.sock")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"line\nreturn\rtab\t", R"("line\nreturn\rtab\t")"},
        {std::string_view("\0\x01\x1b\x7f", 4), R"("\u{0}\u{1}\u{1b}\u{7f}")"},
        {"caf\xC3\xA9 \xFF", "\"caf\xC3\xA9 \xFF\""},  // other bytes as they are
    };
    for (const auto& [text, form] : cases) EXPECT_EQ(quoted(text), form) << text;
}

}  // namespace
}  // namespace base
