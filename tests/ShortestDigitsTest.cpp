// ShortestDigits::Write against std::to_chars byte for byte, and nothing
// written past its 32 bytes of scratch: random bit patterns of every
// exponent, random doubles of the exact path's range, the powers of two and
// ten with their neighbours (the path's borders among them), decimals of few
// digits and the neighbours of long ones, large integers, and the special
// values.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "ShortestDigits.h"

namespace {

#ifdef FNV_SANITIZED
constexpr int kRandomCount = 200000;  // the sanitized build is some ten times slower
#else
constexpr int kRandomCount = 2000000;
#endif

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Collects the values whose text differs from to_chars's, the first few with both texts.
class Comparison {
 public:
  void Check(double value) {
    char expected[64];
    // A different byte at each place, so that a byte moved along shows too.
    char written[64];
    for (int i = 0; i < 64; ++i) written[i] = static_cast<char>(128 + i);
    char* expectedEnd = std::to_chars(expected, expected + 32, value).ptr;
    char* writtenEnd = ShortestDigits::Write(value, written);
    const std::string want(expected, expectedEnd);
    std::string got(written, writtenEnd);
    // The scratch rule: nothing written beyond the 32 bytes at out.
    for (int i = 32; i < 64; ++i)
      if (written[i] != static_cast<char>(128 + i)) {
        got += " (and beyond 32 bytes)";
        break;
      }
    if (want == got) return;
    if (++failures <= 10) {
      char bits[40];
      std::snprintf(bits, sizeof bits, "%a", value);
      report += std::string(bits) + ": wrote " + got + ", to_chars " + want + "\n";
    }
  }
  void CheckBothSigns(double value) {
    Check(value);
    Check(-value);
  }
  void CheckWithNeighbours(double value) {
    CheckBothSigns(value);
    CheckBothSigns(std::nextafter(value, 0.0));
    CheckBothSigns(std::nextafter(value, std::numeric_limits<double>::infinity()));
  }
  ~Comparison() { EXPECT_EQ(failures, 0) << report; }

 private:
  int failures = 0;
  std::string report;
};

TEST(ShortestDigitsTest, RandomBitPatternsOfEveryExponent) {
  Comparison comparison;
  std::mt19937_64 random(20261221);
  for (int i = 0; i < kRandomCount; ++i) comparison.Check(FromBits(random()));
}

// Uniform mantissas over the binary exponents of the exact path and a little
// beyond, and stress-like values: 16 to 17 digits between 1e-3 and 1e3.
TEST(ShortestDigitsTest, RandomDoublesOfTheExactRange) {
  Comparison comparison;
  std::mt19937_64 random(7);
  for (int i = 0; i < kRandomCount; ++i) {
    const int exponent = static_cast<int>(random() % 136) - 68;  // 2^-68 to 2^67
    comparison.CheckBothSigns(std::ldexp(1.0 + static_cast<double>(random() >> 11) * 0x1p-53, exponent));
  }
  std::uniform_real_distribution<double> logMagnitude(-3.0, 3.0);
  for (int i = 0; i < kRandomCount / 4; ++i) comparison.CheckBothSigns(std::pow(10.0, logMagnitude(random)));
}

TEST(ShortestDigitsTest, PowersOfTwoAndTenAndTheirNeighbours) {
  Comparison comparison;
  for (int exponent = -1074; exponent <= 1023; ++exponent) comparison.CheckWithNeighbours(std::ldexp(1.0, exponent));
  for (int exponent = -323; exponent <= 308; ++exponent) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", exponent);
    comparison.CheckWithNeighbours(std::strtod(text, nullptr));
  }
}

// k / 10^j is the double nearest the decimal (10^j exact, one rounding): its
// shortest digits are k's, and its neighbours' are long.
TEST(ShortestDigitsTest, DecimalsOfFewDigits) {
  Comparison comparison;
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  for (int k = 1; k < 3000; ++k) {
    for (const double power : kPowers) {
      comparison.CheckWithNeighbours(k / power);
      comparison.CheckBothSigns(k * power);
    }
  }
}

