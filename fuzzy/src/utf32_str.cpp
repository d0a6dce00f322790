// Text views: ASCII text in place, other text reduced to the first scalar of each extended
// grapheme cluster through ICU's character break iterator (one per thread, reused).
#include "fuzzy/utf32_str.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/utf8.hpp"
#include "fuzzy/chars.hpp"

#if defined(__SSE2__) && !defined(QUORLE_PORTABLE)
#include <emmintrin.h>
#define FUZZY_ASCII_SSE2 1
#endif

namespace fuzzy {

bool is_ascii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
#ifdef FUZZY_ASCII_SSE2
    // 16 bytes at a time: the sign bits of the OR of all blocks.
    __m128i any = _mm_setzero_si128();
    for (; n >= 16; n -= 16, p += 16) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    if (_mm_movemask_epi8(any) != 0) return false;
#endif
    // Eight bytes at a time (all of the text without SSE2), then the rest.
    std::uint64_t acc = 0;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        acc |= word;
    }
    for (; n > 0; --n, ++p) acc |= static_cast<std::uint8_t>(*p);
    return (acc & 0x8080808080808080ULL) == 0;
}

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

/// The calling thread's grapheme segmenter, created on first use.
UBreakIterator* grapheme_iterator() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UBreakIterator, BreakIteratorClose> it(
            ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

/// Decodes every scalar of `text`, the fallback when no segmenter can be had.
void append_all_scalars(UText* ut, std::vector<char32_t>& out, std::vector<std::size_t>* offsets) {
    std::int64_t at = 0;
    for (UChar32 c = utext_next32From(ut, 0); c >= 0; c = utext_next32(ut)) {
        out.push_back(static_cast<char32_t>(c));
        if (offsets != nullptr) offsets->push_back(static_cast<std::size_t>(at));
        at = utext_getNativeIndex(ut);
    }
}

/// Appends the first scalar of every grapheme cluster of `text` where the segmentation rules
/// come down to two, which holds for most text, accented letters written with combining marks
/// included: a scalar of Grapheme_Cluster_Break Other or Control starts a cluster (a carriage
/// return followed by a line feed aside), and a mark (Extend or SpacingMark) joins the cluster
/// before it unless that one is a control, which nothing joins. Any other kind (Prepend, ZWJ,
/// regional indicators, Hangul jamo and syllables, and the viramas that newer rules join
/// conjuncts across) or ill-formed UTF-8 appends nothing and returns false. This spares the
/// segmenter, which costs ten times as much, for all but such text.
bool append_if_simple(std::string_view text, std::vector<char32_t>& out,
                      std::vector<std::size_t>* offsets) {
    const std::size_t mark = out.size();
    const std::size_t offsets_mark = offsets != nullptr ? offsets->size() : 0;
    const auto refuse = [&] {
        out.resize(mark);
        if (offsets != nullptr) offsets->resize(offsets_mark);
        return false;
    };
    // Whether a mark here joins the cluster before it: not at the start, not after a control.
    bool joins = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const base::utf8::Decoded step = base::utf8::decode(rest);
        if (!step.valid) return refuse();
        const char32_t c = step.scalar;
        bool control = false;
        if (c < 0x80) {
            if (c == U'\r' && rest.size() > 1 && rest[1] == '\n') return refuse();
            control = c < 0x20 || c == 0x7F;
        } else {
            const auto gcb =
                u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (gcb == U_GCB_EXTEND || gcb == U_GCB_SPACING_MARK) {
                if (u_getCombiningClass(static_cast<UChar32>(c)) == 9) return refuse();
                if (joins) {
                    rest.remove_prefix(step.length);
                    continue;
                }
            } else if (gcb == U_GCB_CONTROL) {
                control = true;
            } else if (gcb != U_GCB_OTHER) {
                return refuse();
            }
        }
        out.push_back(c);
        if (offsets != nullptr) offsets->push_back(text.size() - rest.size());
        joins = !control;
        rest.remove_prefix(step.length);
    }
    return true;
}

}  // namespace

void append_cluster_starts(std::string_view text, std::vector<char32_t>& out,
                           std::vector<std::size_t>* offsets) {
    if (!append_if_simple(text, out, offsets)) {
        detail::append_cluster_starts_segmenter(text, out, offsets);
    }
}

