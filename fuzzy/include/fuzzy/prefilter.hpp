// Cheap rejection of haystacks that cannot contain a needle, and the window [start, end) that an
// alignment must lie in when they can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fuzzy/utf32_str.hpp"

namespace fuzzy {

/// Window of a byte-form haystack: first position of the first needle byte, the position after
/// the greedy left-to-right match, and the position after the last needle byte's last occurrence.
struct AsciiWindow {
    std::size_t start;
    std::size_t greedy_end;
    std::size_t end;
    bool operator==(const AsciiWindow&) const = default;
};

/// Window of a scalar-form haystack.
struct NonAsciiWindow {
    std::size_t start;
    std::size_t end;
    bool operator==(const NonAsciiWindow&) const = default;
};

/// Byte-form prefilter for a needle of at least 2 bytes. With `ignore_case` a lower-case needle
/// letter also matches its upper-case form.
std::optional<AsciiWindow> prefilter_ascii(bool ignore_case, std::span<const std::uint8_t> haystack,
                                           std::span<const std::uint8_t> needle);

/// Scalar-form prefilter on folded haystack characters: the first needle character's first
/// position and, unless `only_first`, the last needle character's last position after it.
std::optional<NonAsciiWindow> prefilter_non_ascii(bool normalize, bool ignore_case,
                                                  std::span<const char32_t> haystack,
                                                  Utf32Str needle, bool only_first);

}  // namespace fuzzy
