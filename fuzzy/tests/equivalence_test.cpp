// The optimised engine against the plain rendering of the rules, exhaustively over short texts
// of a small alphabet and randomly over longer ones; and the byte form against the scalar form.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/pattern.hpp"
#include "reference.hpp"

namespace fuzzy {
namespace {

using Score = std::optional<std::uint16_t>;

// The random tests below pick from this array with `rng() % 5`, so its length and that literal
// have to change together.
constexpr MatchKind KINDS[] = {MatchKind::Fuzzy, MatchKind::Substring, MatchKind::Prefix,
                               MatchKind::Postfix, MatchKind::Exact};

/// Calls `f` with every string of length 0..max_len over `alphabet`.
void for_each_string(const std::string& alphabet, std::size_t max_len,
                     const std::function<void(const std::string&)>& f) {
    // One buffer is shared by the whole recursion, so `f` sees a reference to a string that
    // changes after it returns; a callback that keeps the text must copy it. Over "ab" with
    // max_len 2 the order is "", "a", "aa", "ab", "b", "ba", "bb".
    std::string s;
    std::function<void()> rec = [&] {
        f(s);
        if (s.size() == max_len) return;
        for (const char c : alphabet) {
            s.push_back(c);
            rec();
            s.pop_back();
        }
    };
    rec();
}

// Bypasses Atom::parse, so marker characters stay literal and nothing is lower-cased. With
// `ignore_case` set, the caller has to supply a needle that is already folded.
Atom make_atom(const std::string& needle, MatchKind kind, bool ignore_case) {
    Atom a;
    a.needle = Utf32String::from_bytes(needle);
    a.kind = kind;
    a.ignore_case = ignore_case;
    a.normalize = true;
    return a;
}

// Copies the whole atom first and then replaces only the needle, so a score difference against the
// original can come only from the needle's storage form.
Atom as_scalar(const Atom& a) {
    Atom s = a;
    const Utf32Str v = a.needle.view();
    std::vector<char32_t> scalars;
    for (std::size_t i = 0; i < v.size(); ++i) scalars.push_back(v.get(i));
    s.needle = Utf32String::from_scalars(scalars);
    return s;
}

/// Atoms for every needle of length 1..2 over a small alphabet, each kind, both case switches
/// (with case ignored the needle holds no upper-case letter, as a parsed atom never does).
std::vector<Atom> all_atoms() {
    std::vector<Atom> atoms;
    // Five letters give 5 + 25 = 30 needles, 10 of which contain 'A'. That makes 30 × 5
    // case-sensitive atoms plus 20 × 5 case-ignoring ones, 250 in all.
    for_each_string("aAb_ ", 2, [&](const std::string& n) {
        if (n.empty()) return;
        const bool has_upper = n.find('A') != std::string::npos;
        for (const MatchKind k : KINDS) {
            atoms.push_back(make_atom(n, k, false));
            if (!has_upper) atoms.push_back(make_atom(n, k, true));
        }
    });
    return atoms;
}

std::string describe(const Atom& a, const std::string& h) {
    const Utf32Str v = a.needle.view();
    std::string n;
    // The narrowing keeps the text intact only for ASCII needles, which is why the non-ASCII test
    // reports its iteration number instead.
    for (std::size_t i = 0; i < v.size(); ++i) n.push_back(static_cast<char>(v.get(i)));
    return "needle '" + n + "' kind " + std::to_string(static_cast<int>(a.kind)) + " ic " +
           std::to_string(a.ignore_case) + " haystack '" + h + "'";
}

TEST(Equivalence, ExhaustiveShortHaystacksAgainstReference) {
    Matcher m(reference::launcher_config());
    // The reference gets its own configuration because scoring an atom overwrites the case and
    // accent switches held in `m`.
    const MatcherConfig cfg = reference::launcher_config();
    const std::vector<Atom> atoms = all_atoms();
    std::size_t checked = 0;
    for_each_string("aAb_ /-1", 4, [&](const std::string& h) {
        const Utf32Str hv = Utf32Str::from_bytes(h);
        for (const Atom& a : atoms) {
            const Score got = a.score(hv, m);
            const Score want = reference::atom_score(cfg, a, hv);
            // A fatal assertion inside a lambda returns from the lambda alone, so after a mismatch
            // the enumeration goes on with the next haystack.
            ASSERT_EQ(got, want) << describe(a, h);
            ++checked;
        }
    });
    // Guards against a loop that silently compares nothing. Eight letters up to length 4 give 4681
    // haystacks, times 250 atoms is 1170250 comparisons.
    EXPECT_GT(checked, 500000u);
}

TEST(Equivalence, RandomLongerHaystacksAgainstReference) {
    Matcher m(reference::launcher_config());
    const MatcherConfig cfg = reference::launcher_config();
    // A fixed seed makes a failure repeatable, but adding, removing or reordering a draw changes
    // each case that follows.
    std::mt19937 rng(20240601);
    const std::string alphabet = "aAb_ /-1";
    const std::string needle_alphabet = "aAb_ 1";
    auto pick = [&](const std::string& from, std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) s.push_back(from[rng() % from.size()]);
        return s;
    };
    for (int iter = 0; iter < 100000; ++iter) {
        // Lengths run from 5 to 40, starting just past the haystacks covered exhaustively; needles
        // run from 1 to 6.
        const std::string h = pick(alphabet, 5 + rng() % 36);
        std::string n = pick(needle_alphabet, 1 + rng() % 6);
        const bool ignore_case = rng() % 2 == 0;
        if (ignore_case) {
            // Keeps the folded-needle rule of make_atom: "aA" becomes "aa" when case is ignored.
            // The haystack keeps its capitals, so folding on that side is still exercised.
            for (char& c : n) c = static_cast<char>(ascii_lower(static_cast<std::uint8_t>(c)));
        }
        const Atom a = make_atom(n, KINDS[rng() % 5], ignore_case);
        const Utf32Str hv = Utf32Str::from_bytes(h);
        ASSERT_EQ(a.score(hv, m), reference::atom_score(cfg, a, hv)) << describe(a, h);
    }
}

TEST(Equivalence, ScalarFormScoresAsByteForm) {
    Matcher m(reference::launcher_config());
    const std::vector<Atom> atoms = all_atoms();
    std::vector<Atom> scalar_atoms;
    for (const Atom& a : atoms) scalar_atoms.push_back(as_scalar(a));
    for_each_string("aAb_ /-1", 4, [&](const std::string& h) {
        const Utf32Str hb = Utf32Str::from_bytes(h);
        // Widening char by char is exact here because the alphabet is ASCII: one byte becomes one
        // scalar.
        const std::u32string wide(h.begin(), h.end());
        const Utf32Str hs = Utf32Str::from_scalars(wide);
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            // The byte needle on the byte haystack is the yardstick for both mixed and all-scalar
            // scoring. A scalar needle on a byte haystack is left out, since that pairing does not
            // match.
            const Score bytes = atoms[i].score(hb, m);
            ASSERT_EQ(atoms[i].score(hs, m), bytes) << describe(atoms[i], h);
            ASSERT_EQ(scalar_atoms[i].score(hs, m), bytes) << describe(atoms[i], h);
        }
    });
}

