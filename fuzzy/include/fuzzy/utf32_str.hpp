// Text views the matcher works on: one position per byte (ASCII text, viewed in place) or one per
// extended grapheme cluster (its first scalar, copied into a caller-owned buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzy {

/// Borrowed, read-only view of a text in byte form or scalar form. Cheap to copy.
class Utf32Str {
  public:
    /// An empty byte-form view.
    constexpr Utf32Str() = default;

    /// Byte-form view over `bytes`.
    static Utf32Str from_bytes(std::span<const std::uint8_t> bytes) { return Utf32Str(bytes); }
    /// Byte-form view over the bytes of `text`.
    static Utf32Str from_bytes(std::string_view text) {
        return Utf32Str(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    /// Scalar-form view over `scalars`.
    static Utf32Str from_scalars(std::span<const char32_t> scalars) { return Utf32Str(scalars); }

    /// Views `text`: in place when it is all ASCII (or when every grapheme cluster starts with an
    /// ASCII scalar), else as the first scalars of its grapheme clusters, written into `buffer`
    /// (cleared first). The view borrows `text` or `buffer`.
    static Utf32Str new_(std::string_view text, std::vector<char32_t>& buffer);
    /// `new_`, also writing into `starts` (cleared first) the byte offset where each grapheme
    /// cluster of a text that is not all ASCII begins, for `position_bytes`; left empty for an
    /// ASCII text.
    static Utf32Str new_with_starts(std::string_view text, std::vector<char32_t>& buffer,
                                    std::vector<std::size_t>& starts);

    /// True for the byte form.
    bool is_bytes() const { return (size_and_form_ & SCALAR_FORM) == 0; }
    /// Number of positions.
    std::size_t size() const { return size_and_form_ & ~SCALAR_FORM; }
    bool empty() const { return size() == 0; }

    /// The bytes of a byte-form view (empty for the scalar form).
    std::span<const std::uint8_t> bytes() const {
        return is_bytes() ? std::span<const std::uint8_t>(byte_data(), size())
                          : std::span<const std::uint8_t>();
    }
    /// The scalars of a scalar-form view (empty for the byte form).
    std::span<const char32_t> scalars() const {
        return is_bytes() ? std::span<const char32_t>()
                          : std::span<const char32_t>(scalar_data(), size());
    }

    /// Character at position `i` (a byte widened to a scalar in byte form).
    char32_t get(std::size_t i) const { return is_bytes() ? byte_data()[i] : scalar_data()[i]; }
    char32_t first() const { return get(0); }
    char32_t last() const { return get(size() - 1); }

    /// Whitespace positions before the first non-whitespace one; 0 when all are whitespace.
    /// Byte form uses the five byte-form whitespace bytes, scalar form White_Space.
    std::size_t leading_white_space() const;
    /// Whitespace positions after the last non-whitespace one; 0 when all are whitespace.
    std::size_t trailing_white_space() const;

  private:
    // Two words, so a view travels in registers: the form is the top bit of the size.
    static constexpr std::size_t SCALAR_FORM = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

    explicit Utf32Str(std::span<const std::uint8_t> b)
        : data_(b.data()), size_and_form_(b.size()) {}
    explicit Utf32Str(std::span<const char32_t> s)
        : data_(s.data()), size_and_form_(s.size() | SCALAR_FORM) {}

    const std::uint8_t* byte_data() const { return static_cast<const std::uint8_t*>(data_); }
    const char32_t* scalar_data() const { return static_cast<const char32_t*>(data_); }

    const void* data_ = nullptr;
    std::size_t size_and_form_ = 0;
};

/// Owned counterpart of Utf32Str (an atom's needle): owns its bytes or its scalars.
class Utf32String {
  public:
    /// An empty byte-form string.
    Utf32String() = default;
    /// Byte form owning `bytes`.
    static Utf32String from_bytes(std::string bytes);
    /// Scalar form owning `scalars`.
    static Utf32String from_scalars(std::vector<char32_t> scalars);

    bool is_bytes() const { return is_bytes_; }
    std::size_t size() const { return is_bytes_ ? bytes_.size() : scalars_.size(); }
    bool empty() const { return size() == 0; }
    /// A view borrowing this string.
    Utf32Str view() const {
        return is_bytes_ ? Utf32Str::from_bytes(std::string_view(bytes_))
                         : Utf32Str::from_scalars(scalars_);
    }

    bool operator==(const Utf32String&) const = default;

  private:
    std::string bytes_;
    std::vector<char32_t> scalars_;
    bool is_bytes_ = true;
};

/// True when every byte of `text` is below 128.
bool is_ascii(std::string_view text);

/// Appends the first scalar of every extended grapheme cluster of `text` (UTF-8; invalid
/// sequences read as U+FFFD) to `out`, and with `offsets` the byte offset where each cluster
/// begins. Reuses one segmenter per thread.
void append_cluster_starts(std::string_view text, std::vector<char32_t>& out,
                           std::vector<std::size_t>* offsets = nullptr);

/// A range of bytes of a text, [start, end).
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

/// The bytes of `text` that hold `positions` (ascending) of its view `Utf32Str::new_(text)`:
/// each position widened to its whole grapheme cluster (a letter with its combining marks),
/// ranges that touch merged, in text order.
std::vector<ByteRange> position_bytes(std::string_view text,
                                      std::span<const std::uint32_t> positions);
/// `position_bytes` for positions of `view`, made of `text` by `Utf32Str::new_with_starts`
/// with `starts`: the text is segmented once for both the score and its bytes.
std::vector<ByteRange> position_bytes(std::string_view text,
                                      std::span<const std::uint32_t> positions, Utf32Str view,
                                      std::span<const std::size_t> starts);

namespace detail {
/// append_cluster_starts always through the segmenter (the reference its shortcut is tested
/// against).
void append_cluster_starts_segmenter(std::string_view text, std::vector<char32_t>& out,
                                     std::vector<std::size_t>* offsets = nullptr);
}  // namespace detail

}  // namespace fuzzy
