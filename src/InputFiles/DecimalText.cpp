#include "DecimalText.h"

#include <cstdint>
#include <cstring>

#include "DigitWords.h"

namespace {

using Word = DigitWords::Word;
constexpr Word kZeros = DigitWords::kZeros;

constexpr int kMaxDigits = 19;                   // 10^19 - 1 < 2^64
constexpr int kLeastPower = -24, kMostPower = 27;  // 5^27 < 2^63

constexpr const Word* kPowersOfTen = DigitWords::kPowersOfTen;
// 10^0 .. 10^27 as doubles: exact up to 10^22, the nearest double beyond.
constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                            1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                            1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27};

constexpr Word Power5(int k) { return k == 0 ? 1 : 5 * Power5(k - 1); }
constexpr Word kFives[] = {Power5(0),  Power5(1),  Power5(2),  Power5(3),  Power5(4),  Power5(5),  Power5(6),
                           Power5(7),  Power5(8),  Power5(9),  Power5(10), Power5(11), Power5(12), Power5(13),
                           Power5(14), Power5(15), Power5(16), Power5(17), Power5(18), Power5(19), Power5(20),
                           Power5(21), Power5(22), Power5(23), Power5(24), Power5(25), Power5(26), Power5(27)};
static_assert(sizeof kTens / sizeof kTens[0] == kMostPower + 1 && sizeof kFives / sizeof kFives[0] == kMostPower + 1);

bool IsDigit(char c) { return static_cast<unsigned>(c - '0') < 10; }

// Reads the digits from p on, appended to w (w wraps beyond 19 digits; the
// caller counts them), eight at a time; returns where they end. The last
// three characters or fewer are read one at a time, four to seven in the
// word that ends with the text (its bytes before p taken for '0').
inline __attribute__((always_inline)) const char* ReadDigits(const char* begin, const char* p, const char* end, Word& w) {
  while (end - p >= 8) {
    const Word word = DigitWords::Load(p);
    const Word others = DigitWords::NotDigits(word);
    if (others != 0) {
      const int count = __builtin_ctzll(others) >> 3;
      if (count != 0) w = w * kPowersOfTen[count] + DigitWords::First(word, count);
      return p + count;
    }
    w = w * kPowersOfTen[8] + DigitWords::Value(word - kZeros);
    p += 8;
  }
  if (end - p >= 4 && end - begin >= 8) {
    const int before = 8 - static_cast<int>(end - p);  // 1..4 bytes read already
    const Word read = (Word(1) << (8 * before)) - 1;
    const Word word = (DigitWords::Load(end - 8) & ~read) | (kZeros & read);
    const Word others = DigitWords::NotDigits(word);
    const int count = others == 0 ? 8 : __builtin_ctzll(others) >> 3;
    if (count > before) w = w * kPowersOfTen[count - before] + DigitWords::First(word, count);
    return p + (count - before);
  }
  for (; p != end && IsDigit(*p); ++p) w = w * 10 + static_cast<Word>(*p - '0');
  return p;
}

// The double nearest to w·10^q (ties to even), w > 0, -24 <= q <= 27: false
// where the check below cannot decide in 64 bits (U beyond 2^56, from many
// digits times 10^21 or more; from_chars reads those).
//
// The candidate c = m·2^e (2^52 <= m < 2^53) is w divided or multiplied in
// double arithmetic: at most three roundings of half an ulp, so within two
// ulps (three beyond 10^22). It is the answer when w·10^q lies within its
// rounding interval: below the midpoint (2m+1)·2^(e-1) with its upper
// neighbour, above (2m-1)·2^(e-1) with the lower one (or (4m-1)·2^(e-2) when
// m = 2^52, where the lower neighbour is half as far), either bound included
// when m is even. In quarters of 2^e the bounds are 4m ± 2 (4m - 1); with
// w·10^q = w·5^q·2^q the comparison of 4·w·10^q/2^e with 4m + d is exactly,
// in integers, X = A·2^s against (4m + d)·B, for A = w·5^max(q,0), B =
// 5^max(-q,0), s = q + 2 - e, the power of two moved to the right for s < 0
// (then B·2^-s). Otherwise c steps to the neighbour on the side of w·10^q,
// which only comes nearer: at most eight steps. X and C = 4m·B are large,
// but they differ by 4·|w·10^q - c|/2^e times U = B·2^max(-s,0): with c
// within three ulps of the first candidate's binade, six of the one below,
// at most 24·U < 2^62 for U < 2^57 (5^24 < 2^56). So the difference is X - C
// taken modulo 2^64, a signed 64-bit number, and the products and shifts
// wrap harmlessly. 10^-24 <= w·10^q < 10^46 keeps c
// normal.
bool Rounded(Word w, int q, double& result) {
  double c = q < 0 ? static_cast<double>(w) / kTens[-q] : static_cast<double>(w) * kTens[q];
  const Word a = q > 0 ? w * kFives[q] : w;  // A modulo 2^64
  const Word b = q < 0 ? kFives[-q] : 1;
  constexpr Word kHidden = Word(1) << 52;
  Word bits;
  std::memcpy(&bits, &c, sizeof bits);
  // The usual case first: 0 <= s < 64 and w·10^q strictly within -U .. 2U
  // quarters of c, inside its interval whatever m (no tie, no step).
  const int shift = q + 2 - (static_cast<int>(bits >> 52) - 1075);
  if (static_cast<unsigned>(shift) < 64) {
    const Word difference = (a << shift) - 4 * ((bits & (kHidden - 1)) | kHidden) * b;
    if (difference + (b - 1) < 3 * b - 1) {
      result = c;
      return true;
    }
  }
  for (int step = 0; step < 8; ++step) {
    std::memcpy(&bits, &c, sizeof bits);
    const Word m = (bits & (kHidden - 1)) | kHidden;
    const int s = q + 2 - (static_cast<int>(bits >> 52) - 1075);
    Word x = a, centre = 4 * m * b, unit = b;
    if (s >= 0) {
      x = s < 64 ? a << s : 0;
    } else {
      if (s < -56 || (b >> (57 + s)) != 0) return false;  // U = b·2^-s beyond 2^56
      centre <<= -s;
      unit <<= -s;
    }
    const std::int64_t difference = static_cast<std::int64_t>(x - centre);
    const std::int64_t above = static_cast<std::int64_t>(2 * unit);
    const std::int64_t below = m == kHidden ? static_cast<std::int64_t>(unit) : above;
    const bool odd = (m & 1) != 0;
    if ((difference < above && difference > -below) || (difference == above && !odd) ||
        (difference == -below && !odd)) {
      result = c;
      return true;
    }
    bits += difference > 0 ? 1 : Word(-1);
    std::memcpy(&c, &bits, sizeof c);
  }
  return false;
}