void detail::append_cluster_starts_segmenter(std::string_view text, std::vector<char32_t>& out,
                                             std::vector<std::size_t>* offsets) {
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    UBreakIterator* it = grapheme_iterator();
    if (it != nullptr) ubrk_setUText(it, &ut, &status);
    if (it == nullptr || U_FAILURE(status)) {
        append_all_scalars(&ut, out, offsets);
    } else {
        for (std::int32_t b = ubrk_first(it);
             b != UBRK_DONE && b < static_cast<std::int32_t>(text.size()); b = ubrk_next(it)) {
            out.push_back(static_cast<char32_t>(utext_char32At(&ut, b)));
            if (offsets != nullptr) offsets->push_back(static_cast<std::size_t>(b));
        }
    }
    utext_close(&ut);
}

Utf32Str Utf32Str::new_(std::string_view text, std::vector<char32_t>& buffer) {
    if (is_ascii(text)) return from_bytes(text);
    buffer.clear();
    append_cluster_starts(text, buffer);
    for (const char32_t c : buffer) {
        if (c >= 128) return from_scalars(buffer);
    }
    return from_bytes(text);
}

Utf32Str Utf32Str::new_with_starts(std::string_view text, std::vector<char32_t>& buffer,
                                   std::vector<std::size_t>& starts) {
    starts.clear();
    if (is_ascii(text)) return from_bytes(text);
    buffer.clear();
    append_cluster_starts(text, buffer, &starts);
    for (const char32_t c : buffer) {
        if (c >= 128) return from_scalars(buffer);
    }
    return from_bytes(text);
}

std::vector<ByteRange> position_bytes(std::string_view text,
                                      std::span<const std::uint32_t> positions) {
    std::vector<char32_t> buffer;
    std::vector<std::size_t> starts;
    const Utf32Str view = Utf32Str::new_with_starts(text, buffer, starts);
    return position_bytes(text, positions, view, starts);
}

std::vector<ByteRange> position_bytes(std::string_view text,
                                      std::span<const std::uint32_t> positions, Utf32Str view,
                                      std::span<const std::size_t> starts) {
    std::vector<ByteRange> ranges;
    const auto add = [&](std::size_t start, std::size_t end) {
        if (start >= end || end > text.size()) return;
        if (!ranges.empty() && ranges.back().end >= start) {
            ranges.back().end = std::max(ranges.back().end, end);
        } else {
            ranges.push_back({start, end});
        }
    };
    if (starts.empty()) {  // ASCII: a position is a byte
        for (const std::uint32_t p : positions) add(p, std::size_t{p} + 1);
        return ranges;
    }
    const auto cluster_end = [&](std::size_t k) {
        return k + 1 < starts.size() ? starts[k + 1] : text.size();
    };
    for (const std::uint32_t p : positions) {
        if (!view.is_bytes()) {
            if (p < starts.size()) add(starts[p], cluster_end(p));
            continue;
        }
        // The byte form of such a text has a position for every byte: a matched byte is a
        // cluster's first one, and its cluster's other bytes are its marks.
        const auto at = std::lower_bound(starts.begin(), starts.end(), std::size_t{p});
        if (at != starts.end() && *at == p) {
            add(p, cluster_end(static_cast<std::size_t>(at - starts.begin())));
        } else {
            add(p, std::size_t{p} + 1);
        }
    }
    return ranges;
}

std::size_t Utf32Str::leading_white_space() const {
    const std::size_t n = size();
    std::size_t i = 0;
    if (is_bytes()) {
        while (i < n && is_byte_whitespace(byte_data()[i])) ++i;
    } else {
        while (i < n && is_white_space(scalar_data()[i])) ++i;
    }
    return i == n ? 0 : i;
}

std::size_t Utf32Str::trailing_white_space() const {
    const std::size_t n = size();
    std::size_t i = 0;
    if (is_bytes()) {
        while (i < n && is_byte_whitespace(byte_data()[n - 1 - i])) ++i;
    } else {
        while (i < n && is_white_space(scalar_data()[n - 1 - i])) ++i;
    }
    return i == n ? 0 : i;
}

Utf32String Utf32String::from_bytes(std::string bytes) {
    Utf32String s;
    s.bytes_ = std::move(bytes);
    s.is_bytes_ = true;
    return s;
}

Utf32String Utf32String::from_scalars(std::vector<char32_t> scalars) {
    Utf32String s;
    s.scalars_ = std::move(scalars);
    s.is_bytes_ = false;
    return s;
}

}  // namespace fuzzy
