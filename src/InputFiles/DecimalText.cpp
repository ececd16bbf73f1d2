#include "DecimalText.h"

#include <cstdint>
#include <cstring>

namespace {

using Word = std::uint64_t;
using Wide = unsigned __int128;

constexpr Word kEveryByte = 0x0101010101010101;  // 1 in each of the eight bytes
constexpr Word kZeros = '0' * kEveryByte;        // eight '0' characters
constexpr Word kTopBits = 0x80 * kEveryByte;     // the top bit of every byte
constexpr int kMaxDigits = 19;                   // 10^19 - 1 < 2^64
constexpr int kMaxPower = 27;                    // 5^27 < 2^63

constexpr Word kPowersOfTen[] = {1,       10,       100,       1000,       10000,      100000,
                                 1000000, 10000000, 100000000};
// 10^0 .. 10^27 as doubles: exact up to 10^22, the nearest double beyond.
constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                            1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                            1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27};

constexpr Word Power5(int k) { return k == 0 ? 1 : 5 * Power5(k - 1); }
constexpr Word kFives[] = {Power5(0),  Power5(1),  Power5(2),  Power5(3),  Power5(4),  Power5(5),  Power5(6),
                           Power5(7),  Power5(8),  Power5(9),  Power5(10), Power5(11), Power5(12), Power5(13),
                           Power5(14), Power5(15), Power5(16), Power5(17), Power5(18), Power5(19), Power5(20),
                           Power5(21), Power5(22), Power5(23), Power5(24), Power5(25), Power5(26), Power5(27)};
static_assert(sizeof kTens / sizeof kTens[0] == kMaxPower + 1 && sizeof kFives / sizeof kFives[0] == kMaxPower + 1);

// Eight characters from p, the first in the lowest byte.
Word Load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The number of the eight digit values d (one per byte, 0..9, the first,
// most significant, in the lowest byte): neighbouring bytes joined into
// two-digit numbers, then pairs of those into four digits, then the two
// halves. No lane exceeds its width (99, 9999, 99999999), so no step carries
// into the next lane.
Word EightDigits(Word d) {
  d = ((d * (1 + (10 << 8))) >> 8) & 0x00FF00FF00FF00FF;
  d = ((d * (1 + (100 << 16))) >> 16) & 0x0000FFFF0000FFFF;
  return (d * (1 + (Word(10000) << 32))) >> 32;
}

// How many of the eight characters of word are digits before the first
// other one, with their value in digits. A byte b is a digit when neither
// b - '0' borrows nor b + ('9' + 1 with the top bit) carries: both set the
// byte's top bit otherwise, also for bytes from 0x80. A carry or borrow only
// comes from a byte that is not a digit, so the lowest marked byte is the
// first that is not.
int LeadingDigits(Word word, Word& digits) {
  const Word d = word - kZeros;
  const Word others = ((word + (0x80 - ('9' + 1)) * kEveryByte) | d) & kTopBits;
  const int count = others == 0 ? 8 : __builtin_ctzll(others) >> 3;
  // The first `count` digits moved to the top; the bytes below read as 0.
  digits = count == 0 ? 0 : EightDigits(d << (64 - 8 * count));
  return count;
}

// Reads the digits from p on, appended to w (w wraps beyond 19 digits; the
// caller counts them), eight at a time; returns where they end. The last
// fewer than eight characters are read in the word that ends with the text
// (its earlier bytes taken for '0'), when the text is that long.
const char* ReadDigits(const char* begin, const char* p, const char* end, Word& w) {
  Word digits;
  while (end - p >= 8) {
    const int count = LeadingDigits(Load(p), digits);
    w = w * kPowersOfTen[count] + digits;
    p += count;
    if (count < 8) return p;
  }
  if (p == end) return p;
  if (end - begin >= 8) {
    const int before = 8 - static_cast<int>(end - p);  // 1..7 bytes already read
    const Word read = (Word(1) << (8 * before)) - 1;
    const int count = LeadingDigits((Load(end - 8) & ~read) | (kZeros & read), digits) - before;
    w = w * kPowersOfTen[count] + digits;
    return p + count;
  }
  for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p) w = w * 10 + static_cast<Word>(*p - '0');
  return p;
}

