// Heap set-up for the short-lived popup process: large pages for the memory it touches first.
// On virtual machines start-up is mostly page faults, and huge pages remove nearly all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorle::memory {

/// The part of the heap that was advised for transparent huge pages, as addresses.
struct HugeHeap {
    std::uintptr_t begin;  ///< 2 MiB aligned
    std::uintptr_t end;    ///< 2 MiB aligned, past the last advised byte

    std::size_t size() const { return end - begin; }
    bool contains(const void* p) const {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return at >= begin && at < end;
    }
};

/// Tunes the C allocator for a process that starts, allocates a few megabytes and exits:
/// blocks of up to 16 MiB come from the heap instead of mappings of their own, the heap grows in
/// 16 MiB steps and is never trimmed, freed small blocks are not kept in separate caches, every
/// thread allocates from this one heap (no arena per thread), and the first 2 MiB of the heap's
/// fresh part are advised for transparent huge pages, with allocation resuming at its first
/// 2 MiB boundary. Returns the advised range, or nothing when the heap could not be arranged
/// (under AddressSanitizer's allocator, or when it would not grow); the process behaves the same
/// either way, it only starts more slowly.
///
/// Call it once, early, on the main thread, before other threads allocate. Changes the policy
/// of the whole process's allocator: only a program's `main` should call it. Built for glibc;
/// elsewhere it does nothing.
std::optional<HugeHeap> use_huge_pages();

/// Whether QUORLE_NO_HUGE_HEAP asks to leave the allocator as the C library set it up (set to
/// anything but empty or "0").
bool opted_out();

/// use_huge_pages unless opted out; nothing when opted out.
std::optional<HugeHeap> set_up_heap();

}  // namespace quorle::memory
