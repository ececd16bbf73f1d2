#include "ShortestDigits.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "DecimalPowers.h"

// The sixteen digits are formed in one SSE2 vector where there is one, in two
// words of eight elsewhere (FNV_SHORTEST_WORDS builds the words on x86 too).
#if defined(__SSE2__) && !defined(FNV_SHORTEST_WORDS)
#define FNV_SHORTEST_VECTOR 1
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
// integer not v's. H · 10^j = (2m + 1) · 5^j · 2^(e+j-1) (and L likewise, or
// with 4m - 1 and e + j - 2) has an odd factor beside the power of two, so it
// is an integer only where e + j >= 1 (>= 2): never in the common range, which
// ends below those exponents (v < 2^50) and leaves powers of two out, so that
// its ends are plain floors. The interval is 75 to 1000 units wide, so it
// holds a multiple of 10 and at most one of 1000; the scaled v, c = floor(v ·
// 10^j), lies in [2^52 · 100, 2^53 · 1000): 18 or 19 digits.
//
// The shortest decimals are the multiples of 10^t in [dlo, dhi] for the
// largest t that has one. A multiple of 1000 there is the only one, and one
// of the two next to c, c - r or c - r + 1000 with r = c mod 1000: t >= 3 is
// t = 3 plus the trailing zeros of its thousands, and the digits are theirs
// without them (the zeros are counted on the written digits).
// Otherwise t is 2 or 1 (1 only outside the common range, whose interval is
// at least 100 units wide with ends no integers), and of the multiples of
// 10^t in the interval the one nearest to v is wanted (ties to an even last
// digit): v · 10^-t rounded to the nearest integer, moved up by one when that
// falls below dlo, the only way it can miss. (The rounded multiple is within
// 10^t / 2 of v. Above the interval, it would be at least the upper half-gap
// from v, and every multiple below at least as far, so beyond the lower end,
// which is no farther: none would be inside. Below it, the next multiple up
// is the nearest above v, so it is inside if any is.) Rounding compares the
// remainder c mod 10^t, and whether v · 10^j is exact, to 10^t / 2. The
// rounded d · 10^t lies on c's side of 10^18 (else 10^18, a multiple of 1000,
// would be in the interval), so it has c's 18 or 19 digits, and d has 16 or
// 17: with 19 the interval is at least 10^18 / 2^53 > 111 units wide and
// holds a multiple of 100, t = 2.
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// The binary exponents e (of v = m · 2^e, m of 53 bits) of the exact path;
// the first of those whose unit is an integer in 64.64 fixed point; the last
// of the common range, whose interval ends are never integers.
constexpr int kMinExponent = -115;
constexpr int kFixedExponent = -92;
constexpr int kCommonExponent = -3;
constexpr int kMaxExponent = 9;

// 2 - floor(e · log10 2): 315653 / 2^20 is log10 2 to 7 digits, enough over
// the range (checked below). The shift of a negative int is arithmetic.
constexpr int ScaleExponent(int e) { return 2 - ((e * 315653) >> 20); }

constexpr u128 Power(u128 base, int exponent) {
  u128 value = 1;
  for (int i = 0; i < exponent; ++i) value *= base;
  return value;
}

// u · 2^64 = 5^j · 2^(64 + e + j): an integer, and u / 4 · 2^64 one too,
// when this shift is at least 2.
constexpr int UnitShift(int e) { return 64 + e + ScaleExponent(e); }

// The scale's conditions, exactly, for every exponent of the range (powers in
// 128 bits): (a) 100 <= u < 1000, which gives the interval's width, the digit
// counts above, and H · 10^j < 2^53 · 1000 + 1 < 2^64; (b) from kFixedExponent
// up (and not below), u · 2^64 / 4 an integer, below 1000 · 2^64 by (a); (c)
// below it, the general product n · 5^j (n < 2^55) fits the 192 bits it is
// held in, with a right shift of 56 to 127 where ScaledFloor takes it; (d) up
// to kCommonExponent, e + j <= 0, so that no end is an integer.
constexpr bool ScaleHolds() {
  for (int e = kMinExponent; e <= kMaxExponent; ++e) {
    const int j = ScaleExponent(e);
    if (j < 0 || j > 38) return false;
    const u128 pow10 = Power(10, j);
    const bool a = e < 0 ? (u128(100) << -e) <= pow10 && pow10 < (u128(1000) << -e)
                         : u128(100) <= pow10 << e && (pow10 << e) < 1000;
    const bool b = (UnitShift(e) >= 2) == (e >= kFixedExponent);
    const int shift = e - 2 + j;
    const bool c = e >= kFixedExponent || (shift > -128 && shift < -55 && (Power(5, j) >> 64) >> 24 == 0);
    const bool d = e > kCommonExponent || e + j <= 0;
    if (!a || !b || !c || !d) return false;
  }
  return (u128(1) << 52) * 100 >= Power(10, 17) && (u128(1) << 53) * 1000 < Power(10, 19);
}
static_assert(ScaleHolds(), "the decimal scale of the exact path");

