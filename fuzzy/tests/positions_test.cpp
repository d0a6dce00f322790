// Matched positions: that they are the alignment each score comes from. Every alignment found is
// scored again by the plain rules (reference::alignment_score) and must give the score the
// matcher reported, which must in turn be the reference scorer's.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/pattern.hpp"
#include "reference.hpp"

namespace fuzzy {
namespace {

using Pos = std::vector<std::uint32_t>;

constexpr MatchKind KINDS[] = {MatchKind::Fuzzy, MatchKind::Substring, MatchKind::Prefix,
                               MatchKind::Postfix, MatchKind::Exact};

Pos range(std::uint32_t from, std::uint32_t to) {
    Pos out(to - from);
    std::iota(out.begin(), out.end(), from);
    return out;
}

// Checks one atom's positions against its score: none for a negative atom; otherwise one
// position per needle character, whose plain-rules score is the score.
void expect_alignment_gives_score(const Atom& atom, Utf32Str haystack, Matcher& m,
                                  const std::string& what) {
    const MatcherConfig cfg = reference::launcher_config();
    Pos positions;
    const auto score = atom.score_with_positions(haystack, m, positions);
    ASSERT_EQ(score, reference::atom_score(cfg, atom, haystack)) << what;
    ASSERT_EQ(score, atom.score(haystack, m)) << what;
    if (!score || atom.negative) {
        EXPECT_TRUE(positions.empty()) << what;
        return;
    }
    EXPECT_EQ(reference::alignment_score(cfg, atom, haystack, positions), score) << what;
}

struct Case {
    std::string name;
    std::string query;
    Pos expected;
};

TEST(Positions, AreThoseOfTheAlignmentThatGaveTheScore) {
    const std::vector<Case> cases = {
        // f at 0 then "ox" (66) beats the run "fox" at 4 (56).
        {"firefox", "fox", {0, 5, 6}},
        // a after the underscore, run into b (56), beats a at 0 and a gap (48).
        {"a_ab", "ab", {2, 3}},
        {"Firefox", "ff", {0, 4}},
        // s of "Studio" after a space (54) beats the s of "Visual" (49).
        {"Visual Studio Code", "vs", {0, 7}},
        // Every atom of the query; the positions come out in order, each once.
        {"Visual Studio Code", "code vs", {0, 7, 14, 15, 16, 17}},
        {"Visual Studio Code", "vis visual", range(0, 6)},
        // One character: the occurrence with the best bonus (camel case after 'x').
        {"xAx", "a", {1}},
        {"xAx", "'x", {0}},
        // Substring: the occurrence after the space wins over the one inside "config".
        {"config file", "'fi", {7, 8}},
        {"  Firefox", "^fire", {2, 3, 4, 5}},
        {"Firefox", "fox$", {4, 5, 6}},
        {" Firefox ", "'firefox$", range(1, 8)},
        {"Firefox", "firefox", range(0, 7)},
        // A negative atom matches by its absence: it marks nothing.
        {"Firefox", "!chrome", {}},
        {"Firefox Web Browser", "fire !chrome", {0, 1, 2, 3}},
        // Scalar form: one position per grapheme cluster; accents folded for an ASCII needle.
        {"Caf\u00e9 Cr\u00e8me", "cc", {0, 5}},
        {"Caf\u00e9", "cafe", {0, 1, 2, 3}},
        {"Caf\u00e9 Cr\u00e8me", "cr\u00e8me$", range(5, 10)},
        // A needle longer than the window the matrix may take: the greedy alignment.
        {std::string(400, 'a'), std::string(300, 'a'), range(0, 300)},
    };
    Matcher m(reference::launcher_config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " / " + c.query.substr(0, 40));
        const Pattern pattern = Pattern::parse(c.query, CaseMode::Smart, AccentMode::Smart);
        std::vector<char32_t> buffer;
        const Utf32Str haystack = Utf32Str::new_(c.name, buffer);
        Pos positions{99};  // replaced, not appended to
        const auto score = pattern.score_with_positions(haystack, m, positions);
        ASSERT_TRUE(score.has_value());
        EXPECT_EQ(score, pattern.score(haystack, m));
        EXPECT_EQ(positions, c.expected);
        for (const Atom& atom : pattern.atoms) {
            expect_alignment_gives_score(atom, haystack, m, c.query);
        }
    }
}

TEST(Positions, NoMatchLeavesNone) {
    Matcher m(reference::launcher_config());
    for (const char* query : {"fx chrome", "chrome", "!fire", "^fox", "'ff"}) {
        SCOPED_TRACE(query);
        const Pattern pattern = Pattern::parse(query, CaseMode::Smart, AccentMode::Smart);
        Pos positions{1, 2};
        EXPECT_EQ(pattern.score_with_positions(Utf32Str::from_bytes("Firefox"), m, positions),
                  std::nullopt);
        EXPECT_TRUE(positions.empty());
    }
}

// Random texts over an alphabet full of ties (repeated letters, word starts of every kind), for
// every kind and both case switches: the alignment walked back always reproduces the score.
TEST(Positions, RandomAlignmentsReproduceTheirScores) {
    Matcher m(reference::launcher_config());
    std::mt19937 rng(1515);
    const std::string alphabet = "aAb_ /-1ab";
    const std::string needle_alphabet = "aab_ 1";
    auto pick = [&](const std::string& from, std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) s.push_back(from[rng() % from.size()]);
        return s;
    };
    for (int iter = 0; iter < 40000; ++iter) {
        const std::string h = pick(alphabet, 1 + rng() % 40);
        Atom atom;
        atom.needle = Utf32String::from_bytes(pick(needle_alphabet, 1 + rng() % 6));
        atom.kind = KINDS[rng() % 5];
        atom.ignore_case = rng() % 2 == 0;
        atom.normalize = true;
        atom.negative = rng() % 8 == 0;
        expect_alignment_gives_score(atom, Utf32Str::from_bytes(h), m, h);
        // The same text in scalar form takes the scalar paths of every kind.
        const std::u32string wide(h.begin(), h.end());
        expect_alignment_gives_score(atom, Utf32Str::from_scalars(wide), m, h + " (scalars)");
        if (HasFatalFailure()) return;
    }
}

