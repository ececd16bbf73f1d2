#ifndef QUORVEL_PORTABLENORMAL_H
#define QUORVEL_PORTABLENORMAL_H

#include <cmath>
#include <cstdint>
#include <random>

// Standard normal numbers that are the same on every platform: mt19937_64 is
// specified bit for bit, and the Box-Muller transform is written out here
// (std::normal_distribution is not specified). Each call uses two draws.
class PortableNormal {
public:
  explicit PortableNormal(std::uint64_t seed) : engine(seed) {}
  double operator()() {
    const double u1 = (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53;  // in (0, 1)
    const double u2 = static_cast<double>(engine() >> 11) * 0x1.0p-53;          // in [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

private:
  std::mt19937_64 engine;
};

#endif
