// The block of bytes an entry list keeps its texts in: it grows through the C allocator's
// realloc, which moves a large block by remapping its pages instead of copying them. A list
// mode line of a gigabyte then costs its pages once, faulted in a piece at a time as it
// arrives; a block copied whole into fresh memory would stop the popup, keyboard held, for the
// seconds of page faults that take on a virtual machine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace quorle::modes {

/// Owned, growable bytes. Copyable and movable like a string.
class TextBlock {
  public:
    TextBlock() = default;
    TextBlock(const TextBlock& other) { append(other.view()); }
    TextBlock& operator=(const TextBlock& other) {
        if (this != &other) {
            clear();
            append(other.view());
        }
        return *this;
    }
    TextBlock(TextBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TextBlock& operator=(TextBlock&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~TextBlock() { std::free(data_); }

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

    /// Appends `bytes`, doubling the room when it runs out. Throws std::bad_alloc as a string
    /// does when no memory is left.
    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        if (capacity_ - size_ < bytes.size()) {
            resize_room(std::max(size_ + bytes.size(), 2 * capacity_));
        }
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

    /// Makes room for `capacity` bytes in all.
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) resize_room(capacity);
    }

    /// Keeps the first `size` bytes (no more than there are).
    void truncate(std::size_t size) { size_ = std::min(size, size_); }

    /// Gives back the room beyond the bytes held.
    void shrink_to_fit() {
        if (size_ == 0) {
            std::free(std::exchange(data_, nullptr));
            capacity_ = 0;
        } else if (capacity_ > size_) {
            resize_room(size_);
        }
    }

    /// Removes every byte, keeping the room.
    void clear() { size_ = 0; }

  private:
    void resize_room(std::size_t capacity) {
        void* moved = std::realloc(data_, capacity);
        if (moved == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(moved);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quorle::modes
