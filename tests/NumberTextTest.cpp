// The short ways of reading and writing numbers give what the general ones
// give, bit for bit and byte for byte: the shortest text of a value with few
// decimals (NumberFormat) against std::to_chars, a plain decimal's value
// (RowReader) against std::from_chars, and the decimal step of short texts
// (DecimalDifference::OfTexts) against the step formed on the digits as text.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DecimalDifference.h"
#include "NumberFormat.h"
#include "RowReader.h"

namespace {

std::string ToChars(double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Formatted(double value) {
  std::string text;
  NumberFormat(0).Append(text, value);
  return text;
}

// Values with up to eight decimals and up to 17 digits, both signs, and
// the edges: zeros, integers with trailing zeros (1e+05 against 100000),
// small ones (1e-05 against 0.00001), and random doubles.
std::vector<double> Values() {
  std::vector<double> values = {0.0,    -0.0,  1.0,   -1.0,    0.1,    0.5,     1e-4,   1e-5,   1e-6,  1.5e-6,
                                1e4,    1e5,   1e6,   123456., 1e15,   1.25e14, 9.5,    0.001,  0.0012, 100.5,
                                2.5e-3, 12e5,  120.0, 1200.0,  0x1p50, 0x1p49,  1e-300, 1e300,  5e-324, 3.14159};
  std::mt19937_64 random(27);
  const double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  for (int i = 0; i < 200000; ++i) {
    const int k = static_cast<int>(random() % 9);
    const std::uint64_t digits = random() % (std::uint64_t(1) << (random() % 57));
    const double value = static_cast<double>(digits) / powers[k];
    values.push_back(i % 2 ? -value : value);
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  return values;
}

TEST(NumberTextTest, ShortestTextIsThatOfToChars) {
  for (double value : Values()) ASSERT_EQ(Formatted(value), ToChars(value)) << ToChars(value);
}

TEST(NumberTextTest, PlainDecimalsReadAsFromCharsReadsThem) {
  std::vector<std::string> texts = {"0", "-0", "+0", "0.0", "-0.000", "1", "+1.5", "007", "9007199254740992",
                                    "9007199254740993", "0.1", "123456789012345678", "1.0000000000000000000001",
                                    "0.30000000000000004", "-12.375"};
  std::mt19937_64 random(7);
  for (double value : Values()) {
    texts.push_back(ToChars(value));
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%.*f", static_cast<int>(random() % 12), value);
    if (std::strlen(fixed) < 40) texts.push_back(fixed);
  }
  for (const std::string& text : texts) {
    double expected = 0.0, read = 0.0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const std::from_chars_result result = std::from_chars(first, text.data() + text.size(), expected);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) continue;
    ASSERT_TRUE(RowReader::ParseNumber(text, read)) << text;
    ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << ": " << ToChars(read);
  }
}

TEST(NumberTextTest, StepsOfShortTextsAreThoseOnTheDigits) {
  std::mt19937_64 random(11);
  const std::vector<double> values = Values();
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    if (std::fabs(values[i]) > 1e30 || std::fabs(values[i + 1]) > 1e30) continue;
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.*f", static_cast<int>(random() % 10), values[i]);
    std::snprintf(b, sizeof b, random() % 2 ? "%.*e" : "%.*f", static_cast<int>(random() % 10), values[i + 1]);
    const DecimalDifference fast = DecimalDifference::OfTexts(a, b);
    const DecimalDifference general(a, b);
    ASSERT_EQ(fast.Sign(), general.Sign()) << a << " - " << b;
    const double x = fast.Value(), y = general.Value();
    ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << a << " - " << b << ": " << ToChars(x) << " against " << ToChars(y);
  }
}

}  // namespace