// u · 2^64 and u / 2 · 2^64 for an exponent from kFixedExponent up, with j.
struct Unit {
  u64 low, high, halfLow, halfHigh;
  int j;
};
struct UnitTable {
  Unit value[kMaxExponent - kFixedExponent + 1];
  constexpr UnitTable() : value() {
    for (int e = kFixedExponent; e <= kMaxExponent; ++e) {
      const u128 unit = Power(5, ScaleExponent(e)) << UnitShift(e);
      value[e - kFixedExponent] = {static_cast<u64>(unit), static_cast<u64>(unit >> 64), static_cast<u64>(unit >> 1),
                                   static_cast<u64>(unit >> 65), ScaleExponent(e)};
    }
  }
};
constexpr UnitTable kUnits;

struct Pow5Table {
  u128 value[41];
  constexpr Pow5Table() : value() {
    for (int i = 0; i < 41; ++i) value[i] = Power(5, i);
  }
};
constexpr Pow5Table kPow5;

constexpr const u64* kPow10 = DecimalPowers::kTen;

// The scaled interval: v · 10^j has the floor c, an integer when exact, and
// the decimals of v are the integers of [dlo, dhi] = [c - below, c + above]
// times 10^-j (dlo <= c: L is at least 25 units below v).
struct Interval {
  u64 c, below, above;
  bool exact;
};

// The interval of the common range: no end an integer, the gaps equal.
inline Interval CommonInterval(u64 m, const Unit& unit) {
  const u128 low = static_cast<u128>(m) * unit.low;
  const auto fraction = static_cast<u64>(low);
  const u64 c = static_cast<u64>(low >> 64) + m * unit.high;
  const u64 carry = fraction + unit.halfLow < fraction ? 1 : 0;
  const u64 borrow = fraction < unit.halfLow ? 1 : 0;
  return {c, unit.halfHigh + borrow - 1, unit.halfHigh + carry, fraction == 0};
}

// The interval from kFixedExponent up in general, in 128 bits.
inline Interval FixedInterval(u64 m, u64 fraction, const Unit& unit) {
  const bool even = (m & 1) == 0;
  const u128 centre = m * (static_cast<u128>(unit.high) << 64 | unit.low);
  const u128 half = static_cast<u128>(unit.halfHigh) << 64 | unit.halfLow;
  // A power of two (fraction 0 within the range) has its lower neighbour at half the gap.
  const u128 upper = centre + half;
  const u128 lower = centre - (fraction == 0 ? half >> 1 : half);
  const u64 dhi = static_cast<u64>(upper >> 64) - (static_cast<u64>(upper) == 0 && !even ? 1 : 0);
  const u64 dlo = static_cast<u64>(lower >> 64) + (static_cast<u64>(lower) == 0 && even ? 0 : 1);
  const auto c = static_cast<u64>(centre >> 64);
  return {c, c - dlo, dhi - c, static_cast<u64>(centre) == 0};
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
  const u64 c = ScaledFloor(4 * m, pow5, shift);
  return {c, c - ScaledFloor(4 * m - (fraction == 0 ? 1 : 2), pow5, shift) - 1, ScaledFloor(4 * m + 2, pow5, shift) - c,
          false};
}

// c / 10^t rounded to the nearest integer, ties to even, from its floor d and
// the remainder rest (exact: c is the scaled v itself).
inline u64 Rounded(u64 d, u64 rest, u64 half, bool exact) {
  if (rest != half) return d + (rest > half ? 1 : 0);
  return d + (!exact || (d & 1) != 0 ? 1 : 0);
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

// Sixteen digits, zero padded, first digit first, from the two halves high ·
// 10^8 + low (both below 10^8). Their three splits, by 10^4 into four digits,
// by 100 into two, by 10 into one, run on all lanes at once: each puts the
// quotient q of a lane x in its low half and the remainder in its high half,
// as q | (x - b · q) << h or as x · 2^h - q · (b · 2^h - 1), no lane's value
// crossing into the next.
#if FNV_SHORTEST_VECTOR
struct Sixteen {
  __m128i text;
};

// A constant the compiler keeps as it is: it would turn a product by it into
// shifts and sums, more instructions than the product.
inline __m128i Opaque(__m128i value) {
  __asm__("" : "+x"(value));
  return value;
}

// x · 3518437209 >> 45 is x / 10^4 for x < 2^32; the high half of y · 5243
// shifted by 3 (y · 5243 >> 19) is y / 100 for y < 10^4 (the error y · 2.3e-7
// stays below 1/100); the high half of z · 6554 is z / 10 for z < 100 (error
// below 0.001). x86 is little-endian: the vector's lowest byte is the first.
inline Sixteen SixteenDigits(std::uint32_t high, std::uint32_t low) {
  const __m128i eights = _mm_set_epi64x(low, high);
  const __m128i q4 = _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(3518437209)), 45);
  const __m128i fours =
      _mm_or_si128(q4, _mm_slli_epi64(_mm_sub_epi64(eights, _mm_mul_epu32(q4, _mm_set1_epi64x(10000))), 32));
  const __m128i q2 = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i pairs =
      _mm_or_si128(q2, _mm_slli_epi32(_mm_sub_epi16(fours, _mm_mullo_epi16(q2, Opaque(_mm_set1_epi16(100)))), 16));
  const __m128i q1 = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i digits =
      _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(q1, Opaque(_mm_set1_epi16(10 * 256 - 1))));
  return {_mm_add_epi8(digits, _mm_set1_epi8('0'))};
}

