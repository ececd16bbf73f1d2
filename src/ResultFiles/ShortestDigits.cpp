#include "ShortestDigits.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How the digits are found, and why they are exact.
//
// A positive normal double is v = m · 2^e with 2^52 <= m < 2^53. A correctly
// rounding reader gives back v for every decimal strictly between the half-way
// points to its neighbours, L = v - 2^(e-1) and H = v + 2^(e-1); at a power of
// two (m = 2^52) the lower neighbour is half as far, L = v - 2^(e-2). A
// decimal exactly on L or H is a tie, which the reader breaks towards the even
// mantissa: the ends belong to v when m is even.
//
// With j = 2 - floor(e · log10 2), the unit u = 2^e · 10^j lies in [100, 1000)
// (a static check below), and v, L, H scaled by 10^j are m · u, m · u + u / 2
// and m · u - u / 2 (or - u / 4). For the common exponents u · 2^64 is an
// integer of 74 bits, so the three are exact in 64.64 fixed point: one product
// and two sums, nothing rounded. The decimals d · 10^-j that read as v are
// then exactly the integers d of [dlo, dhi]: dlo is floor(L · 10^j) + 1 unless
// that is an integer of v's, dhi is floor(H · 10^j), less one when that is an
// integer not v's. The interval is 75 to 1000 units wide, so it holds a
// multiple of 10 and at most one of 1000; the scaled v, c = floor(v · 10^j),
// lies in [2^52 · 100, 2^53 · 1000): 18 or 19 digits.
//
// The shortest decimals are the multiples of 10^t in [dlo, dhi] for the
// largest t that has one. A multiple of 1000 there is the only one, so t >= 3
// is t = 3 plus the trailing zeros of floor(dhi / 1000), and the digits are
// that quotient without them. Otherwise t is 2 or 1, and of the multiples of
// 10^t in the interval the one nearest to v is wanted (ties to an even last
// digit): v · 10^-t rounded to the nearest integer, moved up by one when that
// falls below dlo, the only way it can miss. (The rounded multiple is within
// 10^t / 2 of v. Above the interval, it would be at least the upper half-gap
// from v, and every multiple below at least as far, so beyond the lower end,
// which is no farther: none would be inside. Below it, the next multiple up is
// the nearest above v, so it is inside if any is.) Rounding compares the
// remainder c mod 10^t, and whether v · 10^j is exact, to 10^t / 2.
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// The binary exponents e (of v = m · 2^e, m of 53 bits) of the exact path,
// and the first of those whose unit is an integer in 64.64 fixed point.
constexpr int kMinExponent = -115;
constexpr int kFixedExponent = -92;
constexpr int kMaxExponent = 9;

// 2 - floor(e · log10 2): 315653 / 2^20 is log10 2 to 7 digits, enough over
// the range (checked below). The shift of a negative int is arithmetic.
constexpr int ScaleExponent(int e) { return 2 - ((e * 315653) >> 20); }

constexpr u128 Power(u128 base, int exponent) {
  u128 value = 1;
  for (int i = 0; i < exponent; ++i) value *= base;
  return value;
}

// The fractional bits of the unit u · 2^64 = 5^j · 2^(64 + e + j) beyond the
// binary point of 2^64 · 2^-2 (u / 4 must stay an integer): at least 0 from
// kFixedExponent up.
constexpr int UnitShift(int e) { return 64 + e + ScaleExponent(e); }

// The scale's conditions, exactly, for every exponent of the range (powers in
// 128 bits): (a) 100 <= u < 1000, which gives the interval's width, the digit
// counts above, and H · 10^j < 2^53 · 1000 + 1 < 2^64; (b) from kFixedExponent
// up, u · 2^64 / 4 an integer below 2^128 (in fact 1000 · 2^62); (c) below it,
// the general product n · 5^j (n < 2^55) fits the 192 bits it is held in,
// with a right shift of 56 to 127 where Scale takes it.
constexpr bool ScaleHolds() {
  for (int e = kMinExponent; e <= kMaxExponent; ++e) {
    const int j = ScaleExponent(e);
    if (j < 0 || j > 38) return false;
    const u128 pow10 = Power(10, j);
    const bool a = e < 0 ? (u128(100) << -e) <= pow10 && pow10 < (u128(1000) << -e)
                         : u128(100) <= pow10 << e && (pow10 << e) < 1000;
    if (!a) return false;
    if (e >= kFixedExponent) {
      if (UnitShift(e) < 2 || (Power(5, j) << UnitShift(e)) >> 64 >= 1000) return false;
    } else {
      const int shift = e - 2 + j;
      if (!(shift > -128 && shift < -55) || (Power(5, j) >> 64) >> 24 != 0) return false;
    }
  }
  return ScaleExponent(kFixedExponent - 1) + kFixedExponent - 1 + 64 < 2;  // kFixedExponent is the first
}
static_assert(ScaleHolds(), "the decimal scale of the exact path");

