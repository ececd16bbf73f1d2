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
// exactly the integers d of [dlo, dhi]: dlo is floor(L · 10^j) + 1 unless
// that is an integer of v's, dhi is floor(H · 10^j), less one when that is an
// integer not v's. The choice of j makes 10^(1-j) less than the interval's
// width (at least 3/4 · 2^e), so [dlo, dhi] holds a multiple of 10, and keeps
// H · 10^j below 2^64 (a static_assert below checks both over the range).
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

// Whether ScaleBy (below) serves exponent e: 5^j below 2^64 and the scaled
// value's shift at least -64.
constexpr bool ShiftedPowerFits(int e) { return ScaleExponent(e) <= 27 && e - 2 + ScaleExponent(e) >= -64; }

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
// shift of 56 to 127 where Scale takes it; (d) below.
constexpr bool ScaleHolds() {
  for (int e = kMinExponent; e <= kMaxExponent; ++e) {
    const int j = ScaleExponent(e);
    if (j < 0 || j > 38) return false;
    u128 pow10 = 1;
    for (int i = 0; i < j; ++i) pow10 *= 10;
    const bool a = e < 0 ? (u128(40) << -e) < 3 * pow10 : 40 < (3 * pow10) << e;
    const bool b = pow10 <= (u128(1) << (11 - e));
    const bool c = ShiftedPowerFits(e) || (e - 2 + j > -128 && e - 2 + j < -55);
    // (d) where ScaleBy is taken, 5^j · 2^(64 + shift) below 2^128.
    u128 pow5 = 1;
    for (int i = 0; i < j; ++i) pow5 *= 5;
    const int gShift = 64 + (e - 2 + j);
    if (ShiftedPowerFits(e) && ((pow5 >> 64) != 0 || gShift > 127 || ((pow5 << gShift) >> gShift) != pow5)) return false;
    if (!a || !b || !c) return false;
  }
  return true;
}
static_assert(ScaleHolds(), "the decimal scale of the exact path");

struct Scaled {
  u64 floor;
  bool exact;
};

// floor(n · 5^j · 2^shift) for the smallest values of the range, whose
// shift is -56 to -127 by (c). The product takes up to 55 + 88 bits: held as
// hi · 2^64 + low. It is never an integer: n < 2^55 has fewer than 56 trailing
// zero bits and 5^j none, so the shift always drops a one.
inline Scaled Scale(u64 n, u128 pow5, int shift) {
  const u128 lo = static_cast<u128>(n) * static_cast<u64>(pow5);
  const u128 hi = static_cast<u128>(n) * static_cast<u64>(pow5 >> 64) + (lo >> 64);
  const int s = -shift;
  if (s < 64) return {static_cast<u64>(hi << (64 - s)) | (static_cast<u64>(lo) >> s), false};
  return {static_cast<u64>(hi >> (s - 64)), false};
}

// The three ends where g = 5^j · 2^(64 + shift) is an integer of 128 bits
// (shift >= -64, 5^j below 2^64: values from about 1e-11 up): n · g is the
// scaled value times 2^64, below 2^128 by (b), so its high 64 bits are the
// floor (those of n · g_lo plus the low 64 bits of n · g_hi, the rest
// wrapping off) and its low 64 bits are zero when that is exact.
struct Ends {
  Scaled lower, centre, upper;
};
inline Ends ScaleBy(u64 m, u64 lowerGap, u128 g) {
  auto scaled = [g](u64 n) {
    const u128 lo = static_cast<u128>(n) * static_cast<u64>(g);
    return Scaled{static_cast<u64>(lo >> 64) + n * static_cast<u64>(g >> 64), static_cast<u64>(lo) == 0};
  };
  return {scaled(4 * m - lowerGap), scaled(4 * m), scaled(4 * m + 2)};
}

// g of ScaleBy for each exponent it serves (0 elsewhere), formed once.
struct ShiftedPowerTable {
  u128 value[kMaxExponent - kMinExponent + 1];
  constexpr ShiftedPowerTable() : value() {
    for (int e = kMinExponent; e <= kMaxExponent; ++e)
      if (ShiftedPowerFits(e)) value[e - kMinExponent] = kPow5.value[ScaleExponent(e)] << (64 + e - 2 + ScaleExponent(e));
  }
};
constexpr ShiftedPowerTable kShiftedPower;

