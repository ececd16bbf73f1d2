// DecimalText reads every text it accepts to the bits std::from_chars gives
// (as RowReader reads a field: a leading '+' allowed), and refuses what
// from_chars refuses: long random decimals with the point anywhere, the texts
// of random doubles, exact halfway cases between doubles and their
// neighbours in the last digit, the edges of its digits and exponents, and
// random strings of number characters.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DecimalText.h"

namespace {

#ifdef FNV_SANITIZED
constexpr int kScale = 20;  // the random cases are this many times fewer
#else
constexpr int kScale = 1;
#endif

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The field as RowReader reads it with from_chars: false where it refuses.
bool Reference(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+' || (first != text.data() && *first == '-')) return false;
  const std::from_chars_result result = std::from_chars(first, last, value);
  return result.ptr == last && result.ec == std::errc();
}

enum class Outcome { Refused, Read, Wrong };

// Whatever Read accepts, from_chars reads to the same bits; where Read
// refuses, value stays. The text is read from a block of its own length, so
// that the sanitizers see a read beyond it.
Outcome ReadAsFromChars(const std::string& text) {
  double read = 7.0, expected = 0.0;
  const std::vector<char> exact(text.begin(), text.end());
  if (!DecimalText::Read(std::string_view(exact.data(), exact.size()), read))
    return read == 7.0 ? Outcome::Refused : Outcome::Wrong;
  return Reference(text, expected) && Bits(read) == Bits(expected) ? Outcome::Read : Outcome::Wrong;
}

std::string Shown(const std::string& text) {
  double read = 0.0, expected = 0.0;
  const bool accepted = DecimalText::Read(text, read), reference = Reference(text, expected);
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "\"%s\": read %d %.17g, from_chars %d %.17g", text.c_str(), accepted, read,
                reference, expected);
  return buffer;
}

std::string Digits(std::mt19937_64& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  if (digits[0] == '0') digits[0] = '1' + random() % 9;
  return digits;
}

TEST(DecimalTextTest, LongDecimalsWithThePointAnywhere) {
  std::mt19937_64 random(27);
  for (int i = 0; i < 2000000 / kScale; ++i) {
    const int count = 17 + static_cast<int>(random() % 3);
    const std::string digits = Digits(random, count);
    const int point = static_cast<int>(random() % (count + 1));  // digits before it; count: none
    const int zeros = random() % 4 == 0 ? static_cast<int>(random() % 9) : 0;
    std::string text = random() % 2 ? "-" : (random() % 8 == 0 ? "+" : "");
    if (point == 0) {
      text += "0." + std::string(zeros, '0') + digits;
    } else {
      text += digits.substr(0, point);
      if (point < count) text += "." + digits.substr(point);
    }
    // An exponent for the magnitude, the power of the digits kept within
    // 10^-24 .. 10^19.
    const int decimals = count - point + (point == 0 ? zeros : 0);
    if (decimals <= 24 && random() % 3 == 0) {
      const int power = static_cast<int>(random() % (44 - decimals)) - 24 + decimals;
      text += (random() % 2 ? "e" : "E") + std::string(power >= 0 && random() % 2 ? "+" : "") + std::to_string(power);
    }
    const Outcome outcome = ReadAsFromChars(text);
    ASSERT_TRUE(outcome == Outcome::Read || (outcome == Outcome::Refused && decimals > 24)) << Shown(text);
  }
}

TEST(DecimalTextTest, TextsOfRandomDoubles) {
  std::mt19937_64 random(53);
  std::uniform_real_distribution<double> exponent(-8, 8);
  char buffer[64];
  for (int i = 0; i < 300000 / kScale; ++i) {
    const double value = std::pow(10.0, exponent(random)) * (random() % 2 ? -1 : 1);
    const std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
    ASSERT_EQ(ReadAsFromChars(std::string(buffer, shortest.ptr)), Outcome::Read) << Shown(std::string(buffer, shortest.ptr));
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    ASSERT_EQ(ReadAsFromChars(buffer), Outcome::Read) << Shown(buffer);
    // Any double at all: accepted or not, never read differently.
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    std::snprintf(buffer, sizeof buffer, "%.17g", any);
    ASSERT_NE(ReadAsFromChars(buffer), Outcome::Wrong) << Shown(buffer);
  }
}

// Midpoints of a double m·2^e and its upper neighbour, (2m+1)·2^(e-1), that
// have at most 19 digits: integers up to 10^19 and, with up to three
// decimals, (2m+1)·5^j / 10^j. A tie goes to the even one of the two; one
// unit of the last digit above or below, to the nearer.
TEST(DecimalTextTest, HalfwayCasesTieToEven) {
  std::mt19937_64 random(2);
  for (int i = 0; i < 200000 / kScale; ++i) {
    const std::uint64_t m = (std::uint64_t(1) << 52) | (random() >> 12);
    const int e = static_cast<int>(random() % 15) - 2;  // e - 1 from -3 to 11
    const int decimals = e >= 1 ? 0 : 1 - e;
    unsigned __int128 midpoint = static_cast<unsigned __int128>(2 * m + 1) << (e >= 1 ? e - 1 : 0);
    for (int j = 0; j < decimals; ++j) midpoint *= 5;
    if (midpoint >= 10000000000000000000u) continue;
    const std::uint64_t digits = static_cast<std::uint64_t>(midpoint);
    const double low = std::ldexp(static_cast<double>(m), e);
    const double even = m % 2 == 0 ? low : std::nextafter(low, INFINITY);
    for (int off = -1; off <= 1; ++off) {
      std::string text = std::to_string(digits + off);
      if (decimals > 0) text.insert(text.size() - decimals, ".");
      double read = 0.0;
      ASSERT_TRUE(DecimalText::Read(text, read)) << text;
      ASSERT_EQ(Bits(read), Bits(off == 0 ? even : off < 0 ? low : std::nextafter(low, INFINITY))) << text;
      ASSERT_EQ(ReadAsFromChars(text), Outcome::Read) << Shown(text);
    }
  }
}

