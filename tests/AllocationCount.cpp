/*
 * Replaces global operator new so that each call raises an atomic counter; the counter never
 * resets, so a code path's share is the difference between two readings.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counting global allocation functions that forward to malloc/free.
namespace {
std::atomic<long long> allocations{0};
}

long long Allocations() { return allocations.load(); }

void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would be taken for exhausted memory here.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
