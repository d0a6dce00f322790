// Long lines as the launcher scores them, against the plain rules applied to the whole line
// (fuzzy/tests/reference): however long a line of realistic length is, every kind of query
// scores it exactly as if it were short, wherever in the line its match lies. Only a text longer
// than the matched part is cut, and then at a character boundary.
#include "search.hpp"

#include "plain_ranking.hpp"
#include "reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorle::search {
namespace {

// The old bound on the matched part: the lines below put matches well beyond it.
constexpr std::size_t old_bound = 16 * 1024;

// The line's first word, the word that lies near its end only, and its last words.
constexpr std::string_view head = "\u00c4rger ";
constexpr std::string_view tail = " Zw\u00f6lfton hinten schlu\u00df";

// A line of exactly `bytes` bytes of Unicode words (precomposed and combining accents, Greek,
// Cyrillic, CJK), paths and delimiters, made the same every time: `head`, the words, then
// `tail`. No word but those of `head` and `tail` holds a z or an ä.
std::string unicode_line(std::size_t bytes) {
    static const std::vector<std::string_view> words = {
        "caf\u00e9",        "na\u00efve", "r\u00e9sum\u00e9",       "stra\u00dfe",
        "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u65e5\u672c\u8a9e",  "\u6771\u4eac",
        "\u041f\u0440\u0438\u0432\u0435\u0442", "ma\u00f1ana", "cafe\u0301",
        "pin\u0303a",       "x86_64",     "usr/share/doc",          "lib:icu",
        "alpha",            "Beta",       "mixedCase",              "tab\tbed"};
    std::mt19937 rng(static_cast<unsigned>(bytes));
    std::string line(head);
    const std::size_t body_end = bytes - tail.size();
    for (;;) {
        const std::string_view word = words[rng() % words.size()];
        if (line.size() + word.size() + 1 > body_end) break;
        line += word;
        line += rng() % 5 == 0 ? ", " : " ";
        if (line.size() > body_end) line.pop_back();
    }
    line.resize(body_end, ' ');
    line += tail;
    return line;
}

// `text` as a query term that compares it whole: its spaces escaped.
std::string exact_term(std::string_view text) {
    std::string term = "'";
    for (const char c : text) {
        if (c == ' ') term += '\\';
        term += c;
    }
    return term + "$";
}

// The first `bytes` bytes of `text`, back to the start of a character.
std::string_view first_part(std::string_view text, std::size_t bytes) {
    while ((static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// The score the plain rules give the text viewed by `view` for `pattern`: the sum of its atoms'
// scores, −1 when one does not match.
std::int64_t reference_score(fuzzy::Utf32Str view, const fuzzy::Pattern& pattern) {
    std::int64_t total = 0;
    for (const fuzzy::Atom& atom : pattern.atoms) {
        const auto s = fuzzy::reference::atom_score(fuzzy::reference::launcher_config(), atom, view);
        if (!s) return -1;
        total += *s;
    }
    return total;
}

struct LongLine {
    const char* label;
    std::size_t bytes;
};

class LongLines : public ::testing::TestWithParam<LongLine> {};

TEST_P(LongLines, ScoreAsThePlainRulesScoreTheWholeLine) {
    const std::string line = unicode_line(GetParam().bytes);
    ASSERT_EQ(line.size(), GetParam().bytes);
    ASSERT_LE(line.size(), FuzzyMatcher::max_matched_bytes);
    struct Query {
        std::string text;
        bool admits;
    };
    const std::vector<Query> queries = {
        {"^\u00e4rger", true},           // prefix, accent respected, case ignored
        {"^arger", true},                // prefix, accent folded
        {"^rger", false},
        {"schlu\u00df$", true},          // suffix, past the old bound
        {"schlus$", true},               // suffix, ß folded to s
        {"!schlu\u00df$", false},        // inverse suffix
        {"'zw\u00f6lfton", true},        // substring only past the old bound
        {"!zw\u00f6lfton", false},       // excluded by a word past the old bound only
        {"!zwolfton !qqq", false},       // inverse with the accent folded
        {"zwlftn", true},                // fuzzy, its only place past the old bound
        {"zhs", true},                   // fuzzy in a window beyond the old bound, word starts
        {"\u00e4zh", true},              // fuzzy across the whole line: the greedy result
        {"caf\u00e9 r\u00e9s", true},    // fuzzy, from the first words on
        {"\u03c9\u03bc\u03ad\u03b3\u03b1", true},  // Greek, lower case, accent respected
        {"'\u65e5\u672c \u6771\u4eac", true},      // CJK words
        {"Beta mixedCase !qqq", true},             // case respected, and an inverse atom
        {"'cafe\u0301 pin\u0303a", true},          // needles with combining marks
        {"\u00e4rger schlu\u00df$ zw\u00f6lfton", true},
        {exact_term(line), true},  // the whole line compared, far past the old bound
        {exact_term(first_part(line, old_bound)), false},
    };
    std::vector<char32_t> scalars;
    const fuzzy::Utf32Str whole = fuzzy::Utf32Str::new_(line, scalars);
    FuzzyMatcher matcher;
    for (const Query& q : queries) {
        const std::string_view shown = std::string_view(q.text).substr(0, 40);
        const fuzzy::Pattern pattern = FuzzyMatcher::parse(q.text);
        const std::int64_t want = reference_score(whole, pattern);
        EXPECT_EQ(want >= 0, q.admits) << shown;
        EXPECT_EQ(matcher.score_or_negative(pattern, Texts{line, std::nullopt}), want) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongLines,
                         ::testing::Values(LongLine{"kb20", 20'000}, LongLine{"kb100", 100'000},
                                           LongLine{"mib1", 1 << 20}),
                         [](const auto& row) { return std::string(row.param.label); });

// The characters a match far along a long line comes from are those shown highlighted.
TEST(LongLine, MatchedBytesLieWhereTheMatchIs) {
    const std::string line = unicode_line(1 << 20);
    const std::size_t word = line.rfind("Zw\u00f6lfton");
    Ranking ranking;
    std::vector<std::uint32_t> order;
    const std::vector<std::string_view> lines = {line};
    const testing::Lines list{lines};
    ranking.set_query(TextsOf<testing::Lines>(list), "'zw\u00f6lfton", order);
    ASSERT_EQ(order.size(), 1u);
    // "ö" is two bytes.
    EXPECT_EQ(ranking.matched_bytes(line),
              (std::vector<fuzzy::ByteRange>{{word, word + 9}}));
}

// A text beyond the matched part (a line of a gigabyte) is matched on that part alone, cut at
// the start of a character, so each key costs it no more than a text of that size.
TEST(LongLine, BeyondTheMatchedPartIsNotMatched) {
    constexpr std::size_t bound = FuzzyMatcher::max_matched_bytes;
    // The two bytes of "é" straddle the bound.
    const std::string text = std::string(bound - 1, 'a') + "\u00e9 zeta";
    EXPECT_EQ(FuzzyMatcher::matched_part(text), std::string_view(text).substr(0, bound - 1));
    FuzzyMatcher matcher;
    const Texts texts{text, std::nullopt};
    EXPECT_LT(matcher.score_or_negative(FuzzyMatcher::parse("zeta"), texts), 0);
    EXPECT_GE(matcher.score_or_negative(FuzzyMatcher::parse("aaa"), texts), 0);
}

}  // namespace
}  // namespace quorle::search
