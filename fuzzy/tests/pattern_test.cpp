// The query language: term splitting, markers, escapes, case and accent modes, and how atom
// scores combine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzzy/pattern.hpp"
#include "reference.hpp"

namespace fuzzy {
namespace {

// A literal argument creates a temporary string that lives until the end of the full expression,
// so the tests use the result within the expression that makes it.
Utf32Str bytes(const std::string& s) {
    return Utf32Str::from_bytes(s);
}

// Reads through the view, so byte and scalar needles with the same characters compare equal. Tests
// that care about the storage form must check `is_bytes` separately.
std::u32string needle_text(const Atom& a) {
    const Utf32Str v = a.needle.view();
    std::u32string out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(v.get(i));
    return out;
}

TEST(AtomParse, Examples) {
    struct Case {
        std::string term;
        MatchKind kind;
        std::u32string needle;
        bool negative;
    };
    // The C++ literals double each backslash, so "\\^fi" is the query \^fi. A leading '!' is taken
    // off first and turns a term without other markers from Fuzzy into Substring. It is not looked
    // for again, so in !\!x the backslash is ordinary text and the needle is \!x. Either ' or ^
    // together with a closing $ gives Exact. A backslash that escapes nothing, as in a\b, stays in
    // the needle.
    const std::vector<Case> cases = {
        {"fire", MatchKind::Fuzzy, U"fire", false},
        {"'fire", MatchKind::Substring, U"fire", false},
        {"^fi", MatchKind::Prefix, U"fi", false},
        {"fox$", MatchKind::Postfix, U"fox", false},
        {"^firefox$", MatchKind::Exact, U"firefox", false},
        {"'firefox$", MatchKind::Exact, U"firefox", false},
        {"!fire", MatchKind::Substring, U"fire", true},
        {"!^fi", MatchKind::Prefix, U"fi", true},
        {"!fox$", MatchKind::Postfix, U"fox", true},
        {"!'fox", MatchKind::Substring, U"fox", true},
        {"!^fox$", MatchKind::Exact, U"fox", true},
        {"\\^fi", MatchKind::Fuzzy, U"^fi", false},
        {"\\'fi", MatchKind::Fuzzy, U"'fi", false},
        {"\\!x", MatchKind::Fuzzy, U"!x", false},
        {"!\\!x", MatchKind::Substring, U"\\!x", true},
        {"cost\\$", MatchKind::Fuzzy, U"cost$", false},
        {"!cost\\$", MatchKind::Substring, U"cost$", true},
        {"\\$", MatchKind::Fuzzy, U"$", false},
        {"\\^fi$", MatchKind::Postfix, U"^fi", false},
        {"foo\\ bar", MatchKind::Fuzzy, U"foo bar", false},
        {"a\\\\ b", MatchKind::Fuzzy, U"a\\ b", false},
        {"a\\b", MatchKind::Fuzzy, U"a\\b", false},
        {"!", MatchKind::Substring, U"", true},
        {"^", MatchKind::Prefix, U"", false},
        {"$", MatchKind::Postfix, U"", false},
        {"^$", MatchKind::Exact, U"", false},
        {"caf\u00e9\\ x", MatchKind::Fuzzy, U"caf\u00e9 x", false},
        {"\u00e9\\\\ x", MatchKind::Fuzzy, U"\u00e9\\ x", false},
        {"^\u00e9t\u00e9$", MatchKind::Exact, U"\u00e9t\u00e9", false},
    };
    for (const auto& c : cases) {
        // Only kind, needle and negation are compared here; what the two modes do to the switches
        // is covered by the next test.
        const Atom a = Atom::parse(c.term, CaseMode::Smart, AccentMode::Smart);
        EXPECT_EQ(a.kind, c.kind) << c.term;
        EXPECT_EQ(needle_text(a), c.needle) << c.term;
        EXPECT_EQ(a.negative, c.negative) << c.term;
    }
}

TEST(AtomNewInner, CaseAndAccentModes) {
    struct Case {
        std::string text;
        CaseMode case_mode;
        AccentMode accent_mode;
        bool append_dollar;
        std::u32string needle;
        bool bytes;
        bool ignore_case;
        bool normalize;
    };
    // Smart case ignores case until the text holds a capital, and then leaves the needle as typed;
    // Ignore lower-cases it. Smart accents turn normalisation off when the resulting needle has an
    // accent that would fold away. U+0100 shows that folding comes first: left alone it keeps
    // `normalize` true, but lower-cased to U+0101 it makes it false. Non-ASCII text gives a scalar
    // needle even when the remaining characters are ASCII.
    const std::vector<Case> cases = {
        {"fire", CaseMode::Smart, AccentMode::Smart, false, U"fire", true, true, true},
        {"Fire", CaseMode::Smart, AccentMode::Smart, false, U"Fire", true, false, true},
        {"Fire", CaseMode::Ignore, AccentMode::Smart, false, U"fire", true, true, true},
        {"fire", CaseMode::Respect, AccentMode::Never, true, U"fire$", true, false, false},
        {"caf\u00e9", CaseMode::Smart, AccentMode::Smart, false, U"caf\u00e9", false, true, false},
        {"Caf\u00e9", CaseMode::Smart, AccentMode::Smart, false, U"Caf\u00e9", false, false, false},
        {"\u00c9t\u00e9", CaseMode::Ignore, AccentMode::Smart, false, U"\u00e9t\u00e9", false, true,
         false},
        {"\u4e2d", CaseMode::Smart, AccentMode::Smart, true, U"\u4e2d$", false, true, true},
        {"\u0100", CaseMode::Smart, AccentMode::Smart, false, U"\u0100", false, false, true},
        {"\u0100", CaseMode::Ignore, AccentMode::Smart, false, U"\u0101", false, true, false},
        {"\u00e9", CaseMode::Respect, AccentMode::Never, false, U"\u00e9", false, false, false},
        // Combining marks on ASCII: still the scalar form, of the cluster starts.
        {"e\u0301x", CaseMode::Smart, AccentMode::Smart, false, U"ex", false, true, true},
    };
    for (const auto& c : cases) {
        // The kind is passed in rather than read from the text, and `append_dollar` adds a literal
        // '$' to the needle, so "fire" becomes "fire$".
        const Atom a = Atom::new_inner(c.text, c.case_mode, c.accent_mode, MatchKind::Fuzzy, true,
                                       c.append_dollar);
        EXPECT_EQ(needle_text(a), c.needle) << c.text;
        EXPECT_EQ(a.needle.is_bytes(), c.bytes) << c.text;
        EXPECT_EQ(a.ignore_case, c.ignore_case) << c.text;
        EXPECT_EQ(a.normalize, c.normalize) << c.text;
        EXPECT_FALSE(a.negative);
    }
}

TEST(PatternParse, SplitsTerms) {
    struct Case {
        std::string query;
        std::vector<std::u32string> needles;
    };
    // Only the space separates terms; a tab is ordinary text. Runs of spaces produce no empty
    // terms, and terms that are markers alone, such as ^$, are dropped because their needle is
    // empty. A backslash directly before a space keeps the term together, even when another
    // backslash precedes it.
    const std::vector<Case> cases = {
        {"fire fox", {U"fire", U"fox"}},
        {"a  b", {U"a", U"b"}},
        {"   ", {}},
        {"", {}},
        {"\t", {U"\t"}},
        {"a\tb", {U"a\tb"}},
        {"! ^ $ ^$", {}},
        {"foo\\ bar baz", {U"foo bar", U"baz"}},
        {"a\\\\ b", {U"a\\ b"}},
        {" x ", {U"x"}},
    };
    for (const auto& c : cases) {
        const Pattern p = Pattern::parse(c.query, CaseMode::Smart, AccentMode::Smart);
        std::vector<std::u32string> got;
        for (const Atom& a : p.atoms) got.push_back(needle_text(a));
        // Comparing whole vectors checks the number of terms and their order along with their
        // text.
        EXPECT_EQ(got, c.needles) << c.query;
    }
}

TEST(PatternScore, Combines) {
    Matcher m(reference::launcher_config());
    struct Case {
        std::string query;
        std::string text;
        std::optional<std::uint32_t> expected;
    };
    // Scores add up, and a single failing atom makes the whole result nullopt. In these runs from
    // the start the first character earns 36 and each later one 26, so "chr" gives 36 + 2 × 26 =
    // 88 and "firefox" gives 36 + 6 × 26 = 192. A satisfied negative atom adds 0, and a pattern
    // with no atoms matches with 0, which is distinct from nullopt. Fuzzy "fox" reaches 66 by
    // taking the 'f' at 0, while "fox$" is held to the final run and earns 56.
    const std::vector<Case> cases = {
        // Sum of both atoms: fire at the start (36 + 3 × 26) and fox as a postfix-like run.
        {"fire fox", "firefox", 114 + 66},
        {"fire fox", "firebird", std::nullopt},
        {"firefox", "Firefox", 192 - 0},
        {"FireFox", "firefox", std::nullopt},
        {"fire", "Firefox", 114},
        {"Fire", "firefox", std::nullopt},
        {"!fire", "firefox", std::nullopt},
        {"!fire", "chromium", 0},
        {"!fire chr", "chromium", 0 + 88},
        {"! ^ $ ^$", "anything", 0},
        {"", "anything", 0},
        {"^fi fox$", "firefox", 62 + 56},
    };
    for (const auto& c : cases) {
        const Pattern p = Pattern::parse(c.query, CaseMode::Smart, AccentMode::Smart);
        EXPECT_EQ(p.score(bytes(c.text), m), c.expected) << c.query << " / " << c.text;
    }
}

TEST(PatternScore, SmartAccents) {
    Matcher m(reference::launcher_config());
    // The buffer is reused by each call, so a converted text is scored before the next conversion
    // can overwrite it.
    std::vector<char32_t> buffer;
    auto score = [&](const char* query, const char* text) {
        const Pattern p = Pattern::parse(query, CaseMode::Smart, AccentMode::Smart);
        return p.score(Utf32Str::new_(text, buffer), m);
    };
    // Accents work in one direction: a plain query letter accepts an accented one in the text, but
    // an accent typed in the query is required, so "café" rejects "Cafe".
    EXPECT_TRUE(score("cafe", "Caf\u00e9").has_value());
    EXPECT_FALSE(score("caf\u00e9", "Cafe").has_value());
    EXPECT_TRUE(score("caf\u00e9", "Caf\u00e9").has_value());
    // Case is still folded for accented letters, so É in the text meets é in the query. The
    // capital in the next query switches that folding off.
    EXPECT_TRUE(score("caf\u00e9", "CAF\u00c9").has_value());
    EXPECT_FALSE(score("Caf\u00e9", "caf\u00e9").has_value());
    // A scalar-form needle never matches a byte-form haystack, even when its scalars are ASCII.
    EXPECT_FALSE(score("e\u0301", "e").has_value());
    // The precomposed letter and 'e' with a combining mark are not treated as equal, although they
    // look the same on screen.
    EXPECT_FALSE(score("\u00e9", "e\u0301").has_value());
}

TEST(PatternScore, AtomsSetTheMatcherSwitches) {
    Matcher m(reference::launcher_config());
    // The capital makes Smart case respect case, and Never turns normalisation off, so this atom
    // carries both switches as false.
    const Pattern p = Pattern::parse("Ab", CaseMode::Smart, AccentMode::Never);
    // Fatal, because without an atom the scoring call would have no switches to set and the checks
    // below would say nothing about it.
    ASSERT_EQ(p.atoms.size(), 1u);
    (void)p.score(bytes("Abc"), m);
    // The matcher keeps the switches of the last atom it scored. Code that shares a matcher
    // therefore cannot count on its configuration being unchanged after a score.
    EXPECT_FALSE(m.config().ignore_case);
    EXPECT_FALSE(m.config().normalize);
}

}  // namespace
}  // namespace fuzzy
