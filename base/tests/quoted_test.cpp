// The quoted form of texts.
#include "base/quoted.hpp"

#include <gtest/gtest.h>

#include <string>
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

TEST(QuotedExcerpt, QuotesAtMostTheCapOnACharacterBoundaryAndSaysHowLongTheTextWas) {
    struct Case {
        std::string text;
        std::size_t cap;
        std::string form;
    };
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const std::vector<Case> cases = {
        {"", 4, R"("")"},
        {"abcd", 4, R"("abcd")"},                // at the cap: whole
        {"abcde", 4, R"("abcd"... (5 bytes))"},  // one over
        {"a\"\nb", 4, R"("a\"\nb")"},            // the cap counts the text, not its escapes
        {"a\nbcdef", 3, R"("a\nb"... (7 bytes))"},
        {"ab" + euro, 3, R"("ab"... (5 bytes))"},  // a character the cut falls into is left out
        {"ab" + euro, 4, R"("ab"... (5 bytes))"},
        {"ab" + euro + "c", 5, "\"ab" + euro + "\"... (6 bytes)"},  // ends on the boundary
        {euro + euro, 1, R"(""... (6 bytes))"},
        // Continuation bytes that belong to no character are cut where the cap says.
        {"a\x80\x80\x80\x80\x80", 5, "\"a\x80\x80\x80\x80\"... (6 bytes)"},
        {std::string(1000, 'x'), 256, "\"" + std::string(256, 'x') + "\"... (1000 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_excerpt(c.text, c.cap), c.form) << c.text << " / " << c.cap;
    }
    EXPECT_EQ(quoted_excerpt(std::string(excerpt_bytes + 1, 'y')),
              "\"" + std::string(excerpt_bytes, 'y') + "\"... (" +
                  std::to_string(excerpt_bytes + 1) + " bytes)");
}

TEST(EscapedField, KeepsTextOnOneLineAndReadsBackExactly) {
    struct Case {
        std::string text;
        std::string form;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"firefox.desktop", "firefox.desktop"},
        {"a\\b", R"(a\\b)"},
        {"line\nreturn\rtab\t", R"(line\nreturn\rtab\t)"},
        {R"(say "hi")", R"(say "hi")"},             // quotes stay: the form has none around it
        {std::string("\0\x1b\x7f", 3), std::string("\0\x1b\x7f", 3)},  // other bytes as they are
        {"caf\xC3\xA9\xFF", "caf\xC3\xA9\xFF"},
    };
    for (const auto& c : cases) {
        std::string out = "kept:";
        escape_into(out, c.text);
        EXPECT_EQ(out, "kept:" + c.form) << c.text;
        EXPECT_EQ(unescaped(c.form), c.text) << c.form;
    }
}

TEST(EscapedField, RefusesWhatEscapeIntoNeverWrites) {
    for (const std::string_view form : {R"(a\)", R"(\x41)", R"(a\"b)", R"(\u{1})", "\\"}) {
        EXPECT_EQ(unescaped(form), std::nullopt) << form;
    }
}

}  // namespace
}  // namespace base
