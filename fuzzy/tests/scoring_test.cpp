// The scoring rules on the worked examples, the prefilters, the optimal alignment's limits and
// greedy fallback, and the contiguous kinds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzzy/exact.hpp"
#include "fuzzy/fuzzy_greedy.hpp"
#include "fuzzy/fuzzy_optimal.hpp"
#include "fuzzy/matcher.hpp"
#include "fuzzy/prefilter.hpp"
#include "fuzzy/score.hpp"
#include "reference.hpp"

namespace fuzzy {
namespace {

using Score = std::optional<std::uint16_t>;

Utf32Str bytes(const std::string& s) {
    return Utf32Str::from_bytes(s);
}
// The form matters as well as the letters: a scalar "ab" does not match the byte text "abc", so
// tests choose the form on purpose.
Utf32Str scalars(const std::u32string& s) {
    return Utf32Str::from_scalars(s);
}

// Uses the reference's own configuration, so engine and reference score with the same delimiters
// and bonuses. Normalization is switched on here; a test that needs it off calls set_folding
// again.
Matcher launcher(bool ignore_case = true) {
    Matcher m(reference::launcher_config());
    m.set_folding(ignore_case, true);
    return m;
}

// Lets a table row or a loop name the kind of match, which run() turns into the matching call.
enum class Op { Fuzzy, Substring, Prefix, Postfix, Exact };

Score run(Matcher& m, Op op, Utf32Str h, Utf32Str n) {
    switch (op) {
        case Op::Fuzzy:
            return m.fuzzy_match(h, n);
        case Op::Substring:
            return m.substring_match(h, n);
        case Op::Prefix:
            return m.prefix_match(h, n);
        case Op::Postfix:
            return m.postfix_match(h, n);
        case Op::Exact:
            return m.exact_match(h, n);
    }
    return std::nullopt;
}

struct Example {
    const char* what;
    Op op;
    std::string haystack;
    std::string needle;
    bool ignore_case;
    // nullopt means no match, which differs from a score of 0: an empty needle matches and scores
    // 0.
    Score expected;
};

// The totals follow from 16 per character plus bonuses: 10 after whitespace or at the start of the
// text, 9 after a delimiter, 8 after an underscore. The first character's bonus counts twice, so a
// match at the start opens with 16 + 20 = 36, and "b" in "a_b" gives 16 + 16 = 32.
TEST(Scoring, WorkedExamples) {
    const std::vector<Example> examples = {
        {"ff in Firefox: gap over 1..3", Op::Fuzzy, "Firefox", "ff", true, 47},
        {"fox in firefox: f at 0 wins", Op::Fuzzy, "firefox", "fox", true, 66},
        {"one character b after underscore", Op::Fuzzy, "a_b", "b", true, 32},
        {"gap of 20 costs 22", Op::Fuzzy, "a" + std::string(20, 'x') + "b", "ab", true, 30},
        {"score never below 0", Op::Fuzzy, "a" + std::string(40, 'x') + "b", "ab", true, 16},
        {"needle as long as haystack, different", Op::Fuzzy, "abd", "abc", true, std::nullopt},
        {"needle as long as haystack, case ignored", Op::Fuzzy, "ABC", "abc", true, 88},
        {"ab in a_ab: consecutive after underscore", Op::Fuzzy, "a_ab", "ab", true, 56},
        {"fire prefix after two spaces", Op::Prefix, "  Firefox", "fire", true, 114},
        {"fox postfix", Op::Postfix, "Firefox", "fox", true, 56},
        {"exact with surrounding spaces", Op::Exact, " Firefox ", "firefox", true, 192},
        {"exact respecting case", Op::Exact, " Firefox ", "Firefox", false, 192},
        {"exact against a longer text", Op::Exact, "Firefox browser", "firefox", true,
         std::nullopt},
        {"substring fi in config file", Op::Substring, "config file", "fi", true, 62},
        {"one-character substring x in xAx", Op::Substring, "xAx", "x", true, 36},
        {"substring as long as haystack", Op::Substring, "ab", "ab", true, 62},
        {"prefix needle starting with whitespace", Op::Prefix, " ab", " a", true, 16 + 20 + 26},
        {"prefix needle starting with whitespace, no skip", Op::Prefix, "  ab", " a", true,
         std::nullopt},
        {"case respected: F does not match f", Op::Fuzzy, "firefox", "Fi", false, std::nullopt},
        {"empty needle fuzzy", Op::Fuzzy, "abc", "", true, 0},
        {"empty needle substring", Op::Substring, "", "", true, 0},
        {"empty haystack fuzzy", Op::Fuzzy, "", "a", true, std::nullopt},
        {"empty haystack substring", Op::Substring, "", "a", true, std::nullopt},
        {"empty haystack prefix", Op::Prefix, "", "a", true, std::nullopt},
        {"empty haystack postfix", Op::Postfix, "", "a", true, std::nullopt},
        {"empty haystack exact", Op::Exact, "", "a", true, std::nullopt},
        {"all-whitespace haystack, exact spaces", Op::Exact, "  ", "  ", true, 62},
        {"camel case bonus", Op::Fuzzy, "fooBar", "fb", true, 36 - 3 - 1 + 16 + 5},
        {"digit bonus", Op::Fuzzy, "abc1", "a1", true, 36 - 3 - 1 + 16 + 5},
        {"delimiter bonus", Op::Fuzzy, "usr/bin", "ub", true, 36 - 3 - 1 - 1 + 16 + 9},
    };
    for (const auto& e : examples) {
        // Folding is a setting of the matcher, so each row gets a fresh one with its own case
        // switch.
        Matcher m = launcher(e.ignore_case);
        EXPECT_EQ(run(m, e.op, bytes(e.haystack), bytes(e.needle)), e.expected) << e.what;
    }
}

TEST(Prefilter, Ascii) {
    const std::string ff = "ff";
    const std::string firefox = "Firefox";
    // The second f is at 4, which is also its last place, so the second and third numbers are both
    // 5. The capital F counts as the first f.
    EXPECT_EQ(prefilter_ascii(true, bytes(firefox).bytes(), bytes(ff).bytes()),
              (AsciiWindow{0, 5, 5}));
    // With case respected only the f at 4 is left, and nothing after it can be the second f.
    EXPECT_EQ(prefilter_ascii(false, bytes(firefox).bytes(), bytes(ff).bytes()), std::nullopt);
    const std::string h = "axbxxb";
    const std::string n = "ab";
    // The three numbers are the start, the end of the in-order match and the end of the last
    // possible match: a at 0, the first b at 2 gives 3, the last b at 5 gives 6.
    EXPECT_EQ(prefilter_ascii(true, bytes(h).bytes(), bytes(n).bytes()), (AsciiWindow{0, 3, 6}));
    // The first needle byte must leave room for the rest.
    const std::string late = "xxxa";
    EXPECT_EQ(prefilter_ascii(true, bytes(late).bytes(), bytes(n).bytes()), std::nullopt);
}

TEST(Prefilter, NonAscii) {
    const std::u32string h = U"\u00c9tab";
    const std::u32string n = U"eb";
    EXPECT_EQ(prefilter_non_ascii(true, true, h, scalars(n), false), (NonAsciiWindow{0, 4}));
    // With the last argument true only the first needle character is looked for, so the window
    // ends right after it and the b at 3 plays no part.
    EXPECT_EQ(prefilter_non_ascii(true, true, h, scalars(n), true), (NonAsciiWindow{0, 1}));
    // With the first switch off, the haystack's opening capital no longer becomes e, so there is
    // no start.
    EXPECT_EQ(prefilter_non_ascii(false, true, h, scalars(n), false), std::nullopt);
    // The middle characters are not examined.
    const std::u32string eqb = U"eqb";
    EXPECT_EQ(prefilter_non_ascii(true, true, h, scalars(eqb), false), (NonAsciiWindow{0, 4}));
    const std::u32string too_short = U"\u00e9b";
    // Two characters cannot hold a needle of three, even though its first and last letters are
    // both there.
    EXPECT_EQ(prefilter_non_ascii(true, true, too_short, scalars(eqb), false), std::nullopt);
}

TEST(Optimal, MissingMiddleCharacterInScalarHaystack) {
    Matcher m = launcher();
    const std::u32string h = U"\u00e9xxb";
    const std::string n = "eqb";
    // The prefilter passes this pair, since it looks at the ends alone. The missing q has to be
    // noticed later, by the matrix itself, which the next check calls directly with the window
    // already given.
    EXPECT_EQ(m.fuzzy_match(scalars(h), bytes(n)), std::nullopt);
    EXPECT_EQ(fuzzy_match_optimal(m, scalars(h), bytes(n), 0, 1, 4), std::nullopt);
    const std::string ok = "exb";
    EXPECT_EQ(m.fuzzy_match(scalars(h), bytes(ok)),
              reference::fuzzy(m.config(), scalars(h), bytes(ok)));
}

TEST(MatrixSlab, Limits) {
    struct Case {
        std::size_t w, n;
        bool scalar, fits;
    };
    // Several rows sit on a limit. 320 x 320 is exactly 102400 cells and still fits; 65536 x 1 is
    // well below that count and fails on width alone. For 11000 x 2 the byte form needs 131998
    // bytes of the 133120 available, the scalar form 164998.
    const std::vector<Case> cases = {
        {7, 3, false, true},        {400, 300, false, false}, {70000, 2, false, false},
        {3000, 2049, false, false}, {320, 320, false, true},  {11000, 2, false, true},
        {11000, 2, true, false},    {65536, 1, false, false}, {100, 3, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatrixSlab::fits(c.w, c.n, c.scalar), c.fits) << c.w << "x" << c.n;
    }
    EXPECT_EQ(MatrixSlab::required_size(10, 3, false), 120u);
    EXPECT_EQ(MatrixSlab::required_size(10, 3, true), 144u);
}

/// Haystack where greedy (f at 4) and optimal (f at 0) differ, padded to `pad` characters.
std::string fox_haystack(std::size_t pad) {
    // The closing x stretches the window over the padding, giving pad + 8 positions from the f at
    // 0, so pad alone decides whether the matrix fits. The best scores stay the same, because both
    // scorers use the x at 6.
    return "firefox" + std::string(pad, 'y') + "x";
}

TEST(Optimal, LargeProblemsUseTheGreedyFallback) {
    const std::string fox = "fox";
    struct Case {
        std::string haystack;
        std::string needle;
        // Which of the two reference scores the engine has to return.
        bool greedy;
    };
    // The third needle has 2049 characters, one more than the limit of 2048. The last case has 300
    // * 353 = 105900 cells, above 102400, while its width and needle length are both within their
    // limits.
    const std::vector<Case> cases = {
        {fox_haystack(10), fox, false},
        {fox_haystack(70000), fox, true},  // window over 65535 positions
        {"f" + std::string(2049, 'a') + "firefox", "f" + std::string(2048, 'a'), true},
        {std::string(100, 'b') + "firefox" + std::string(300, 'c') + std::string(45, 'd') + "c",
         "fox" + std::string(297, 'c'), true},  // 300 characters in a window of 353
    };
    for (const auto& c : cases) {
        Matcher m = launcher();
        const auto cfg = m.config();
        const auto got = m.fuzzy_match(bytes(c.haystack), bytes(c.needle));
        const auto greedy = reference::greedy(cfg, bytes(c.haystack), bytes(c.needle));
        const auto optimal = reference::fuzzy(cfg, bytes(c.haystack), bytes(c.needle));
        // Without this, an engine and a reference that both found nothing would compare equal and
        // the row would prove nothing.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got, c.greedy ? greedy : optimal) << c.haystack.size();
    }
    Matcher m = launcher();
    const std::string h = fox_haystack(70000);
    // Fixed numbers show that the two methods really part here: greedy settles on the f at 4 for
    // 56, while the full alignment keeps the f at 0 for 66.
    EXPECT_EQ(m.fuzzy_match(bytes(h), bytes(fox)), 56);
    EXPECT_EQ(reference::fuzzy(m.config(), bytes(h), bytes(fox)), 66);
}

TEST(Optimal, ScalarWindowRefusedWhereByteWindowFits) {
    // 11000 positions with a two-character needle fit the block in byte form but not in scalar
    // form (four bytes per position).
    const std::string ascii = "firefox" + std::string(10992, 'y') + "x";
    std::u32string wide(ascii.begin(), ascii.end());
    // The changed character lies in the padding, which "fx" does not use, so both texts have the
    // same alignments.
    wide[8] = U'\u00e9';
    const std::string fx = "fx";
    Matcher m = launcher();
    const auto cfg = m.config();
    EXPECT_EQ(m.fuzzy_match(bytes(ascii), bytes(fx)),
              reference::fuzzy(cfg, bytes(ascii), bytes(fx)));
    EXPECT_EQ(m.fuzzy_match(scalars(wide), bytes(fx)),
              reference::greedy(cfg, scalars(wide), bytes(fx)));
    // Guards the check above, which would tell nothing if both methods agreed. Greedy takes the f
    // at 4 for 16 - 3 + 16 = 29; the best alignment takes the f at 0 for 36 - 7 + 16 = 45.
    EXPECT_NE(reference::greedy(cfg, scalars(wide), bytes(fx)),
              reference::fuzzy(cfg, scalars(wide), bytes(fx)));
}

TEST(Greedy, FallbackDirectly) {
    Matcher m = launcher();
    const std::string h = "firefox";
    const std::string n = "fox";
    EXPECT_EQ(fuzzy_match_greedy_(m, bytes(h), bytes(n), 0, 7), 56);
    const std::u32string wh = U"fir\u00e9fox";
    // The window passed ends at 1, right after the first f, yet 56 needs f, o and x at 4 to 6. In
    // scalar form the fallback therefore has to search beyond the given end by itself.
    EXPECT_EQ(fuzzy_match_greedy_(m, scalars(wh), bytes(n), 0, 1), 56);
    const std::string missing = "fqx";
    EXPECT_EQ(fuzzy_match_greedy_(m, scalars(wh), bytes(missing), 0, 1), std::nullopt);
}

TEST(Score, CalculateScoreDirectly) {
    Matcher m = launcher();
    const std::string h = "firefox";
    const std::string n = "fox";
    // The f follows a lower-case e and earns no bonus: 16, then 20 for each of the two consecutive
    // characters.
    EXPECT_EQ(calculate_score(m, bytes(h), bytes(n), 4, 7), 56);
    // From 0 the f scores 36, four skipped positions (the second f among them) cost 6, o adds 16
    // and x adds 20, which makes 66.
    EXPECT_EQ(calculate_score(m, bytes(h), bytes(n), 0, 7), 66);
}

TEST(Occurrence, SearchesDirectly) {
    Matcher m = launcher();
    const std::string h = "config file";
    // The f at 3 scores 16 inside the word; the one at 7 follows a space and wins with 36.
    EXPECT_EQ(substring_match_1_ascii(m, bytes(h).bytes(), 'f'), 36);
    // 0 can stand for "not found" because a real occurrence scores at least 16.
    EXPECT_EQ(substring_match_1_ascii(m, bytes(h).bytes(), 'q'), 0);
    const std::string fi = "fi";
    EXPECT_EQ(substring_match_ascii(m, bytes(h).bytes(), bytes(fi).bytes()), 62);
    const std::u32string wh = U"c\u00f6nfig file";
    // The 3 is the index of the first f; the search goes on from there to the better one after the
    // space.
    EXPECT_EQ(substring_match_1_non_ascii(m, wh, U'f', 3), 36);
    EXPECT_EQ(substring_match_non_ascii(m, wh, bytes(fi), 3), 62);
    // Without a word start after whitespace the first best occurrence is kept.
    const std::string hx = "a-fi_fi";
    EXPECT_EQ(substring_match_ascii(m, bytes(hx).bytes(), bytes(fi).bytes()),
              calculate_score(m, bytes(hx), bytes(fi), 2, 4));
    // An occurrence at the very end counts.
    const std::u32string tail = U"\u00e9\u00e9fi";
    // The f follows a letter and gets 16, the i continues the run with 16 + 4.
    EXPECT_EQ(m.substring_match(scalars(tail), bytes(fi)), 16 + 20);
}

TEST(Forms, ScalarNeedleNeverMatchesByteHaystack) {
    Matcher m = launcher();
    const std::string h = "abc";
    const std::u32string n = U"ab";
    for (const Op op : {Op::Fuzzy, Op::Substring, Op::Prefix, Op::Postfix, Op::Exact}) {
        EXPECT_EQ(run(m, op, bytes(h), scalars(n)), std::nullopt);
    }
    const std::u32string abc = U"abc";
    // Equal text of equal length is refused as well, so the form is what decides.
    EXPECT_EQ(run(m, Op::Exact, bytes(h), scalars(abc)), std::nullopt);
    // A byte-form needle matches a scalar-form haystack.
    const std::u32string wh = U"\u00e9abc";
    const std::string bn = "ab";
    EXPECT_TRUE(m.fuzzy_match(scalars(wh), bytes(bn)).has_value());
}

TEST(Unicode, FoldedHaystackMatches) {
    struct Case {
        std::u32string haystack;
        std::u32string needle;
        bool ignore_case;
        bool normalize;
        bool matches;
    };
    // Each row turns on one folding step. Without normalization the accented e stays different
    // from e; without case folding the capitals stay. A with macron matches its own small letter
    // but not plain a, so case folding reaches it and accent folding does not.
    const std::vector<Case> cases = {
        {U"Caf\u00e9", U"cafe", true, true, true},  {U"Caf\u00e9", U"cafe", true, false, false},
        {U"CAF\u00c9", U"cafe", true, true, true},  {U"CAF\u00c9", U"cafe", false, true, false},
        {U"\u0100x", U"\u0101x", true, true, true}, {U"\u0100x", U"ax", true, true, false},
        {U"\u1e9ex", U"\u00dfx", true, true, true},
    };
    for (const auto& c : cases) {
        Matcher m = launcher();
        m.set_folding(c.ignore_case, c.normalize);
        EXPECT_EQ(m.fuzzy_match(scalars(c.haystack), scalars(c.needle)).has_value(), c.matches);
        // Needle and haystack have the same length in every row, so both kinds must match each
        // character and agree.
        EXPECT_EQ(m.exact_match(scalars(c.haystack), scalars(c.needle)).has_value(), c.matches);
    }
}

}  // namespace
}  // namespace fuzzy
