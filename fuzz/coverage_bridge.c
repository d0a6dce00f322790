// Feeds libFuzzer the coverage of code compiled by g++. g++ can only call a hook on every basic
// block (-fsanitize-coverage=trace-pc), a form libFuzzer does not take; clang's own form is
// a table of 8-bit counters. The fuzz targets are linked with --wrap=__sanitizer_cov_trace_pc,
// so every block's hook lands here and bumps the counter of the edge from the previous block,
// hashed from the two return addresses as AFL does. Comparison hooks (trace-cmp) go straight to
// libFuzzer, apart from the floating-point ones it lacks. Compiled by clang without sanitizers.
#include <stddef.h>
#include <stdint.h>

void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

enum { counter_count = 1 << 16 };

static uint8_t counters[counter_count];
static __thread uintptr_t previous_block;

__attribute__((constructor)) static void register_counters(void) {
    __sanitizer_cov_8bit_counters_init(counters, counters + counter_count);
}

void __wrap___sanitizer_cov_trace_pc(void) {
    const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    const uintptr_t block = ((pc ^ (pc >> 15)) * UINT64_C(0x9E3779B97F4A7C15)) >> 48;
    counters[(block ^ previous_block) & (counter_count - 1)]++;
    previous_block = block >> 1;
}

void __sanitizer_cov_trace_cmpf(float a, float b) {
    (void)a;
    (void)b;
}

void __sanitizer_cov_trace_cmpd(double a, double b) {
    (void)a;
    (void)b;
}
