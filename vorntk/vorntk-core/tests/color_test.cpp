// Hexadecimal colour parsing: accepted forms, rejected texts and the error's debug form.
#include "vorntk_core/color.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorntk_core {
namespace {

struct ParseCase {
    std::string text;
    Color expected;
};

TEST(ColorFromHex, AcceptsEveryForm) {
    const std::vector<ParseCase> cases = {
        {"#1e1e2e", {30 / 255.0, 30 / 255.0, 46 / 255.0, 1.0}},
        {"1e1e2e", {30 / 255.0, 30 / 255.0, 46 / 255.0, 1.0}},
        {"#fff", {1.0, 1.0, 1.0, 1.0}},
        {"#FFF", {1.0, 1.0, 1.0, 1.0}},
        {"#000", {0.0, 0.0, 0.0, 1.0}},
        {"#abc", {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1.0}},
        {"#11223380", {0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 128 / 255.0}},
        {"#+f+f+f", {15 / 255.0, 15 / 255.0, 15 / 255.0, 1.0}},
        {"##abc", {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1.0}},
        {"#AbCdEf00", {0xab / 255.0, 0xcd / 255.0, 0xef / 255.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = Color::from_hex(c.text);
        ASSERT_TRUE(color.has_value()) << color.error();
        EXPECT_EQ(*color, c.expected);
    }
}

struct RejectCase {
    std::string text;
    std::string reported;  // the text the error carries: the input after its leading '#'
};

TEST(ColorFromHex, RejectsWithTheTextAfterTheHashes) {
    const std::vector<RejectCase> cases = {
        {"#12345", "12345"},
        {"", ""},
        {"#", ""},
        {"###", ""},
        {"#gg0000", "gg0000"},
        {"#-f0000", "-f0000"},
        {"#+g0000", "+g0000"},
        {"#++0000", "++0000"},
        {"#f+0000", "f+0000"},
        {"#+ff", "+ff"},  // three bytes: each must be a digit, no sign
        {"#1234567", "1234567"},
        {"#123456789", "123456789"},
        {" #fff", " #fff"},
        {"#fff ", "fff "},
        // Multi-byte UTF-8 characters whose bytes straddle the digit groups.
        {"#\xc3\xa9"
         "a",
         "\xc3\xa9"
         "a"},  // "éa": 3 bytes
        {"#\xe2\x82\xac"
         "abc",
         "\xe2\x82\xac"
         "abc"},  // "€abc": 6 bytes
        {"#a\xc3\xa9"
         "bcd",
         "a\xc3\xa9"
         "bcd"},  // "aébcd": 6 bytes, 'é' across groups 0 and 1
        {"#\xf0\x9f\x98\x80"
         "ab12",
         "\xf0\x9f\x98\x80"
         "ab12"},  // emoji + 4 digits: 8 bytes
        {"#12\xe2\x82\xac"
         "567",
         "12\xe2\x82\xac"
         "567"},  // 8 bytes, '€' across groups 1 and 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = Color::from_hex(c.text);
        ASSERT_FALSE(color.has_value()) << *color;
        EXPECT_EQ(color.error(), ColorError::invalid_hex(c.reported));
        EXPECT_EQ(color.error().kind, ColorError::Kind::InvalidHex);
    }
}

TEST(ColorError, DebugFormIsVariantAndQuotedText) {
    EXPECT_EQ(ColorError::invalid_hex("12345").debug(), "InvalidHex(\"12345\")");
    EXPECT_EQ(ColorError::invalid_hex("").debug(), "InvalidHex(\"\")");
    EXPECT_EQ(ColorError::invalid_hex("a\"b\\c").debug(), "InvalidHex(\"a\\\"b\\\\c\")");
    EXPECT_EQ((ColorError{ColorError::Kind::UnknownName, "teal"}).debug(), "UnknownName(\"teal\")");
    EXPECT_EQ((ColorError{ColorError::Kind::InvalidRgb, "x"}).debug(), "InvalidRgb(\"x\")");
}

}  // namespace
}  // namespace vorntk_core
