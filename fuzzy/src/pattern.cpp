// Query parsing and pattern scoring. Syntax characters are single bytes, so terms are cut and
// trimmed on bytes; needles with non-ASCII text are reduced to grapheme-cluster starts.
#include "fuzzy/pattern.hpp"

#include <algorithm>
#include <string>

#include "fuzzy/chars.hpp"

namespace fuzzy {
namespace {

// Turns a query string into atoms and scores a haystack against them. Pattern::parse cuts the
// query at unescaped spaces, Atom::parse strips the syntax from each term and settles its match
// kind, and new_inner stores what is left as a byte or scalar needle. Scoring walks the atoms in
// order, stops at the first that fails and adds up the scores of the others. The matcher is
// shared, so an atom sets its own folding flags on it before matching. The number-returning
// variants report failure as a negative value, which the optional-returning ones turn into
// nullopt.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}

std::string unescape_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ' ') {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Atom ascii_atom(std::string_view text, CaseMode case_mode, AccentMode accent_mode,
                bool escape_whitespace, bool append_dollar) {
    Atom atom;
    std::string needle = escape_whitespace ? unescape_spaces(text) : std::string(text);
    switch (case_mode) {
        case CaseMode::Respect:
            atom.ignore_case = false;
            break;
        case CaseMode::Ignore:
            atom.ignore_case = true;
            // The scorer folds the haystack but compares the needle as it stands, so the needle
            // has to be lower case already.
            for (char& c : needle) c = static_cast<char>(ascii_lower(static_cast<std::uint8_t>(c)));
            break;
        case CaseMode::Smart:
            atom.ignore_case = true;
            for (const char c : needle) {
                // One capital makes the whole atom case-sensitive. If none is found, the needle is
                // already in lower case and needs no folding.
                if (c >= 'A' && c <= 'Z') atom.ignore_case = false;
            }
            break;
    }
    if (append_dollar) needle.push_back('$');
    // An ASCII needle has no accents to respect, so `cafe` may match `café` under Smart.
    atom.normalize = accent_mode == AccentMode::Smart;
    atom.needle = Utf32String::from_bytes(std::move(needle));
    return atom;
}

Atom scalar_atom(std::string_view text, CaseMode case_mode, AccentMode accent_mode,
                 bool escape_whitespace, bool append_dollar) {
    Atom atom;
    atom.ignore_case = case_mode != CaseMode::Respect;
    atom.normalize = accent_mode == AccentMode::Smart;
    std::vector<char32_t> firsts;
    append_cluster_starts(text, firsts);
    std::vector<char32_t> needle;
    needle.reserve(firsts.size() + 1);
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        char32_t x = firsts[i];
        // Checked on cluster starts rather than bytes, which gives the same result as
        // unescape_spaces does for ASCII text.
        if (escape_whitespace && x == U'\\' && i + 1 < firsts.size() && firsts[i + 1] == U' ') {
            continue;  // the space that follows stays
        }
        if (case_mode == CaseMode::Ignore) {
            x = case_fold(x);
        } else if (case_mode == CaseMode::Smart && is_case_fold_source(x)) {
            atom.ignore_case = false;
        }
        // Folding accents in the haystack would turn é into e, which could never equal an é in the
        // needle, so one such scalar switches it off for the atom.
        if (accent_mode == AccentMode::Smart && accent_fold(x) != x) atom.normalize = false;
        needle.push_back(x);
    }
    if (append_dollar) needle.push_back(U'$');
    atom.needle = Utf32String::from_scalars(std::move(needle));
    return atom;
}

}  // namespace

// The dollar is appended after the form is chosen; being ASCII, it suits either form. Atom::parse
// sets the negative flag afterwards.
Atom Atom::new_inner(std::string_view needle, CaseMode case_mode, AccentMode accent_mode,
                     MatchKind kind, bool escape_whitespace, bool append_dollar) {
    Atom atom = is_ascii(needle)
                    ? ascii_atom(needle, case_mode, accent_mode, escape_whitespace, append_dollar)
                    : scalar_atom(needle, case_mode, accent_mode, escape_whitespace, append_dollar);
    atom.kind = kind;
    atom.negative = false;
    return atom;
}

// Prefixes are read before the suffix, because what `$` means depends on them: `foo$` is Postfix,
// `^foo$` and `'foo$` are Exact, `!foo` is a negated Substring and `!foo$` a negated Postfix.
Atom Atom::parse(std::string_view term, CaseMode case_mode, AccentMode accent_mode) {
    std::string_view rest = term;
    bool negative = false;
    if (starts_with(rest, "!")) {
        negative = true;
        rest.remove_prefix(1);
    }

    MatchKind kind = MatchKind::Fuzzy;
    bool explicit_kind = false;
    if (starts_with(rest, "'")) {
        kind = MatchKind::Substring;
        explicit_kind = true;
        rest.remove_prefix(1);
    } else if (starts_with(rest, "^")) {
        kind = MatchKind::Prefix;
        explicit_kind = true;
        rest.remove_prefix(1);
    } else if (starts_with(rest, "\\^") || starts_with(rest, "\\'") ||
               (!negative && starts_with(rest, "\\!"))) {
        // Only the backslash goes, so `\^a` searches for `^a`. After a leading `!`, a further `\!`
        // keeps its backslash.
        rest.remove_prefix(1);
    }

    bool append_dollar = false;
    bool dollar_removed = false;
    // Must be tested before the plain `$`, or `foo\$` would be taken as an anchor. Both bytes are
    // cut here and new_inner puts the dollar back.
    if (rest.size() >= 2 && rest.ends_with("\\$")) {
        append_dollar = true;
        rest.remove_suffix(2);
    } else if (rest.ends_with("$")) {
        kind = explicit_kind ? MatchKind::Exact : MatchKind::Postfix;
        dollar_removed = true;
        rest.remove_suffix(1);
    }

    // Without an anchor, negation excludes the literal run of characters; a negated fuzzy match
    // would also reject entries with the letters merely scattered.
    if (negative && !explicit_kind && !dollar_removed) kind = MatchKind::Substring;

    Atom atom = new_inner(rest, case_mode, accent_mode, kind, true, append_dollar);
    atom.negative = negative;
    return atom;
}

