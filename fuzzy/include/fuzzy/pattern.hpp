// The query language: space-separated terms with negation, kind markers and escapes, parsed into
// atoms once per query, and the combined score of a text against all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzzy/matcher.hpp"
#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

/// How the case of letters is treated.
enum class CaseMode : std::uint8_t {
    Respect,  ///< letters compare as typed
    Ignore,   ///< the needle is case-folded and the haystack folded too
    Smart,    ///< ignore case unless the needle has an upper-case letter
};

/// How accented letters are treated.
enum class AccentMode : std::uint8_t {
    Never,  ///< never fold accents
    Smart,  ///< fold haystack accents unless the needle has a character accent folding changes
};

/// Which matcher operation an atom uses.
enum class MatchKind : std::uint8_t { Fuzzy, Substring, Prefix, Postfix, Exact };

/// One term of a query.
struct Atom {
    Utf32String needle;
    bool negative = false;
    bool ignore_case = false;
    bool normalize = false;
    MatchKind kind = MatchKind::Fuzzy;

    /// Parses one term: "!" negation, "'" or "^" kind markers, a trailing "$", and their
    /// backslash escapes. The needle may come out empty.
    static Atom parse(std::string_view term, CaseMode case_mode, AccentMode accent_mode);

    /// Builds the atom for a needle text whose syntax characters are already removed.
    /// `escape_whitespace` turns backslash-space into space; `append_dollar` appends a "$".
    static Atom new_inner(std::string_view needle, CaseMode case_mode, AccentMode accent_mode,
                          MatchKind kind, bool escape_whitespace, bool append_dollar);

    /// Score of this atom in `haystack`; a negative atom scores 0 exactly when its needle does
    /// not match. Sets the matcher's folding switches to the atom's.
    std::optional<std::uint16_t> score(Utf32Str haystack, Matcher& matcher) const;
    /// The same as a plain number: the score, or −1 for no match.
    std::int32_t score_or_negative(Utf32Str haystack, Matcher& matcher) const;

    /// `score`, also appending to `positions` the haystack positions its score comes from
    /// (none for a negative atom, which matches by not finding its needle).
    std::optional<std::uint16_t> score_with_positions(Utf32Str haystack, Matcher& matcher,
                                                      Positions& positions) const;

    bool operator==(const Atom&) const = default;
};

/// A parsed query: its atoms in query order.
struct Pattern {
    std::vector<Atom> atoms;

    /// Splits at unescaped spaces and keeps the terms whose needle is not empty. Never fails.
    static Pattern parse(std::string_view query, CaseMode case_mode, AccentMode accent_mode);

    /// Sum of the atom scores (0 without atoms); nullopt when some atom does not match.
    std::optional<std::uint32_t> score(Utf32Str haystack, Matcher& matcher) const;
    /// The same as a plain number: the sum, or −1 for no match.
    std::int64_t score_or_negative(Utf32Str haystack, Matcher& matcher) const;

    /// `score`, and in `positions` (replacing its contents) the haystack positions of every
    /// atom's match, ascending and each once; empty when there is no match. For showing why a
    /// text matched: slower than `score`, meant for a few texts.
    std::optional<std::uint32_t> score_with_positions(Utf32Str haystack, Matcher& matcher,
                                                      Positions& positions) const;
};

}  // namespace fuzzy
