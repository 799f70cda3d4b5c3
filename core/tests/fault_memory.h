// Allocation failure on demand in the engine's unit tests (see fault_memory.cpp).
#ifndef SPLISE_TEST_FAULT_MEMORY_H
#define SPLISE_TEST_FAULT_MEMORY_H

namespace splise::test {

// From now on the engine's `n`th allocation fails (counting from 1); 0 disarms and keeps
// the count.
void fail_allocation(long n);
// The engine's allocations counted while armed.
long allocations_seen();

} // namespace splise::test

#endif