inline void Put(char* first, const Sixteen& digits) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), digits.text);
}

// The '0's that end the text (not all sixteen).
inline int TrailingZeros(const Sixteen& digits) {
  const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(digits.text, _mm_set1_epi8('0'))));
  return __builtin_clz(~zeros << 16);
}
#else
struct Sixteen {
  u64 first, second;  // digits 0-7 and 8-15, the first of each in the lowest byte
};

// y · 10486 >> 20 is y / 100 for y < 10^4 (the error y · 2.3e-7 stays below
// 1/100), z · 103 >> 10 is z / 10 for z < 100 (error below 0.06); the masks
// drop what the shifts bring in from the next lane.
inline u64 EightDigits(std::uint32_t x) {
  const u64 q4 = x / 10000;
  const u64 fours = (static_cast<u64>(x) << 32) - q4 * ((u64(10000) << 32) - 1);
  const u64 q2 = ((fours * 10486) >> 20) & 0x0000007f0000007full;
  const u64 pairs = (fours << 16) - q2 * ((100 << 16) - 1);
  const u64 q1 = ((pairs * 103) >> 10) & 0x000f000f000f000full;
  return (pairs << 8) - q1 * ((10 << 8) - 1) + 0x3030303030303030ull;
}

inline Sixteen SixteenDigits(std::uint32_t high, std::uint32_t low) { return {EightDigits(high), EightDigits(low)}; }

// The word's lowest byte at p, its highest at p + 7, whatever the byte order.
inline void Store(char* p, u64 word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(p, &word, sizeof word);
}

inline void Put(char* first, const Sixteen& digits) {
  Store(first, digits.first);
  Store(first + 8, digits.second);
}

// The '0's that end the text (not all sixteen): the zero bytes at the top of the words.
inline int TrailingZeros(const Sixteen& digits) {
  const u64 second = digits.second ^ 0x3030303030303030ull;
  if (second != 0) return __builtin_clzll(second) / 8;
  return 8 + __builtin_clzll(digits.first ^ 0x3030303030303030ull) / 8;
}
#endif

// The sixteen digits of x < 10^16.
inline Sixteen SixteenDigits(u64 x) {
  const u64 high = x / 100000000;
  return SixteenDigits(static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(x - 100000000 * high));
}

// v's own integer x of count digits (count <= 19) at first: above sixteen
// digits the first one to three go alone, from the pairs.
__attribute__((noinline)) char* WriteInteger(u64 x, int count, char* first) {
  if (count <= 16) {
    Put(first, SixteenDigits(x * kPow10[16 - count]));
    return first + count;
  }
  const u64 top = x / 10000000000000000ull;
  if (count == 17) {
    *first = static_cast<char>('0' + top);
  } else {
    first[0] = static_cast<char>('0' + top / 100);
    std::memcpy(first + count - 18, kPairs.text + 2 * (top % 100), 2);
  }
  Put(first + count - 16, SixteenDigits(x - 10000000000000000ull * top));
  return first + count;
}

// A shortest decimal: n <= 17 digits, no trailing zero, the first of
// seventeen in top (0 for fewer) and the others, padded with zeros, in rest;
// whole digits before the point (the decimal exponent plus one).
struct Decimal {
  u64 top;
  Sixteen rest;
  int n;
  int whole;
};

// The digits at first, and zeros after them to the sixteenth character or
// the seventeenth (the top digit's store is overwritten below seventeen).
inline void PutDigits(char* first, const Decimal& decimal) {
  *first = static_cast<char>('0' + decimal.top);
  Put(first + (decimal.n > 16 ? 1 : 0), decimal.rest);
}

