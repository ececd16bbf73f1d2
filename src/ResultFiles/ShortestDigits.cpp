#include "ShortestDigits.h"

#include <charconv>
#include <cstdint>
#include <cstring>

// How the digits are found, and why they are exact.
//
// A positive normal double is v = m · 2^e with 2^52 <= m < 2^53. A correctly
// rounding reader gives back v for every decimal strictly between the half-way
// points to its neighbours, L = (4m - 2) · 2^(e-2) and H = (4m + 2) · 2^(e-2);
// at a power of two (m = 2^52) the lower neighbour is half as far, L = (4m - 1)
// · 2^(e-2). A decimal exactly on L or H is a tie, which the reader breaks
// towards the even mantissa: the ends belong to v when m is even.
//
// With j = 2 - floor(e · log10 2), all three of L, v, H are scaled by 10^j:
// X · 10^j = N · 5^j · 2^(e-2+j) for N = 4m - 2 (or - 1), 4m, 4m + 2, one
// integer product and a shift, with its floor and whether the shift dropped
// bits. Nothing is rounded. The decimals d · 10^-j that read as v are then
// exactly the integers d of [dlo, dhi] (the floor of the scaled ends, moved in
// by one where an end is not v's). The choice of j makes 10^(1-j) less than the
// interval's width (at least 3/4 · 2^e), so [dlo, dhi] holds a multiple of 10,
// and keeps H · 10^j below 2^64 (static_asserts below check both over the
// range).
//
// The decimals of one digit fewer are the multiples of 10 in [dlo, dhi], that
// is the integers of [ceil(dlo / 10), floor(dhi / 10)]; the range is divided
// while it is not empty, and the last non-empty one holds the shortest
// decimals, d · 10^K with K = t - j after t divisions (t >= 1). Of those the
// nearest to v is v · 10^-K rounded to the nearest integer, ties to even, and
// clamped into the range (the range is an interval around v). Rounding needs
// the scaled v's floor c and whether it was exact: the fraction of c / 10^t is
// compared to one half through the remainder c mod 10^t against 10^t / 2.
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// The binary exponents e (of v = m · 2^e, m of 53 bits) of the exact path.
constexpr int kMinExponent = -115;
constexpr int kMaxExponent = 9;

// 2 - floor(e · log10 2): 315653 / 2^20 is log10 2 to 7 digits, enough over
// the range (checked below). The shift of a negative int is arithmetic.
constexpr int ScaleExponent(int e) { return 2 - ((e * 315653) >> 20); }

struct Pow5Table {
  u128 value[41];
  constexpr Pow5Table() : value() {
    value[0] = 1;
    for (int i = 1; i < 41; ++i) value[i] = value[i - 1] * 5;
  }
};
constexpr Pow5Table kPow5;

constexpr u64 kPow10[20] = {1ull,
                            10ull,
                            100ull,
                            1000ull,
                            10000ull,
                            100000ull,
                            1000000ull,
                            10000000ull,
                            100000000ull,
                            1000000000ull,
                            10000000000ull,
                            100000000000ull,
                            1000000000000ull,
                            10000000000000ull,
                            100000000000000ull,
                            1000000000000000ull,
                            10000000000000000ull,
                            100000000000000000ull,
                            1000000000000000000ull,
                            10000000000000000000ull};

// The scale's two conditions, exactly, for every exponent of the range: with
// 10^j and 2^|e| in 128 bits, (a) 10^(1-j) < 3/4 · 2^e, so the first division
// by ten always finds a decimal; (b) 2^(53+e) · 10^j <= 2^64, so the scaled H
// (below 2^(53+e) · 10^j) and everything below it fit 64 bits; and (c) the
// product N · 5^j (N < 2^55) fits the 192 bits it is held in, with a right
// shift below 128.
constexpr bool ScaleHolds() {
  for (int e = kMinExponent; e <= kMaxExponent; ++e) {
    const int j = ScaleExponent(e);
    if (j < 0 || j > 38) return false;
    u128 pow10 = 1;
    for (int i = 0; i < j; ++i) pow10 *= 10;
    const bool a = e < 0 ? (u128(40) << -e) < 3 * pow10 : 40 < (3 * pow10) << e;
    const bool b = pow10 <= (u128(1) << (11 - e));
    const bool c = e - 2 + j > -128;
    if (!a || !b || !c) return false;
  }
  return true;
}
static_assert(ScaleHolds(), "the decimal scale of the exact path");

struct Scaled {
  u64 floor;
  bool exact;
};

