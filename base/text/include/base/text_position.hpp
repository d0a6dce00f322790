// Where a byte offset lies in a text, and an input iterator that counts the bytes a parser has
// taken: both JSON readers (the launcher's documents and quorlectl's reply line) place their
// faults with them.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace base {

/// A place in a text: line counted from 1, column counted in bytes from the start of the line
/// (0 before the first byte).
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
    bool operator==(const TextPosition&) const = default;
};

/// The position of byte offset `offset` in `text`; an offset past the end is the end.
TextPosition position_at(std::string_view text, std::size_t offset);

/// Hands a parser one byte at a time and adds one to `*consumed` for each byte it steps past,
/// so a parser's callbacks can tell how far into the text they are.
class CountingIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    /// Starts at `p`; `consumed` must outlive the iterator and its copies.
    CountingIterator(const char* p, std::size_t* consumed) : p_(p), consumed_(consumed) {}

    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        ++*consumed_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

  private:
    const char* p_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

}  // namespace base