TEST(Positions, NonAsciiAlignmentsReproduceTheirScores) {
    Matcher m(reference::launcher_config());
    std::mt19937 rng(15);
    const std::u32string alphabet = U"a\u00e1\u00c1b_ \u4e2d";
    const std::vector<std::u32string> needles = {U"a",  U"ab", U"\u00e1b", U"a b",
                                                 U"ba", U"aa", U"\u4e2da"};
    for (int iter = 0; iter < 20000; ++iter) {
        std::u32string h;
        for (std::size_t i = 0, len = 1 + rng() % 12; i < len; ++i) {
            h.push_back(alphabet[rng() % alphabet.size()]);
        }
        const std::u32string& nt = needles[rng() % needles.size()];
        Atom atom;
        atom.needle = Utf32String::from_scalars(std::vector<char32_t>(nt.begin(), nt.end()));
        atom.kind = KINDS[rng() % 5];
        atom.ignore_case = rng() % 2 == 0;
        atom.normalize = rng() % 2 == 0;
        expect_alignment_gives_score(atom, Utf32Str::from_scalars(h), m, std::to_string(iter));
        if (HasFatalFailure()) return;
    }
}

struct BytesCase {
    std::string text;
    Pos positions;
    std::vector<ByteRange> expected;
};

TEST(Positions, MapToWholeClustersOfTheText) {
    const std::vector<BytesCase> cases = {
        {"Firefox", {0, 4}, {{0, 1}, {4, 5}}},
        {"Firefox", {0, 1, 2, 5}, {{0, 3}, {5, 6}}},
        {"Firefox", {}, {}},
        // Scalar form: position 3 is "é" (two bytes), 5 the "C" after the space.
        {"Caf\u00e9 Cr\u00e8me", {3, 5}, {{3, 5}, {6, 7}}},
        // Byte form with a combining mark: "e" takes its mark along; "x" touches it.
        {"e\u0301x", {0}, {{0, 3}}},
        {"e\u0301x", {0, 3}, {{0, 4}}},
        // A flag is one cluster of two scalars.
        {"\U0001F1EB\U0001F1F7 fr", {0, 2}, {{0, 8}, {9, 10}}},
        // An invalid byte is a cluster of its own.
        {"\xff"
         "ab",
         {1},
         {{1, 2}}},
        // Positions past the end are dropped.
        {"ab", {1, 7}, {{1, 2}}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(position_bytes(c.text, c.positions), c.expected);
    }
}

}  // namespace
}  // namespace fuzzy
