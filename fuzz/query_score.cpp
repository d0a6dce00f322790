// The query language and scoring, over haystacks of any script: text as given, or characters
// drawn from the whole of Unicode (combining marks included), repeated past the limits of the
// alignment matrix. Every atom scores exactly as the plain reference scorer does, the greedy
// fallback beyond the matrix's limits included, a needle longer than the haystack never
// matches, a pattern scores the sum of its atoms exactly when all of them match, and ASCII
// scores alike in both text forms (matches alike where the scalar form is past the matrix
// limits).
//
// Input: one byte of switches, the query up to the first newline, then the haystack's material.
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "fuzzy/matrix.hpp"
#include "fuzzy/pattern.hpp"
#include "reference.hpp"

using quorle_fuzz::check;

namespace {

// Largest haystack built (bytes) and largest problem handed to the reference (cells).
constexpr std::size_t max_haystack_bytes = 140'000;
constexpr std::size_t max_reference_cells = 100'000;

// Characters from pairs of bytes: the Basic Multilingual Plane, with its surrogate range moved
// to the supplementary planes (emoji, historic scripts, CJK extensions).
std::string characters_of(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                           static_cast<unsigned char>(bytes[i + 1]));
        if (c >= 0xD800 && c <= 0xDFFF) c = 0x1F000 + (c - 0xD800) * 16;
        base::utf8::append(out, c);
    }
    return out;
}

std::string haystack_of(std::uint8_t switches, std::string_view material) {
    std::string unit = (switches & 0x04) != 0 ? characters_of(material) : base::utf8::lossy(material);
    if (unit.empty()) return unit;
    // Repeats: none, a few, or past the matrix's window and cell limits.
    static constexpr std::size_t repeats[8] = {1, 1, 1, 2, 7, 100, 2000, 70'000};
    const std::size_t wanted = std::min(repeats[(switches >> 4) & 7],
                                        max_haystack_bytes / unit.size() + 1);
    std::string haystack;
    haystack.reserve(unit.size() * wanted);
    for (std::size_t i = 0; i < wanted; ++i) haystack += unit;
    return haystack;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const fuzzy::MatcherConfig config = fuzzy::reference::launcher_config();
    static fuzzy::Matcher matcher(config);

    const std::uint8_t switches = data[0];
    const std::string_view rest = quorle_fuzz::text_of(data + 1, size - 1);
    const std::size_t cut = std::min(rest.find('\n'), rest.size());
    const std::string query = base::utf8::lossy(rest.substr(0, cut));
    const std::string haystack = haystack_of(switches, rest.substr(std::min(cut + 1, rest.size())));

    const auto case_mode = static_cast<fuzzy::CaseMode>(switches % 3);
    const auto accent_mode = (switches & 0x08) != 0 ? fuzzy::AccentMode::Smart
                                                    : fuzzy::AccentMode::Never;
    const fuzzy::Pattern pattern = fuzzy::Pattern::parse(query, case_mode, accent_mode);

    std::vector<char32_t> buffer;
    const fuzzy::Utf32Str view = fuzzy::Utf32Str::new_(haystack, buffer);
    const std::u32string wide(haystack.begin(), haystack.end());
    const bool ascii = is_ascii(haystack);

    bool all_match = true;
    std::uint32_t sum = 0;
    for (const fuzzy::Atom& atom : pattern.atoms) {
        check(!atom.needle.empty(), "a pattern keeps no empty atom");
        const fuzzy::Utf32Str needle = atom.needle.view();
        const auto score = atom.score(view, matcher);
        check(atom.score_or_negative(view, matcher) == (score ? *score : -1), "plain number form");
        if (!atom.negative && needle.size() > view.size()) {
            check(!score, "a needle longer than the haystack never matches");
        }
        if (needle.size() * view.size() <= max_reference_cells) {
            check(score == fuzzy::reference::atom_score(config, atom, view),
                  "the atom scores as the reference does");
        }
        if (ascii) {
            // The scalar form takes four times the bytes per position, so a window the byte form
            // aligns exactly can be past the matrix limits in the scalar form; there the greedy
            // fallback must still agree on whether the atom matches.
            const auto wide_score = atom.score(fuzzy::Utf32Str::from_scalars(wide), matcher);
            if (atom.kind != fuzzy::MatchKind::Fuzzy ||
                fuzzy::MatrixSlab::fits(view.size(), needle.size(), true)) {
                check(wide_score == score, "ASCII scores alike in both text forms");
            } else {
                check(wide_score.has_value() == score.has_value(),
                      "ASCII matches alike in both text forms");
            }
        }
        if (score) {
            sum += *score;
        } else {
            all_match = false;
        }
    }
    const auto total = pattern.score(view, matcher);
    check(total.has_value() == all_match, "a pattern matches exactly when all its atoms do");
    if (total) check(*total == sum, "a pattern scores the sum of its atoms");
    return 0;
}