// Decimals of 15 to 17 significant digits over 1e-6 to 1e6, read as the
// nearest double, and the doubles on either side: the shortest text of a
// neighbour is one digit longer or not as the interval reaches the short
// decimal or just misses it, so the multiple of 1000 (or of 100) that decides
// the scale lies just inside or just outside.
TEST(ShortestDigitsTest, NeighboursOfLongDecimals) {
  Comparison comparison;
  std::mt19937_64 random(13);
  for (int i = 0; i < kRandomCount / 4; ++i) {
    const int digits = 15 + i % 3;
    std::uint64_t low = 1;
    for (int k = 1; k < digits; ++k) low *= 10;
    const std::uint64_t mantissa = low + random() % (9 * low);
    const int exponent = static_cast<int>(random() % 13) - 6 - (digits - 1);
    char text[48];
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa), exponent);
    comparison.CheckWithNeighbours(std::strtod(text, nullptr));
  }
}

// Integers where the spacing of doubles passes 1, 2, ... 16 and the fixed
// notation writes the double's own integer beside the shortest digits.
TEST(ShortestDigitsTest, LargeIntegers) {
  Comparison comparison;
  for (double base : {0x1p53, 0x1p54, 0x1p56, 0x1p57, 1e16, 1e17, 0x1p62}) {
    double value = base;
    double below = base;
    for (int i = 0; i < 3000; ++i) {
      comparison.CheckBothSigns(value);
      comparison.CheckBothSigns(below);
      value = std::nextafter(value, std::numeric_limits<double>::infinity());
      below = std::nextafter(below, 0.0);
    }
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < kRandomCount / 10; ++i)
    comparison.Check(static_cast<double>(1e16 + static_cast<double>(random() % 90000000000000000ull)));
}

// Doubles whose rounding interval ends exactly on a decimal far shorter than
// any inside it: v = m · 2^e with v ± 2^(e-1) = D · 10^(e-1), D odd, so m =
// (D · 5^(e-1) -+ 1) / 2. The end belongs to v only when m is even (a reader
// breaks the tie towards the even mantissa); at e = 7 to 9 the short decimal
// is written in scientific notation, so which way it went shows.
TEST(ShortestDigitsTest, IntervalEndsOnShortDecimals) {
  Comparison comparison;
  for (int e = 2; e <= 11; ++e) {
    std::uint64_t pow5 = 1;
    for (int i = 1; i < e; ++i) pow5 *= 5;
    const std::uint64_t first = ((std::uint64_t(1) << 53) / pow5 + 1) | 1;  // m from about 2^52
    for (std::uint64_t D = first; D < first + 4000; D += 2) {
      for (const std::uint64_t m : {(D * pow5 - 1) / 2, (D * pow5 + 1) / 2}) {
        if (m >> 52 != 1) continue;
        comparison.CheckBothSigns(std::ldexp(static_cast<double>(m), e));
      }
    }
  }
}

TEST(ShortestDigitsTest, SpecialValues) {
  Comparison comparison;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (const double value : {0.0, kInfinity, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(), 0x1p-63, 0x1p62})
    comparison.CheckWithNeighbours(value);
  comparison.Check(-std::numeric_limits<double>::quiet_NaN());
  std::mt19937_64 random(3);
  for (int i = 0; i < 10000; ++i) comparison.CheckBothSigns(FromBits(random() >> 12));  // subnormals
}

// The rules themselves, spelled out: a tie of two shortest decimals goes to
// the even digit, the shorter notation wins and fixed wins a tie, and fixed
// notation of a large double writes its own integer.
TEST(ShortestDigitsTest, TiesNotationAndIntegers) {
  struct Case {
    double value;
    const char* text;
  };
  static const Case kCases[] = {
      {1125899906842624.25, "1125899906842624.2"},  // 2^50 + 1/4: .2 and .3 equally near
      {1125899906842624.75, "1125899906842624.8"},
      {562949953421312.25, "562949953421312.2"},    // 2^49 + 1/4, the same tie a binade lower
      {562949953421312.75, "562949953421312.8"},
      {0x1p60, "1152921504606846976"},              // shortest 1.152921504606847e+18 is longer
      {1e16, "1e+16"},
      {1e15, "1e+15"},
      {123456789012345.0, "123456789012345"},
      {1e-4, "1e-04"},
      {1.5e-5, "1.5e-05"},
      {0.001, "0.001"},
      {0.00123, "0.00123"},
      {-0.0, "-0"},
      {0.3, "0.3"},
      {2.0 / 3.0, "0.6666666666666666"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : kCases) {
    char text[64];
    EXPECT_EQ(std::string(text, ShortestDigits::Write(c.value, text)), c.text) << c.text;
  }
}

}  // namespace