// u · 2^64 for each exponent from kFixedExponent up, formed once.
struct UnitTable {
  u128 value[kMaxExponent - kFixedExponent + 1];
  constexpr UnitTable() : value() {
    for (int e = kFixedExponent; e <= kMaxExponent; ++e)
      value[e - kFixedExponent] = Power(5, ScaleExponent(e)) << UnitShift(e);
  }
};
constexpr UnitTable kUnit;

struct Pow5Table {
  u128 value[41];
  constexpr Pow5Table() : value() {
    for (int i = 0; i < 41; ++i) value[i] = Power(5, i);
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

// The scaled interval: the decimals of v are the integers of [dlo, dhi] times
// 10^-j, and v · 10^j has the floor c, an integer when exact.
struct Interval {
  u64 dlo, dhi, c;
  bool exact;
};

// The interval in 64.64 fixed point (exponents from kFixedExponent up).
inline Interval FixedInterval(u64 m, u64 fraction, u128 unit) {
  const bool even = (m & 1) == 0;
  const u128 centre = m * unit;
  const u128 half = unit >> 1;
  // A power of two (fraction 0 within the range) has its lower neighbour at half the gap.
  const u128 upper = centre + half;
  const u128 lower = centre - (fraction == 0 ? half >> 1 : half);
  const u64 dhi = static_cast<u64>(upper >> 64) - (static_cast<u64>(upper) == 0 && !even ? 1 : 0);
  const u64 dlo = static_cast<u64>(lower >> 64) + (static_cast<u64>(lower) == 0 && even ? 0 : 1);
  return {dlo, dhi, static_cast<u64>(centre >> 64), static_cast<u64>(centre) == 0};
}

// floor(n · 5^j · 2^shift) for the smallest values of the range, whose
// shift is -56 to -127 by (c). The product takes up to 55 + 88 bits: held as
// hi · 2^64 + low. It is never an integer: n < 2^55 has fewer than 56 trailing
// zero bits and 5^j none, so the shift always drops a one.
inline u64 ScaledFloor(u64 n, u128 pow5, int shift) {
  const u128 lo = static_cast<u128>(n) * static_cast<u64>(pow5);
  const u128 hi = static_cast<u128>(n) * static_cast<u64>(pow5 >> 64) + (lo >> 64);
  const int s = -shift;
  if (s < 64) return static_cast<u64>(hi << (64 - s)) | (static_cast<u64>(lo) >> s);
  return static_cast<u64>(hi >> (s - 64));
}

// The interval below kFixedExponent: none of its ends is an integer.
inline Interval WideInterval(u64 m, u64 fraction, int e, int j) {
  const int shift = e - 2 + j;
  const u128 pow5 = kPow5.value[j];
  return {ScaledFloor(4 * m - (fraction == 0 ? 1 : 2), pow5, shift) + 1, ScaledFloor(4 * m + 2, pow5, shift),
          ScaledFloor(4 * m, pow5, shift), false};
}

// x · 5^-k mod 2^64 (5^k is odd, so it has an inverse) rotated right by k is
// x / 10^k when 10^k divides x, and above (2^64 - 1) / 10^k otherwise: if 5^k
// divides x the product is x / 5^k, and the rotation brings its low k bits to
// the top, all zero only when 2^k divides x too; if not, the product is above
// (2^64 - 1) / 5^k (any q up to that gives q · 5^k without wrapping, a
// multiple of 5^k), so above the limit after the shift as well.
constexpr u64 Inverse(u64 odd) {
  u64 x = odd;  // right to 3 bits; each step doubles them
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}

template <int k>
inline bool DivideByPowerOfTen(u64& x) {
  constexpr u64 inverse = Inverse(static_cast<u64>(Power(5, k)));
  static_assert(static_cast<u64>(inverse * static_cast<u64>(Power(5, k))) == 1, "the inverse of 5^k");
  const u64 product = x * inverse;
  const u64 rotated = (product >> k) | (product << (64 - k));
  if (rotated > ~u64(0) / kPow10[k]) return false;
  x = rotated;
  return true;
}

// x without its trailing zeros (0 < x < 10^16, so at most 15), their count added to removed.
inline u64 RemoveTrailingZeros(u64 x, int& removed) {
  if (!DivideByPowerOfTen<1>(x)) return x;
  removed += 1;
  if (DivideByPowerOfTen<8>(x)) removed += 8;
  if (DivideByPowerOfTen<4>(x)) removed += 4;
  if (DivideByPowerOfTen<2>(x)) removed += 2;
  if (DivideByPowerOfTen<1>(x)) removed += 1;
  return x;
}

// c / 10^t rounded to the nearest integer, ties to even (exact: c is the scaled v itself).
template <u64 scale>
inline u64 RoundedQuotient(u64 c, bool exact) {
  const u64 d = c / scale;
  const u64 rest = c - d * scale;
  return d + (rest > scale / 2 || (rest == scale / 2 && (!exact || (d & 1) != 0)) ? 1 : 0);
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

// The word's lowest byte at p, its highest at p + 7, whatever the byte order.
inline void Store(char* p, u64 word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(p, &word, sizeof word);
}

#if defined(__SSE2__)
// The sixteen digits of high · 10^8 + low (both below 10^8), zero padded, at
// first: the same three splits as the word below, on both halves at once in
// one vector (x86 is little-endian: its lowest byte is the first digit). The
// 64-bit lanes are split into 32-bit lanes of four digits by x · 3518437209
// >> 45 (= x / 10^4 for x < 2^32), those into 16-bit lanes of two by the high
// half of y · 5243 shifted by 3 (= y · 5243 >> 19 = y / 100 for y < 10^4: the
// error y · 2.3e-7 stays below 1/100), and those into bytes by the high half
// of z · 6554 (= z / 10 for z < 100: error below 0.001). Each step puts the
// quotient q in the lane's low half and the remainder in its high half as x ·
// 2^h - q · (b · 2^h - 1) or as q | (x - b · q) << h, the lanes' values never
// crossing into the next.
inline void WriteSixteen(std::uint32_t high, std::uint32_t low, char* first) {
  const __m128i x = _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
  const __m128i q4 = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi64x(3518437209)), 45);
  const __m128i fours = _mm_or_si128(q4, _mm_slli_epi64(_mm_sub_epi64(x, _mm_mul_epu32(q4, _mm_set1_epi64x(10000))), 32));
  const __m128i q2 = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i pairs = _mm_or_si128(q2, _mm_slli_epi32(_mm_sub_epi16(fours, _mm_mullo_epi16(q2, _mm_set1_epi16(100))), 16));
  const __m128i q1 = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i digits = _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(q1, _mm_set1_epi16(10 * 256 - 1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm_add_epi8(digits, _mm_set1_epi8('0')));
}
#else
// The eight digits of x < 10^8, zero padded, as the bytes of a word whose
// lowest byte is the first digit. Lanes of the word are divided at once: two
// 32-bit lanes of four digits, split into 16-bit lanes of two by y · 10486 >>
// 20 (= y / 100 for y < 10^4: the error y · 2.3e-7 stays below 1/100), those
// into bytes by y · 103 >> 10 (= y / 10 for y < 100: error below 0.06). Each
// step puts the quotient q in the lane's low half and the remainder in its
// high half as x · 2^h - q · (b · 2^h - 1); no lane's value reaches the next
// one, and the masks drop what the shifts bring in from it.
inline u64 EightDigits(std::uint32_t x) {
  const u64 q4 = x / 10000;
  const u64 fours = (static_cast<u64>(x) << 32) - q4 * ((u64(10000) << 32) - 1);
  const u64 q2 = ((fours * 10486) >> 20) & 0x0000007f0000007full;
  const u64 pairs = (fours << 16) - q2 * ((100 << 16) - 1);
  const u64 q1 = ((pairs * 103) >> 10) & 0x000f000f000f000full;
  return (pairs << 8) - q1 * ((10 << 8) - 1) + 0x3030303030303030ull;
}

inline void WriteSixteen(std::uint32_t high, std::uint32_t low, char* first) {
  Store(first, EightDigits(high));
  Store(first + 8, EightDigits(low));
}
#endif

// The sixteen digits of x < 10^16, zero padded, at first.
inline void WriteSixteen(u64 x, char* first) {
  const u64 high = x / 100000000;
  WriteSixteen(static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(x - 100000000 * high), first);
}

// The count digits of x < 10^count (count <= 17) at first, followed by zeros
// to the seventeenth character or the sixteenth. Below 17 digits x is scaled
// to sixteen; at 17 the first digit goes alone before them (a store that the
// sixteen overwrite otherwise).
inline void WriteDigits(u64 x, int count, char* first) {
  const int longest = count > 16 ? 1 : 0;
  const u64 scaled = x * kPow10[16 + longest - count];
  const u64 top = scaled / 10000000000000000ull;
  *first = static_cast<char>('0' + top);
  WriteSixteen(scaled - 10000000000000000ull * top, first + longest);
}

// v's own integer x of count digits (count <= 19) at first: above 17 digits
// its first two or three alone, from the pairs.
__attribute__((noinline)) char* WriteInteger(u64 x, int count, char* first) {
  if (count <= 17) {
    WriteDigits(x, count, first);
    return first + count;
  }
  const u64 top = x / 10000000000000000ull;
  const auto pair = static_cast<unsigned>(top % 100);
  first[0] = static_cast<char>('0' + top / 100);
  std::memcpy(first + count - 18, kPairs.text + 2 * pair, 2);
  WriteSixteen(x - 10000000000000000ull * top, first + count - 16);
  return first + count;
}

// The text of d · 10^K (n <= 17 digits, no trailing zero) at p, in the
// shorter notation; v = m · 2^e is the value itself.
inline char* WriteDecimal(char* p, u64 d, int n, int K, u64 m, int e) {
  const int whole = n + K;
  if (K < 0 && whole > 0) {
    // d.ddd, n + 1 characters, is shorter than any scientific form (n + 5 at
    // least): the digits, then the fraction's (1 to 16 of them) moved on by
    // one for the point, within the 32 bytes (p <= out + 1).
    WriteDigits(d, n, p);
    char moved[16];
    if (whole <= 14) {
      std::memcpy(moved, p + whole, 16);
      std::memcpy(p + whole + 1, moved, 16);
    } else {
      std::memcpy(moved, p + whole, 8);  // two digits at most
      std::memcpy(p + whole + 1, moved, 8);
    }
    p[whole] = '.';
    return p + n + 1;
  }
  // The decimal exponent is within -19 to 18 here: two digits.
  const int scientificLength = n + (n > 1 ? 1 : 0) + 4;
  if (K < 0 && 2 - K <= scientificLength) {
    // 0.ddd with -K - n <= 3 zeros after the point.
    std::memcpy(p, "0.000000", 8);
    WriteDigits(d, n, p + 2 - K - n);
    return p + 2 - K;
  }
  if (K >= 0 && whole <= scientificLength) {
    // Fixed notation writes v's own integer: it has n + K digits, as an
    // integer of the interval (a power of ten >= 2^e is a double, so none
    // lies between them); below 2^53 it is d · 10^K itself.
    return WriteInteger(e >= 0 ? m << e : m >> -e, whole, p);
  }
  const int exponent = whole - 1;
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

// The shortest decimal of the interval (scale 10^j) at p.
inline char* WriteShortest(char* p, const Interval& interval, u64 m, int e, int j) {
  const u64 dlo = interval.dlo;
  const u64 dhi = interval.dhi;
  const u64 c = interval.c;
  u64 d;
  int t;
  int n;
  const u64 thousands = dhi / 1000;
  if (thousands * 1000 >= dlo) {
    // The one multiple of 1000; thousands >= (2^52 · 100 - 500) / 1000 has 15 or 16 digits.
    t = 3;
    d = RemoveTrailingZeros(thousands, t);
    n = (thousands >= kPow10[15] ? 16 : 15) - (t - 3);
  } else {
    // d · 10^t and c lie on one side of 10^18, else it would be a multiple of 1000 in the interval.
    const int digits = c >= kPow10[18] ? 19 : 18;
    d = RoundedQuotient<100>(c, interval.exact);
    if (d * 100 < dlo) ++d;
    if (d * 100 <= dhi) {
      t = 2;
    } else {
      t = 1;
      d = RoundedQuotient<10>(c, interval.exact);
      if (d * 10 < dlo) ++d;
    }
    n = digits - t;
  }
  return WriteDecimal(p, d, n, t - j, m, e);
}

// Zero, the values outside the exact path, and its smallest exponents.
__attribute__((noinline, cold)) char* WriteRare(double value, char* out) {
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
  const int j = ScaleExponent(e);
  return WriteShortest(p, WideInterval(m, fraction, e, j), m, e, j);
}

}  // namespace

char* ShortestDigits::Write(double value, char* out) {
  u64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  const u64 fraction = bits & ((u64(1) << 52) - 1);
  const int e = static_cast<int>(bits >> 52 & 0x7ff) - 1075;
  if (static_cast<unsigned>(e - kFixedExponent) > static_cast<unsigned>(kMaxExponent - kFixedExponent))
    return WriteRare(value, out);
  char* p = out;
  *p = '-';
  p += bits >> 63;
  const u64 m = fraction | (u64(1) << 52);
  return WriteShortest(p, FixedInterval(m, fraction, kUnit.value[e - kFixedExponent]), m, e, ScaleExponent(e));
}