// floor(n · 5^j · 2^shift) and whether it is exact. The product takes up to
// 55 + 88 bits: held as hi · 2^64 + low.
inline Scaled Scale(u64 n, u128 pow5, int shift) {
  const u128 lo = static_cast<u128>(n) * static_cast<u64>(pow5);
  if (shift >= 0) return {static_cast<u64>(lo) << shift, true};  // below 2^64 by (b)
  const u128 hi = static_cast<u128>(n) * static_cast<u64>(pow5 >> 64) + (lo >> 64);
  const u64 low = static_cast<u64>(lo);
  const int s = -shift;
  if (s < 64) return {static_cast<u64>(hi << (64 - s)) | (low >> s), (low << (64 - s)) == 0};
  return {static_cast<u64>(hi >> (s - 64)), low == 0 && (hi & ((u128(1) << (s - 64)) - 1)) == 0};
}

struct PairTable {
  char text[200];
  constexpr PairTable() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr PairTable kPairs;

// The number of decimal digits of x >= 1: bits · 1233 / 4096 is
// floor(bits · log10 2) for 1 <= bits <= 64, one less than or the count.
inline int DigitCount(u64 x) {
  const int bits = 64 - __builtin_clzll(x);
  const int guess = (bits * 1233) >> 12;
  return guess + (x >= kPow10[guess] ? 1 : 0);
}

// The decimal digits of x, the last one just before end.
inline void WriteDigits(u64 x, char* end) {
  while (x >= 100) {
    const u64 q = x / 100;
    end -= 2;
    std::memcpy(end, kPairs.text + 2 * (x - 100 * q), 2);
    x = q;
  }
  if (x >= 10) {
    std::memcpy(end - 2, kPairs.text + 2 * x, 2);
  } else {
    end[-1] = static_cast<char>('0' + x);
  }
}

}  // namespace

char* ShortestDigits::Write(double value, char* out) {
  u64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  const u64 fraction = bits & ((u64(1) << 52) - 1);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const int e = biased - 1075;
  char* p = out;
  if (biased == 0 && fraction == 0) {
    if (bits >> 63) *p++ = '-';
    *p++ = '0';
    return p;
  }
  // Subnormals (e = -1075 here), infinities and NaNs (e = 972) fall outside.
  if (e < kMinExponent || e > kMaxExponent) return std::to_chars(out, out + 32, value).ptr;
  if (bits >> 63) *p++ = '-';

  const u64 m = fraction | (u64(1) << 52);
  const bool even = (m & 1) == 0;
  const int j = ScaleExponent(e);
  const int shift = e - 2 + j;
  const u128 pow5 = kPow5.value[j];
  // A power of two (biased > 1 within the range) has its lower neighbour at half the gap.
  const Scaled lower = Scale(4 * m - (fraction == 0 ? 1 : 2), pow5, shift);
  const Scaled centre = Scale(4 * m, pow5, shift);
  const Scaled upper = Scale(4 * m + 2, pow5, shift);
  u64 dlo = lower.floor + (lower.exact && even ? 0 : 1);
  u64 dhi = upper.floor - (upper.exact && !even ? 1 : 0);

  int t = 0;
  for (;;) {
    const u64 nextLo = (dlo + 9) / 10;
    const u64 nextHi = dhi / 10;
    if (nextLo > nextHi) break;
    dlo = nextLo;
    dhi = nextHi;
    ++t;
  }
  // Nearest to v · 10^-K, ties to even, within [dlo, dhi]; t >= 1 by (a).
  const u64 scale = kPow10[t];
  u64 d = centre.floor / scale;
  const u64 rest = centre.floor - d * scale;
  const u64 half = scale / 2;
  if (rest > half || (rest == half && (!centre.exact || (d & 1) != 0))) ++d;
  if (d < dlo) d = dlo;
  if (d > dhi) d = dhi;

  // d · 10^K with n digits (no trailing zero: it would have been divided).
  const int n = DigitCount(d);
  const int K = t - j;
  const int exponent = n - 1 + K;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  const int fixedLength = K >= 0 ? n + K : (n + K > 0 ? n + 1 : 2 - K);
  if (fixedLength <= scientificLength) {
    if (K >= 0) {
      // Fixed notation writes v's own integer: it has n + K digits, as an
      // integer of the interval (a power of ten >= 2^e is a double, so none
      // lies between them); below 2^53 it is d · 10^K itself.
      WriteDigits(e >= 0 ? m << e : m >> -e, p + n + K);
      return p + n + K;
    }
    if (n + K > 0) {
      const int whole = n + K;
      WriteDigits(d, p + n + 1);
      for (int i = 0; i < whole; ++i) p[i] = p[i + 1];
      p[whole] = '.';
      return p + n + 1;
    }
    p[0] = '0';
    p[1] = '.';
    for (int i = 2; i < 2 - K - n; ++i) p[i] = '0';
    WriteDigits(d, p + 2 - K);
    return p + 2 - K;
  }
  WriteDigits(d, p + 1 + n);
  p[0] = p[1];
  if (n > 1) {
    p[1] = '.';
    p += n + 1;
  } else {
    p += 1;
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
  std::memcpy(p, kPairs.text + 2 * (magnitude % 100), 2);
  return p + 2;
}