// The three ends in general (the smallest values of the range), out of line.
__attribute__((noinline)) Ends ScaleWide(u64 m, u64 lowerGap, u128 pow5, int shift) {
  return {Scale(4 * m - lowerGap, pow5, shift), Scale(4 * m, pow5, shift), Scale(4 * m + 2, pow5, shift)};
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

// The eight digits of x < 10^8, zero padded, as the bytes of a word whose
// lowest byte is the first digit. Lanes of the word are divided at once: two
// 32-bit lanes of four digits, split into 16-bit lanes of two by y · 10486 >>
// 20 (= y / 100 for y < 10^4: the error y · 2.3e-7 stays below 1/100), those
// into bytes by y · 103 >> 10 (= y / 10 for y < 100: error below 0.06). No
// lane's product reaches the next one; the masks drop what shifts in from it.
inline u64 EightDigits(std::uint32_t x) {
  const u64 fours = (x / 10000) | (static_cast<u64>(x % 10000) << 32);
  const u64 hundreds = ((fours * 10486) >> 20) & 0x0000007f0000007full;
  const u64 pairs = hundreds | ((fours - 100 * hundreds) << 16);
  const u64 tens = ((pairs * 103) >> 10) & 0x000f000f000f000full;
  return (tens | ((pairs - 10 * tens) << 8)) + 0x3030303030303030ull;
}

// The word's lowest byte at p, its highest at p + 7, whatever the byte order.
inline void Store(char* p, u64 word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(p, &word, sizeof word);
}

// The count digits of x < 10^count (count <= 20) at first, zero padded. The
// leading group of count mod 8 (or 8) digits is written first as a whole
// word and the groups of eight after it over its tail: up to 8 bytes from
// first are written even when count is smaller.
inline void WriteDigits(u64 x, int count, char* first) {
  if (count <= 8) {
    Store(first, EightDigits(static_cast<std::uint32_t>(x)) >> (8 * (8 - count)));
    return;
  }
  const u64 upper = x / 100000000;
  const auto last = static_cast<std::uint32_t>(x - 100000000 * upper);
  if (count <= 16) {
    Store(first, EightDigits(static_cast<std::uint32_t>(upper)) >> (8 * (16 - count)));
  } else {
    const u64 top = upper / 100000000;
    if (count == 17) {
      *first = static_cast<char>('0' + top);  // the common length of a computed value
    } else {
      Store(first, EightDigits(static_cast<std::uint32_t>(top)) >> (8 * (24 - count)));
    }
    Store(first + count - 16, EightDigits(static_cast<std::uint32_t>(upper - 100000000 * top)));
  }
  Store(first + count - 8, EightDigits(last));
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
  // A power of two (biased > 1 within the range) has its lower neighbour at half the gap.
  const u64 lowerGap = fraction == 0 ? 1 : 2;
  const Ends ends = ShiftedPowerFits(e) ? ScaleBy(m, lowerGap, kShiftedPower.value[e - kMinExponent])
                                        : ScaleWide(m, lowerGap, kPow5.value[j], shift);
  const Scaled& centre = ends.centre;
  const u64 dlo = ends.lower.floor + (ends.lower.exact && even ? 0 : 1);
  const u64 dhi = ends.upper.floor - (ends.upper.exact && !even ? 1 : 0);

  // The range at scale 10^t is [ceil(dlo / 10^t), high = floor(dhi / 10^t)];
  // it is not empty while high · 10^t >= dlo. Any w = dhi - dlo + 1 >= 10^t
  // consecutive integers hold a multiple of 10^t, and w >= 10 by (a): the
  // search starts at t = 2 or 1 (w is mostly 75 to 999). dhi < 2^53 · 1000 <
  // 10^19 keeps t + 1 within the table.
  const bool hundred = dhi - dlo >= 99;
  int t = hundred ? 2 : 1;
  u64 high = hundred ? dhi / 100 : dhi / 10;
  u64 d = hundred ? centre.floor / 100 : centre.floor / 10;  // floor(c / 10^t), along
  for (;;) {
    const u64 next = high / 10;
    if (next * kPow10[t + 1] < dlo) break;
    high = next;
    d /= 10;
    ++t;
  }
  // Nearest to v · 10^-K, ties to even, within the range; t >= 1 by (a). The
  // rounded value d is off the range by one at most (v is inside it), and only
  // below it: d above would put v half a step or more above the top of the
  // range, and with the lower half-gap no wider than the upper the interval
  // would hold no decimal of this scale at all.
  const u64 scale = kPow10[t];
  const u64 rest = centre.floor - d * scale;
  const u64 half = scale / 2;
  if (rest > half || (rest == half && (!centre.exact || (d & 1) != 0))) ++d;
  if (d * scale < dlo) ++d;

  // d · 10^K with n digits (no trailing zero: it would have been divided).
  const int n = DigitCount(d);
  const int K = t - j;
  if (K < 0 && n + K > 0) {
    // d.ddd, n + 1 characters, is shorter than any scientific form (n + 5 at
    // least): the digits, then the fraction's (1 to 16 of them) moved on by
    // one for the point.
    const int whole = n + K;
    WriteDigits(d, n, p);
    char moved[16];
    if (-K <= 8) {
      std::memcpy(moved, p + whole, 8);
      std::memcpy(p + whole + 1, moved, 8);
    } else {
      std::memcpy(moved, p + whole, 16);
      std::memcpy(p + whole + 1, moved, 16);
    }
    p[whole] = '.';
    return p + n + 1;
  }
  // The decimal exponent is within -19 to 18 here: two digits.
  const int exponent = n - 1 + K;
  const int scientificLength = n + (n > 1 ? 1 : 0) + 4;
  if (K >= 0 && n + K <= scientificLength) {
    // Fixed notation writes v's own integer: it has n + K digits, as an
    // integer of the interval (a power of ten >= 2^e is a double, so none
    // lies between them); below 2^53 it is d · 10^K itself.
    WriteDigits(e >= 0 ? m << e : m >> -e, n + K, p);
    return p + n + K;
  }
  if (K < 0 && 2 - K <= scientificLength) {
    // 0.ddd with -K - n <= 3 zeros after the point.
    std::memcpy(p, "0.000000", 8);
    WriteDigits(d, n, p + 2 - K - n);
    return p + 2 - K;
  }
  WriteDigits(d, n, p + 1);
  p[0] = p[1];
  if (n > 1) {
    p[1] = '.';
    p += n + 1;
  } else {
    p += 1;
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  std::memcpy(p, kPairs.text + 2 * (exponent < 0 ? -exponent : exponent), 2);
  return p + 2;
}