// The double nearest to w·10^q (ties to even), w > 0, |q| <= 27: false
// where it cannot say (not met; see the bounds below).
//
// The candidate c = m·2^e (2^52 <= m < 2^53) is w divided or multiplied in
// double arithmetic: at most three roundings of half an ulp, so within two
// ulps. It is the answer when w·10^q lies within its rounding interval:
// below the midpoint (2m+1)·2^(e-1) with its upper neighbour, above that
// (2m-1)·2^(e-1) with the lower one (or (4m-1)·2^(e-2) when m = 2^52, where
// the lower neighbour is half as far), either bound included when m is even.
// In quarters of 2^e the bounds are 4m ± 2 (4m - 1); with w·10^q =
// w·5^q·2^q, the comparison 4·w·10^q / 2^e <> 4m + d is exactly, in
// integers, A·2^s <> (4m + d)·B for A = w·5^max(q,0), B = 5^max(-q,0), s =
// q + 2 - e, the power of two moved to the right for s < 0. Otherwise c
// steps to the neighbour on the side of w·10^q, which can only approach it.
// Bounds: both sides lie within a few ulps of each other and of 4m·B < 2^55·5^27
// < 2^118 (or of A < 2^64·5^27 < 2^127 when the shift is on the right), so no
// product or shift leaves 128 bits; 10^-27 <= w·10^q < 10^46 keeps c normal.
bool Rounded(Word w, int q, double& result) {
  double c = q < 0 ? static_cast<double>(w) / kTens[-q] : static_cast<double>(w) * kTens[q];
  const Wide a = q > 0 ? Wide(w) * kFives[q] : Wide(w);
  const Word b = q < 0 ? kFives[-q] : 1;
  constexpr Word kHidden = Word(1) << 52;
  for (int step = 0; step < 4; ++step) {
    Word bits;
    std::memcpy(&bits, &c, sizeof bits);
    const Word m = (bits & (kHidden - 1)) | kHidden;
    const int s = q + 2 - (static_cast<int>(bits >> 52) - 1075);
    if (s < -120 || s > 120) return false;
    Wide x, centre, unit;  // 4·w·10^q/2^e, 4m and one quarter of 2^e, all times B·2^max(-s,0)
    if (s >= 0) {
      x = a << s;
      centre = Wide(4 * m) * b;
      unit = b;
    } else {
      x = a;
      centre = (Wide(4 * m) * b) << -s;
      unit = Wide(b) << -s;
    }
    const bool even = (m & 1) == 0;
    if (x >= centre) {
      const Wide above = x - centre;
      if (above < 2 * unit || (above == 2 * unit && even)) {
        result = c;
        return true;
      }
      ++bits;
    } else {
      const Wide below = centre - x, bound = m == kHidden ? unit : 2 * unit;
      if (below < bound || (below == bound && even)) {
        result = c;
        return true;
      }
      --bits;
    }
    std::memcpy(&c, &bits, sizeof c);
  }
  return false;
}

}  // namespace

bool DecimalText::Read(std::string_view text, double& value) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  if (p == end) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Leading zeros count neither as digits nor as decimals of the integer.
  const char* const integer = p;
  while (p != end && *p == '0') ++p;
  const char* first = p;
  Word w = 0;
  p = ReadDigits(begin, p, end, w);
  if (p == integer) return false;  // no digit before the point: "", "-", ".5"
  long long count = p - first;
  long long exponent = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    if (w == 0)
      while (p != end && *p == '0') ++p;
    first = p;
    p = ReadDigits(begin, p, end, w);
    if (p == fraction) return false;  // no digit after the point: "1."
    count += p - first;
    exponent = -(p - fraction);
  }
  if (count > kMaxDigits) return false;
  if (p != end) {
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    const bool minus = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* const digits = p;
    int power = 0;
    for (; p != end && p - digits < 4 && static_cast<unsigned>(*p - '0') < 10; ++p) power = power * 10 + (*p - '0');
    if (p == digits || p != end) return false;
    exponent += minus ? -power : power;
  }
  double magnitude = 0.0;
  if (w != 0 && (exponent < -kMaxPower || exponent > kMaxPower ||
                 !Rounded(w, static_cast<int>(exponent), magnitude)))
    return false;
  value = negative ? -magnitude : magnitude;
  return true;
}