TEST(Equivalence, NonAsciiHaystacksAgainstReference) {
    // Accented and upper-case letters that fold onto the needle alphabet, plus a CJK letter.
    Matcher m(reference::launcher_config());
    const MatcherConfig cfg = reference::launcher_config();
    const std::u32string alphabet = U"a\u00e1\u00c1b_ \u4e2d";
    std::mt19937 rng(7);
    const std::vector<std::u32string> needles = {U"a",  U"ab",      U"\u00e1b", U"a b",   U"ba",
                                                 U"aa", U"\u4e2da", U"_a",      U"\u00c1"};
    for (int iter = 0; iter < 60000; ++iter) {
        std::u32string h;
        const std::size_t len = 1 + rng() % 8;
        for (std::size_t i = 0; i < len; ++i) h.push_back(alphabet[rng() % alphabet.size()]);
        Atom a;
        const std::u32string& nt = needles[rng() % needles.size()];
        a.needle = Utf32String::from_scalars(std::vector<char32_t>(nt.begin(), nt.end()));
        a.kind = KINDS[rng() % 5];
        a.ignore_case = rng() % 2 == 0;
        a.normalize = rng() % 2 == 0;
        a.negative = rng() % 4 == 0;
        const Utf32Str hv = Utf32Str::from_scalars(h);
        ASSERT_EQ(a.score(hv, m), reference::atom_score(cfg, a, hv)) << iter;
        // An ASCII needle in byte form scores the same against the scalar haystack.
        bool ascii = true;
        // One scalar of 128 or more rules the needle out, because the conversion below narrows
        // each scalar to a single char.
        for (const char32_t c : nt) ascii = ascii && c < 128;
        if (ascii) {
            Atom b = a;
            b.needle = Utf32String::from_bytes(std::string(nt.begin(), nt.end()));
            ASSERT_EQ(b.score(hv, m), a.score(hv, m)) << iter;
        }
    }
}

}  // namespace
}  // namespace fuzzy
