// Heap set-up for the popup process.
//
// Why: a popup touches a few megabytes of fresh memory before its first frame (the entry lists,
// their copies, the 960 KiB drawing surface). Each first touch of a 4 KiB page is a page fault;
// on this project's virtual machines one costs about 10 us, and a popup with 2,000 run entries
// took over 1,000 of them (more than 10 ms of a 40 ms budget). A transparent huge page is one
// fault for 2 MiB. The kernel only hands them out for 2 MiB aligned ranges that are advised with
// MADV_HUGEPAGE before they are first touched, so the heap is grown ahead of time, advised, and
// allocation is moved up to the first 2 MiB boundary of the advised range.
//
// It steers glibc's allocator through mallopt and reads its state through mallinfo2, so it is
// built for glibc only; other C libraries keep their allocator as it is.
#include "memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quorle::memory {

bool opted_out() {
    const char* value = std::getenv("QUORLE_NO_HUGE_HEAP");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

std::optional<HugeHeap> set_up_heap() {
    if (opted_out()) return std::nullopt;
    return use_huge_pages();
}

#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)

// Another C library, or the sanitizer's allocator, which does not use the heap this would
// arrange.
std::optional<HugeHeap> use_huge_pages() {
    return std::nullopt;
}

#else

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
// Larger blocks than this still get mappings of their own (glibc caps the setting at 32 MiB).
constexpr int heap_block_limit = 16 << 20;
// How much the heap grows beyond a request whenever it has to grow; the first growth is the
// range advised for huge pages.
constexpr int heap_growth = 16 << 20;
// Free memory at the top of the heap is returned to the system only beyond this, which a popup
// never reaches: returning it would split the huge pages again.
constexpr int heap_trim_threshold = 64 << 20;
// How much of the heap is advised for huge pages: what a popup touches before its first frame
// (the drawing surface, the font caches, the entries of a usual PATH) fits in one. Further up,
// the heap keeps small pages: a huge page is resident in whole as soon as any byte of it is
// touched, so a large list kept up to 2 MiB more resident than it used at every step (with the
// whole grown heap advised, 100,000 run entries kept 2.3 MiB more). A second advised page bought
// nothing at Debian's default PATH or 2,000 entries (the same 665 faults by the first frame) and
// saved 110 faults (about 1 ms) at 10,000 entries for 1.7 MiB more resident there.
constexpr std::uintptr_t advised_size = huge_page;
// Room left above the old heap end for the allocator's own bookkeeping, which the growth below
// writes there before the range is advised.
constexpr std::uintptr_t bookkeeping_room = 8192;

std::uintptr_t align_up(std::uintptr_t at) {
    return (at + huge_page - 1) & ~(huge_page - 1);
}

std::uintptr_t align_down(std::uintptr_t at) {
    return at & ~(huge_page - 1);
}

std::uintptr_t heap_end() {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// Allocates and frees `size` bytes; the compiler may not drop the pair.
void touch_allocator(std::size_t size) {
    void* volatile block = std::malloc(size);
    std::free(block);
}

}  // namespace

std::optional<HugeHeap> use_huge_pages() {
    mallopt(M_MMAP_THRESHOLD, heap_block_limit);
    mallopt(M_TRIM_THRESHOLD, heap_trim_threshold);
    mallopt(M_TOP_PAD, heap_growth);
    // Fast bins hold freed small blocks apart until a large block is freed, which then sweeps
    // them all together; with large blocks kept on the heap, every re-filter would pay that
    // sweep over the thousands of small blocks of the list it replaced.
    mallopt(M_MXFAST, 0);
    // Every thread allocates from this heap. By default a thread that allocates while another
    // holds the heap gets an arena of its own, and pango's font set-up thread, running beside
    // the entry listing, put about 340 KiB of font configuration in one, resident apart from
    // the huge page whose unused part could have held it; the ranking's threads added another.
    // Peak resident at 10,000 run entries fell by about 240 KiB, the first frame's time stayed
    // the same and it took fewer page faults. The ranking's threads allocate little: they keep
    // their buffers from pass to pass.
    mallopt(M_ARENA_MAX, 1);

    // Phase 1: grow the heap now. keepcost is the free space at its top; a request just above it
    // cannot be served from there, so the allocator extends the heap by the request plus the
    // growth step and gives the block back to the top when it is freed.
    const std::uintptr_t old_end = heap_end();
    touch_allocator(mallinfo2().keepcost + 64);
    const std::uintptr_t new_end = heap_end();
    if (new_end <= old_end) return std::nullopt;

    // Phase 2: advise the start of the untouched part, from the first 2 MiB boundary safely above
    // the old end.
    const std::uintptr_t begin = align_up(old_end + bookkeeping_room);
    const HugeHeap range{.begin = begin,
                         .end = std::min(align_down(new_end), begin + advised_size)};
    const std::uintptr_t top = new_end - mallinfo2().keepcost;
    if (range.end <= range.begin || top >= range.begin) return std::nullopt;
    if (madvise(reinterpret_cast<void*>(range.begin), range.size(), MADV_HUGEPAGE) != 0) {
        return std::nullopt;
    }

    // Phase 3: take the heap's top up to that boundary in one block that is never used, so the
    // next allocations start on a huge page. The block costs address space, not memory: its
    // pages are never touched. The allocator hands out a block 16 bytes into its chunk and
    // rounds chunks to 16 bytes, so asking for the distance less 16 ends the chunk exactly at
    // the boundary.
    const std::size_t filler_size = range.begin - top - 2 * sizeof(std::size_t);
    void* filler = std::malloc(filler_size);
    if (reinterpret_cast<std::uintptr_t>(filler) != top + 2 * sizeof(std::size_t)) {
        // Served from a free block elsewhere: nothing was moved, so give it back.
        std::free(filler);
    }
    return range;
}

#endif

}  // namespace quorle::memory
