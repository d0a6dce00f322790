// Prefilters: byte searches for the byte form, folded scans for the scalar form. Most
// non-matching entries are rejected here before any scoring.
#include "fuzzy/prefilter.hpp"

#include "find.hpp"
#include "fuzzy/chars.hpp"

namespace fuzzy {

// Rejects haystacks that cannot match and narrows the others to a window for scoring. The byte
// version finds the needle's bytes in order, taking the leftmost hit each time, then stretches the
// end to the last occurrence of the final byte. The scalar version checks only the first and last
// needle scalars, so passing it does not prove a match.
std::optional<AsciiWindow> prefilter_ascii(bool ignore_case, std::span<const std::uint8_t> haystack,
                                           std::span<const std::uint8_t> needle) {
    using detail::NOT_FOUND;
    const std::uint8_t* h = haystack.data();
    const std::size_t len = haystack.size();
    const std::size_t n = needle.size();
    if (n == 0 || n > len) return std::nullopt;

    // A match must start early enough to leave room for n bytes: with 10 bytes and a needle of 3,
    // only the first 8 are searched.
    const std::size_t start = detail::find_byte(h, len - n + 1, needle[0], ignore_case);
    if (start == NOT_FOUND) return std::nullopt;
    std::size_t pos = start + 1;
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t idx = detail::find_byte(h + pos, len - pos, needle[k], ignore_case);
        if (idx == NOT_FOUND) return std::nullopt;
        pos += idx + 1;
    }
    const std::size_t greedy_end = pos;
    const std::size_t last =
        detail::rfind_byte(h + greedy_end, len - greedy_end, needle[n - 1], ignore_case);
    // For `ab` in `xaxbxb` the window is start 1, greedy_end 4, end 6.
    const std::size_t end = last == NOT_FOUND ? greedy_end : greedy_end + last + 1;
    return AsciiWindow{start, greedy_end, end};
}

std::optional<NonAsciiWindow> prefilter_non_ascii(bool normalize, bool ignore_case,
                                                  std::span<const char32_t> haystack,
                                                  Utf32Str needle, bool only_first) {
    const std::size_t len = haystack.size();
    const std::size_t n = needle.size();
    if (n == 0 || n > len) return std::nullopt;
    const char32_t first = needle.first();
    std::size_t start = 0;
    // Only the haystack is folded; the needle must come in already folded.
    while (start <= len - n && fold_scalar(haystack[start], normalize, ignore_case) != first) {
        ++start;
    }
    if (start > len - n) return std::nullopt;
    if (only_first) return NonAsciiWindow{start, start + 1};

    const char32_t last = needle.last();
    for (std::size_t q = len - 1; q > start; --q) {
        if (fold_scalar(haystack[q], normalize, ignore_case) == last) {
            // This is the rightmost hit, so an earlier one would leave even less room.
            if (q - start + 1 < n) return std::nullopt;
            return NonAsciiWindow{start, q + 1};
        }
    }
    return std::nullopt;
}

}  // namespace fuzzy