// The decimal at p in the shorter notation; v = m · 2^e is the value itself.
inline char* WriteDecimal(char* p, const Decimal& decimal, u64 m, int e) {
  const int n = decimal.n;
  const int whole = decimal.whole;
  if (whole > 0 && whole < n) {
    // d.ddd, n + 1 characters, is shorter than any scientific form (n + 5 at
    // least): the digits, then the fraction's (1 to 16 of them) moved on by
    // one for the point, within the 32 bytes (p <= out + 1).
    PutDigits(p, decimal);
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
  // Scientific notation takes n + 4 characters, one more for a point: the
  // exponent is within -19 to 18 here, two digits.
  if (whole <= 0 && -whole <= (n > 1 ? 3 : 2)) {
    // 0.ddd with -whole <= 3 zeros after the point: no longer than that.
    std::memcpy(p, "0.000000", 8);
    PutDigits(p + 2 - whole, decimal);
    return p + 2 - whole + n;
  }
  if (whole >= n && whole <= n + (n > 1 ? 1 : 0) + 4) {
    // Fixed notation writes v's own integer: it has the decimal's whole
    // digits, as an integer of the interval (a power of ten >= 2^e is a
    // double, so none lies between them); below 2^53 it is the decimal itself.
    return WriteInteger(e >= 0 ? m << e : m >> -e, whole, p);
  }
  const int exponent = whole - 1;
  PutDigits(p + 1, decimal);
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

// The shortest decimal of the interval (scale 10^j) at p. In the common
// range t is never 1 and the rounded multiple of 100 is never outside: the
// nearest multiple of 100 is at most 50 from v, the ends u / 2 >= 50 from it
// and no integers.
template <bool common>
inline char* WriteShortest(char* p, const Interval& interval, u64 m, int e, int j) {
  // The multiples of 1000 on either side of c, c - r and c - r + 1000.
  const u64 c = interval.c;
  const u64 q = c / 1000;
  const u64 r = c - 1000 * q;
  if (r <= interval.below || 1000 - r <= interval.above) {
    // The one multiple of 1000: thousands >= (2^52 · 100 - 500) / 1000 has
    // 15 or 16 digits, written as sixteen and its zeros counted there.
    const u64 thousands = r <= interval.below ? q : q + 1;
    const bool fifteen = thousands < kPow10[15];
    const Sixteen digits = SixteenDigits(fifteen ? thousands * 10 : thousands);
    return WriteDecimal(p, {0, digits, 16 - TrailingZeros(digits), (fifteen ? 18 : 19) - j}, m, e);
  }
  const int length = c >= kPow10[18] ? 19 : 18;
  // c / 100 from c / 1000: r · 41 >> 12 is r / 100 for r < 1000 (the error
  // r · 9.8e-6 stays below 1/100).
  const u64 hundreds = (r * 41) >> 12;
  u64 d = Rounded(10 * q + hundreds, r - 100 * hundreds, 50, interval.exact);
  int t = 2;
  if (!common) {
    const u64 dlo = c - interval.below;
    if (d * 100 < dlo) ++d;
    if (d * 100 > c + interval.above) {
      t = 1;
      d = Rounded(c / 10, c % 10, 5, interval.exact);
      if (d * 10 < dlo) ++d;
    }
  }
  // d has 16 or 17 digits, the first of seventeen alone.
  const u64 upper = d / 100000000;
  const auto top = static_cast<std::uint32_t>(upper) / 100000000;
  const Sixteen digits = SixteenDigits(static_cast<std::uint32_t>(upper) - 100000000 * top,
                                       static_cast<std::uint32_t>(d - 100000000 * upper));
  return WriteDecimal(p, {top, digits, length - t, length - j}, m, e);
}

// Zero, the values outside the exact path, and those of it outside the
// common range: powers of two, the largest values and the smallest.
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
  const Interval interval = e >= kFixedExponent ? FixedInterval(m, fraction, kUnits.value[e - kFixedExponent])
                                                : WideInterval(m, fraction, e, j);
  return WriteShortest<false>(p, interval, m, e, j);
}

}  // namespace

char* ShortestDigits::Write(double value, char* out) {
  u64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  const u64 fraction = bits & ((u64(1) << 52) - 1);
  const int e = static_cast<int>(bits >> 52 & 0x7ff) - 1075;
  if (static_cast<unsigned>(e - kFixedExponent) > static_cast<unsigned>(kCommonExponent - kFixedExponent) ||
      fraction == 0)
    return WriteRare(value, out);
  char* p = out;
  *p = '-';
  p += bits >> 63;
  const u64 m = fraction | (u64(1) << 52);
  const Unit& unit = kUnits.value[e - kFixedExponent];
  return WriteShortest<true>(p, CommonInterval(m, unit), m, e, unit.j);
}