// The first n of sixteen bytes in two words (the first eight in high).
struct Mask {
  Word high, low;
};
constexpr Mask FirstBytes(int n) {
  return {n >= 8 ? ~Word(0) : (Word(1) << (8 * n)) - 1, n <= 8 ? 0 : (Word(1) << (8 * (n - 8))) - 1};
}
constexpr Mask kRead[] = {FirstBytes(0),  FirstBytes(1),  FirstBytes(2),  FirstBytes(3),
                          FirstBytes(4),  FirstBytes(5),  FirstBytes(6),  FirstBytes(7),
                          FirstBytes(8),  FirstBytes(9),  FirstBytes(10), FirstBytes(11),
                          FirstBytes(12), FirstBytes(13), FirstBytes(14), FirstBytes(15)};

// The usual field at once: at least 16 characters, after the sign one to
// seven digits, a point and only digits to the end (1 to 19 significant
// ones, at most 24 decimals). The digits beyond sixteen one at a time, then
// the sixteen characters that end the text as two words, those before the
// fraction's digits taken for '0'. False, nothing changed, for any other
// text, which ReadGeneral takes.
inline __attribute__((always_inline)) bool ReadUsual(const char* begin, const char* p, const char* end, Word& w,
                                                     long long& exponent) {
  if (end - p < 8 || end - begin < 16) return false;
  const Word word = DigitWords::Load(p);
  const Word others = DigitWords::NotDigits(word);
  if (others == 0) return false;
  const int integer = __builtin_ctzll(others) >> 3;
  if (integer == 0 || p[integer] != '.') return false;
  Word digits = integer == 1 ? static_cast<Word>(*p - '0') : DigitWords::First(word, integer);
  const char* const fraction = p + integer + 1;
  const char* next = fraction;
  if (digits == 0)
    while (next != end && *next == '0') ++next;  // leading zeros: no digits of w
  if (next == end || (digits != 0 ? integer : 0) + (end - next) > kMaxDigits || end - fraction > -kLeastPower)
    return false;
  for (; end - next > 16; ++next) {
    if (!IsDigit(*next)) return false;
    digits = digits * 10 + static_cast<Word>(*next - '0');
  }
  const Mask& read = kRead[16 - (end - next)];  // 0..15 bytes read already
  const Word high = (DigitWords::Load(end - 16) & ~read.high) | (kZeros & read.high);
  const Word low = (DigitWords::Load(end - 8) & ~read.low) | (kZeros & read.low);
  if ((DigitWords::NotDigits(high) | DigitWords::NotDigits(low)) != 0) return false;
  w = digits * kPowersOfTen[end - next] + DigitWords::Value(high - kZeros) * kPowersOfTen[8] + DigitWords::Value(low - kZeros);
  exponent = -(end - fraction);
  return true;
}

// Any text of the form DecimalText reads, after the sign: its digits in w
// (up to 19 significant ones) and the power of ten they stand for; false
// for any other text.
bool ReadGeneral(const char* begin, const char* p, const char* end, Word& w, long long& exponent) {
  // Leading zeros count neither as digits nor as decimals of the integer.
  const char* const integer = p;
  while (p != end && *p == '0') ++p;
  const char* first = p;
  // The integer one digit at a time: one to three digits in the usual
  // fields; longer ones mostly have few digits, read before.
  for (; p != end && IsDigit(*p); ++p) w = w * 10 + static_cast<Word>(*p - '0');
  if (p == integer) return false;  // no digit before the point: "", "-", ".5"
  long long count = p - first;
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
  return true;
}

}  // namespace

bool DecimalText::Read(std::string_view text, double& value) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  if (p == end) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  Word w = 0;
  long long exponent = 0;
  if (!ReadUsual(begin, p, end, w, exponent) && !ReadGeneral(begin, p, end, w, exponent)) return false;
  double magnitude = 0.0;
  if (w != 0 && (exponent < kLeastPower || exponent > kMostPower ||
                 !Rounded(w, static_cast<int>(exponent), magnitude)))
    return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

bool DecimalText::OfDigits(std::uint64_t digits, int power, double& value) {
  if (digits == 0) {
    value = 0.0;
    return true;
  }
  return power >= kLeastPower && power <= kMostPower && Rounded(digits, power, value);
}