std::int32_t Atom::score_or_negative(Utf32Str haystack, Matcher& matcher) const {
    matcher.set_folding(ignore_case, normalize);
    const Utf32Str n = needle.view();
    // Converted straight to a plain number: building optionals in this hot loop costs more
    // than the matching of a rejected entry.
    const auto outcome = [this](std::optional<std::uint16_t> r) -> std::int32_t {
        // A negated atom passes with 0 when the needle is absent, so it filters without adding to
        // the total.
        if (negative) return r.has_value() ? -1 : 0;
        return r.has_value() ? std::int32_t{*r} : -1;
    };
    switch (kind) {
        case MatchKind::Fuzzy: {
            const std::int32_t s = matcher.fuzzy_match_or_negative(haystack, n);
            if (negative) return s < 0 ? 0 : -1;
            return s;
        }
        case MatchKind::Substring:
            return outcome(matcher.substring_match(haystack, n));
        case MatchKind::Prefix:
            return outcome(matcher.prefix_match(haystack, n));
        case MatchKind::Postfix:
            return outcome(matcher.postfix_match(haystack, n));
        case MatchKind::Exact:
            return outcome(matcher.exact_match(haystack, n));
    }
    return -1;
}

std::optional<std::uint16_t> Atom::score_with_positions(Utf32Str haystack, Matcher& matcher,
                                                        Positions& positions) const {
    // A negative atom's score is that of its needle not being there: no positions.
    if (negative) return score(haystack, matcher);
    matcher.set_folding(ignore_case, normalize);
    const Utf32Str n = needle.view();
    switch (kind) {
        case MatchKind::Fuzzy:
            return matcher.fuzzy_match(haystack, n, &positions);
        case MatchKind::Substring:
            return matcher.substring_match(haystack, n, &positions);
        case MatchKind::Prefix:
            return matcher.prefix_match(haystack, n, &positions);
        case MatchKind::Postfix:
            return matcher.postfix_match(haystack, n, &positions);
        case MatchKind::Exact:
            return matcher.exact_match(haystack, n, &positions);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> Atom::score(Utf32Str haystack, Matcher& matcher) const {
    const std::int32_t s = score_or_negative(haystack, matcher);
    if (s < 0) return std::nullopt;
    // Relies on a non-negative score fitting in 16 bits.
    return static_cast<std::uint16_t>(s);
}

Pattern Pattern::parse(std::string_view query, CaseMode case_mode, AccentMode accent_mode) {
    Pattern pattern;
    std::size_t term_start = 0;
    auto add_term = [&](std::size_t end) {
        Atom atom = Atom::parse(query.substr(term_start, end - term_start), case_mode, accent_mode);
        // Drops terms with nothing to search for, such as those between two spaces or a lone `!`.
        // An empty query thus yields a pattern without atoms.
        if (!atom.needle.empty()) pattern.atoms.push_back(std::move(atom));
    };
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (query[i] == ' ' && (i == 0 || query[i - 1] != '\\')) {
            add_term(i);
            // Moved only after add_term, which reads term_start by reference.
            term_start = i + 1;
        }
    }
    add_term(query.size());
    return pattern;
}

// A pattern without atoms returns 0, so it matches any haystack. The 64-bit result holds the full
// 32-bit total as well as -1.
std::int64_t Pattern::score_or_negative(Utf32Str haystack, Matcher& matcher) const {
    std::uint32_t total = 0;
    for (const Atom& atom : atoms) {
        const std::int32_t s = atom.score_or_negative(haystack, matcher);
        if (s < 0) return -1;
        total += static_cast<std::uint32_t>(s);
    }
    return total;
}

std::optional<std::uint32_t> Pattern::score(Utf32Str haystack, Matcher& matcher) const {
    const std::int64_t s = score_or_negative(haystack, matcher);
    if (s < 0) return std::nullopt;
    return static_cast<std::uint32_t>(s);
}

std::optional<std::uint32_t> Pattern::score_with_positions(Utf32Str haystack, Matcher& matcher,
                                                           Positions& positions) const {
    positions.clear();
    std::uint32_t total = 0;
    for (const Atom& atom : atoms) {
        const auto s = atom.score_with_positions(haystack, matcher, positions);
        if (!s) {
            // Earlier atoms may already have added positions; a failed match must not leave them
            // with the caller.
            positions.clear();
            return std::nullopt;
        }
        total += *s;
    }
    // Atoms such as `foo` and `fo` can hit the same characters. std::unique removes only
    // neighbouring duplicates, so sorting comes first.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return total;
}

}  // namespace fuzzy