// Below a power of two 2^p the lower neighbour is half as far: the
// interval of 2^p reaches down to 2^p - 2^(p-54) only. Texts of 19 digits
// at 2^p - t·2^(p-55): t = 1 reads as 2^p, t = 3 as its lower neighbour, t =
// 2 (where exact) ties to 2^p, the even one.
TEST(DecimalTextTest, BelowAPowerOfTwoTheIntervalIsNarrower) {
  for (int p = 0; p < 64; ++p) {
    for (int t = 1; t <= 3; ++t) {
      // x·10^k = (2^55 - t)·10^k / 2^(55-p), cut to 19 digits.
      const unsigned __int128 scaled = (static_cast<unsigned __int128>(1) << 55) - t;
      unsigned __int128 digits = 0, remainder = 0;
      int k = 0;
      for (;; ++k) {
        unsigned __int128 power = 1;
        for (int j = 0; j < k; ++j) power *= 10;
        const unsigned __int128 product = p >= 55 ? (scaled << (p - 55)) * power : scaled * power;
        digits = p >= 55 ? product : product >> (55 - p);
        remainder = p >= 55 ? 0 : product & ((static_cast<unsigned __int128>(1) << (55 - p)) - 1);
        if (digits >= 1000000000000000000u) break;
      }
      if (t == 2 && remainder != 0) continue;
      std::string text = std::to_string(static_cast<std::uint64_t>(digits));
      if (k >= static_cast<int>(text.size())) text = std::string(k - text.size() + 1, '0') + text;
      if (k > 0) text.insert(text.size() - k, ".");
      const double power = std::ldexp(1.0, p);
      double read = 0.0;
      ASSERT_TRUE(DecimalText::Read(text, read)) << text;
      EXPECT_EQ(Bits(read), Bits(t == 3 ? std::nextafter(power, 0.0) : power)) << Shown(text);
      EXPECT_EQ(ReadAsFromChars(text), Outcome::Read) << Shown(text);
    }
  }
}

TEST(DecimalTextTest, EdgesOfDigitsAndExponents) {
  for (const char* text :
       {"9007199254740991", "9007199254740993", "9007199254740995.0", "18014398509481985",
        "1844674407370955161", "184467440737095516.1", "9999999999999999999", "999999999999999999e19", "9999999999999999999e20", "1e27", "123456789e27",
        "9999999999999999999e-24", "0.9999999999999999999", "1.000000000000000001", "0.000000000000000000000001",
        "1000000000000000000e-24", "1e-24", "-1.5e-23", "1E+0", "123e-0", "00000000000000000000000001.5", "0009.5",
        "-0.0", "-0", "+0", "0.000000000000000000000000000000000", "0e999", "-0.0e-9", "1.0299955002249902",
        "0.0014999550004499", "-0.0014999550004498999", "1.2345e-7", "7.1e22", "4.4501477170144e25"})
    EXPECT_EQ(ReadAsFromChars(text), Outcome::Read) << Shown(text);
  double zero = 1.0;
  ASSERT_TRUE(DecimalText::Read("-0.0", zero));
  EXPECT_TRUE(std::signbit(zero) && zero == 0.0);
}

TEST(DecimalTextTest, RefusesWhatItDoesNotReadExactly) {
  for (const char* text :
       {"", "-", "+", "1e", "1e+", "1E-", "e5", "..", "1.", ".5", "-.5", "1..2", "1.2.3", "--1", "+-1", "-+1", "1e5x",
        " 1", "1 ", "0x1p3", "inf", "nan", "1,5", "1e99999", "1e-99999", "10000000000000000000", "18446744073709551616",
        "1.0000000000000000000", "1e28", "1e-25", "9999999999999999999e28", "9999999999999999999e21", "0.0000000000000000000000011", "1ee5",
        "1e+-5", "1.5e", "١"})
    EXPECT_EQ(ReadAsFromChars(text), Outcome::Refused) << Shown(text);
}

// Random strings of the characters of numbers: never accepted where
// from_chars refuses, never read differently.
TEST(DecimalTextTest, RandomStringsOfNumberCharacters) {
  const char alphabet[] = "00123456789.-+eE x\x80";
  std::mt19937_64 random(9);
  for (int i = 0; i < 1000000 / kScale; ++i) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
    ASSERT_NE(ReadAsFromChars(text), Outcome::Wrong) << Shown(text);
  }
}

}  // namespace
