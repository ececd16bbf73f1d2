#ifndef QUORVEL_ALLOCATIONCOUNT_H
#define QUORVEL_ALLOCATIONCOUNT_H

// The global operator new of a test program that links AllocationCount.cpp
// counts its calls (from every thread), for tests that a code path causes
// no heap allocation.
long long Allocations();

#endif
