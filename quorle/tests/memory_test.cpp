// Tests for the heap set-up, on the real C allocator (this test is built without sanitizers).
#include "memory.hpp"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t two_mib = std::uintptr_t{2} << 20;

// The "THPeligible" value of the mapping that holds `p`, from /proc/self/smaps.
std::optional<int> huge_page_eligible(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = at >= begin && at < end;
            continue;
        }
        if (inside && line.starts_with("THPeligible:")) return std::stoi(line.substr(12));
    }
    return std::nullopt;
}

// Whether `at` lies in the process's heap (the "[heap]" mappings of /proc/self/maps).
bool on_heap(std::uintptr_t at) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (!line.ends_with("[heap]")) continue;
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && at >= begin && at < end) return true;
    }
    return false;
}

// The machine's transparent huge page setting: "always", "madvise", "never" or empty.
std::string huge_page_setting() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(enabled, line);
    const auto open = line.find('[');
    const auto close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

// First in this file: it must run before anything arranges the heap of this process.
TEST(SetUpHeap, TheOptOutLeavesTheAllocatorAsItWas) {
    struct Case {
        std::optional<std::string> value;
        bool opted_out;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    // This binary goes without the test support library, which is built with the sanitizers.
    const auto set = [](const std::optional<std::string>& value) {
        if (value) {
            setenv("QUORLE_NO_HUGE_HEAP", value->c_str(), 1);
        } else {
            unsetenv("QUORLE_NO_HUGE_HEAP");
        }
    };
    for (const auto& c : cases) {
        set(c.value);
        EXPECT_EQ(quorle::memory::opted_out(), c.opted_out) << c.value.value_or("(unset)");
    }
    set("1");
    EXPECT_FALSE(quorle::memory::set_up_heap().has_value());
    set(std::nullopt);
    // The C library's own policy still holds: a megabyte gets a mapping of its own.
    const std::size_t mapped_before = mallinfo2().hblks;
    void* block = std::malloc(1 << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
    std::free(block);
}

// One process, one heap: the set-up is done once and both tests look at its result.
const std::optional<quorle::memory::HugeHeap>& arranged() {
    static const auto range = quorle::memory::use_huge_pages();
    return range;
}

TEST(UseHugePages, AdvisesAnAlignedRangeAndAllocatesFromItsStart) {
    const auto& range = arranged();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->begin % two_mib, 0u);
    EXPECT_EQ(range->end % two_mib, 0u);
    EXPECT_GE(range->size(), two_mib);

    // A block of a megabyte fits no free fragment, so it is cut from the heap's top: on the
    // heap (not a mapping of its own, as the allocator would do by default) and in the range.
    void* block = std::malloc(1 << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(range->contains(block));
    EXPECT_TRUE(range->contains(static_cast<char*>(block) + (1 << 20) - 1));
    std::free(block);
}

TEST(UseHugePages, OtherThreadsAllocateFromTheSameHeap) {
    ASSERT_TRUE(arranged().has_value());
    // By default a thread's first block comes from an arena of its own, in a mapping apart
    // from the heap.
    std::uintptr_t at = 0;
    std::thread([&at] {
        void* block = std::malloc(4096);
        at = reinterpret_cast<std::uintptr_t>(block);
        std::free(block);
    }).join();
    ASSERT_NE(at, 0u);
    EXPECT_TRUE(on_heap(at));
}

TEST(UseHugePages, TheRangeIsEligibleForHugePages) {
    const std::string setting = huge_page_setting();
    if (setting != "always" && setting != "madvise") {
        GTEST_SKIP() << "transparent huge pages are off on this machine";
    }
    const auto& range = arranged();
    ASSERT_TRUE(range.has_value());
    const auto* first = reinterpret_cast<const void*>(range->begin);
    const auto* last = reinterpret_cast<const void*>(range->end - 1);
    EXPECT_EQ(huge_page_eligible(first), 1);
    EXPECT_EQ(huge_page_eligible(last), 1);
    if (setting == "madvise") {
        // Only the advised range: the heap below it keeps small pages.
        const auto* below = reinterpret_cast<const void*>(range->begin - 1);
        EXPECT_EQ(huge_page_eligible(below), 0);
    }
}

}  // namespace
