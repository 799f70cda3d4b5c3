// The engine's allocator for its unit tests: the C library's, with failure on demand, in
// place of core/memory.cpp. Every test runs with it disarmed.
#include <cstdlib>

#include "../buffer.h"
#include "fault_memory.h"

namespace {
long g_allocations = 0;
long g_fail_at = 0;
} // namespace

namespace splise {

void *resize_block(void *block, size_t bytes) {
    if (g_fail_at > 0 && ++g_allocations == g_fail_at) return nullptr;
    return std::realloc(block, bytes);
}

void free_block(void *block) { std::free(block); }

namespace test {

void fail_allocation(long n) {
    if (n > 0) g_allocations = 0;
    g_fail_at = n;
}

long allocations_seen() { return g_allocations; }

} // namespace test
} // namespace splise
