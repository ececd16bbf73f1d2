#ifndef FNV_DECIMALPOWERS_H
#define FNV_DECIMALPOWERS_H

#include <cstdint>

// The powers of ten that an unsigned 64-bit integer holds, for the exact
// integer work of reading and writing decimals.
struct DecimalPowers {
  // 10^0 .. 10^19, all below 2^64.
  static constexpr std::uint64_t kTen[20] = {1u,
                                             10u,
                                             100u,
                                             1000u,
                                             10000u,
                                             100000u,
                                             1000000u,
                                             10000000u,
                                             100000000u,
                                             1000000000u,
                                             10000000000u,
                                             100000000000u,
                                             1000000000000u,
                                             10000000000000u,
                                             100000000000000u,
                                             1000000000000000u,
                                             10000000000000000u,
                                             100000000000000000u,
                                             1000000000000000000u,
                                             10000000000000000000u};
};

#endif
