#include "DecimalDifference.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

// sign · digits · 10^exponent, digits without leading or trailing zeros
// (empty for zero), and the decimal position just above the leading digit:
// 10^(top − 1) <= |value| < 10^top.
struct Decimal {
  int sign = 1;
  std::string digits;
  long exponent = 0;
  long top = 0;
};

[[noreturn]] void Beyond(const std::string& text) {
  throw std::out_of_range("the exponent of " + text + " lies beyond the range of a long");
}

// a + b, exactly.
long Sum(long a, long b, const std::string& text) {
  if ((b > 0 && a > LONG_MAX - b) || (b < 0 && a < LONG_MIN - b)) Beyond(text);
  return a + b;
}

Decimal ParseDecimal(const std::string& text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.sign = text[i++] == '-' ? -1 : 1;
  std::string digits;
  long fraction = 0;
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      any = true;
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) throw std::invalid_argument("not a decimal number: " + text);
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    int exponentSign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentSign = text[i++] == '-' ? -1 : 1;
    if (i == text.size()) throw std::invalid_argument("not a decimal number: " + text);
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      const int digit = text[i] - '0';
      if (exponent > (LONG_MAX - digit) / 10) Beyond(text);
      exponent = exponent * 10 + digit;
    }
    exponent *= exponentSign;
  }
  if (i != text.size()) throw std::invalid_argument("not a decimal number: " + text);

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{1, "", 0, 0};
  digits.erase(0, first);
  const std::size_t last = digits.find_last_not_of('0');
  d.exponent = Sum(Sum(exponent, -fraction, text), static_cast<long>(digits.size() - 1 - last), text);
  digits.erase(last + 1);
  d.top = Sum(d.exponent, static_cast<long>(digits.size()), text);
  d.digits = digits;
  return d;
}

// Digit strings of equal length: −1, 0, +1 as a < b, a = b, a > b.
int CompareDigits(const std::string& a, const std::string& b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string AddDigits(const std::string& a, const std::string& b) {
  std::string sum(a.size() + 1, '0');
  int carry = 0;
  for (std::size_t k = a.size(); k-- > 0;) {
    const int s = (a[k] - '0') + (b[k] - '0') + carry;
    sum[k + 1] = static_cast<char>('0' + s % 10);
    carry = s / 10;
  }
  sum[0] = static_cast<char>('0' + carry);
  return sum;
}

// a − b for a ≥ b, both of equal length.
std::string SubtractDigits(const std::string& a, const std::string& b) {
  std::string difference(a.size(), '0');
  int borrow = 0;
  for (std::size_t k = a.size(); k-- > 0;) {
    int s = (a[k] - '0') - (b[k] - '0') - borrow;
    borrow = s < 0 ? 1 : 0;
    if (s < 0) s += 10;
    difference[k] = static_cast<char>('0' + s);
  }
  return difference;
}

// Every double, every midpoint between two and the bound beyond which a
// value rounds to infinity is a multiple of 2^-1075, and so of 10^-1075.
constexpr long kFinestPosition = -1075;
// |value| >= 10^310 rounds to infinity, |value| < 10^-330 to zero.
constexpr long kOverflowTop = 311;
constexpr long kUnderflowTop = -330;

// Shortest text of a double, for the general path.
std::string Shortest(double value) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A finite double's shortest decimal as digits · 10^exponent (digits < 10^17).
bool ShortestDigits(double value, std::int64_t& digits, int& exponent) {
  if (!std::isfinite(value)) return false;
  // Times as histories write them have few decimals: the fewest k ≤ 6 for
  // which the integer n nearest value · 10^k gives back value as n / 10^k
  // (one correctly rounded division) is the shortest text's value, n · 10^-k,
  // without forming the text. Below 2^50 the scaled value is off an integer by
  // far less than a half, and its rounding interval holds one integer at most,
  // so n is that decimal's and no shorter one was missed.
  static const double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  for (int k = 0; k <= 6; ++k) {
    const double scaled = value * kScale[k];
    if (!(std::fabs(scaled) < 0x1p50)) break;
    const double n = std::nearbyint(scaled);
    if (n / kScale[k] == value) {
      digits = static_cast<std::int64_t>(n);
      exponent = -k;
      return true;
    }
  }
  char buffer[40];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (result.ec != std::errc()) return false;
  const char* p = buffer;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::int64_t d = 0;
  int fraction = 0;
  bool point = false;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    d = d * 10 + (*p - '0');
    if (point) ++fraction;
  }
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, e);
  digits = negative ? -d : d;
  exponent = e - fraction;
  return true;
}

}  // namespace

std::vector<DecimalDifference> DecimalDifference::Consecutive(const double* values, std::size_t count) {
  std::vector<DecimalDifference> differences(count > 0 ? count - 1 : 0);
  std::int64_t previous = 0, current = 0;
  int ep = 0, ec = 0;
  bool known = count > 0 && ShortestDigits(values[0], previous, ep);
  for (std::size_t r = 1; r < count; ++r) {
    const bool now = ShortestDigits(values[r], current, ec);
    if (known && now) differences[r - 1].FromDigits(values[r], current, ec, values[r - 1], previous, ep);
    else differences[r - 1] = DecimalDifference(Shortest(values[r]), Shortest(values[r - 1]));
    previous = current;
    ep = ec;
    known = now;
  }
  return differences;
}

void DecimalDifference::FromDigits(double later, std::int64_t a, int ea, double earlier, std::int64_t b, int eb) {
  if (!FromExactDigits(a, ea, b, eb)) *this = DecimalDifference(Shortest(later), Shortest(earlier));
}

namespace {

const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a · 10^e − b · 10^e for digits of up to 18 each (times written with the
// same count of decimals, most histories): they differ by less than
// 2 · 10^18, exact in 64 bits, and a difference below 2^53 is rounded by one
// exact division or product. False (nothing set) otherwise.
bool SameExponent(std::int64_t a, std::int64_t b, int e, int& sign, double& value) {
  constexpr std::int64_t kSmall = 1000000000000000000;
  if (!(e >= -22 && e <= 22 && a < kSmall && a > -kSmall && b < kSmall && b > -kSmall)) return false;
  const std::int64_t d = a - b;
  const std::uint64_t magnitude = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
  if (magnitude >= (std::uint64_t(1) << 53)) return false;
  sign = d > 0 ? 1 : (d < 0 ? -1 : 0);
  const double m = static_cast<double>(magnitude);
  value = sign * (e < 0 ? m / kPowers[-e] : m * kPowers[e]);
  return true;
}

}  // namespace

bool DecimalDifference::PositiveOfDigits(const Digits& later, const Digits& earlier, double& value) {
  int sign = 0;
  double difference = 0.0;
  if (!(later.small && earlier.small && later.exponent == earlier.exponent)) return false;
  if (!SameExponent(later.digits, earlier.digits, later.exponent, sign, difference) || sign <= 0) return false;
  value = difference;
  return true;
}

bool DecimalDifference::FromExactDigits(std::int64_t a, int ea, std::int64_t b, int eb) {
  // Exact in 128-bit integers when the exponents lie close, and rounded by
  // one exact division or product where both operands are exact doubles (a
  // correctly rounded result, as from_chars gives); else on the texts.
  if (std::abs(ea - eb) > 20) return false;
  if (ea == eb && SameExponent(a, b, ea, sign, value)) return true;
  const int exponent = std::min(ea, eb);
  __int128 x = a, y = b;
  for (int k = exponent; k < ea; ++k) x *= 10;
  for (int k = exponent; k < eb; ++k) y *= 10;
  const __int128 d = x - y;
  const __int128 magnitude = d < 0 ? -d : d;
  if (!(magnitude < (static_cast<__int128>(1) << 53) && exponent >= -22 && exponent <= 22)) return false;
  sign = d > 0 ? 1 : (d < 0 ? -1 : 0);
  const double m = static_cast<double>(magnitude);
  value = sign * (exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent]);
  return true;
}

namespace {

// A decimal text as digits · 10^exponent in integers: up to 18 digits and an
// exponent of up to four digits; false for anything longer or not a plain
// decimal number.
bool SmallDecimal(std::string_view text, std::int64_t& digits, int& exponent) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t d = 0;
  int count = 0, fraction = 0;
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (point) ++fraction;
      if (d == 0 && c == '0') continue;  // leading zeros
      if (++count > 18) return false;
      d = d * 10 + (c - '0');
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  int e = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (i - first >= 4) return false;
      e = e * 10 + (text[i] - '0');
    }
    if (i == first) return false;
    if (negativeExponent) e = -e;
  }
  if (i != text.size()) return false;
  digits = negative ? -d : d;
  exponent = e - fraction;
  return true;
}

}  // namespace

DecimalDifference::Digits DecimalDifference::DigitsOf(std::string_view text) {
  Digits d;
  d.small = SmallDecimal(text, d.digits, d.exponent);
  return d;
}

DecimalDifference DecimalDifference::OfTexts(std::string_view later, std::string_view earlier) {
  return OfTexts(later, DigitsOf(later), earlier, DigitsOf(earlier));
}

DecimalDifference DecimalDifference::OfTexts(std::string_view later, const Digits& a, std::string_view earlier,
                                             const Digits& b) {
  DecimalDifference difference;
  if (a.small && b.small && difference.FromExactDigits(a.digits, a.exponent, b.digits, b.exponent)) return difference;
  return DecimalDifference(std::string(later), std::string(earlier));
}

DecimalDifference::DecimalDifference(const std::string& later, const std::string& earlier) {
  Decimal a = ParseDecimal(later);
  Decimal b = ParseDecimal(earlier);
  b.sign = -b.sign;
  if (a.digits.empty() && b.digits.empty()) return;

  // upper + lower with |lower| < 10^top(lower) <= 10^top(upper). Before the
  // digits are aligned, a lower operand far below the upper one is replaced
  // by one that rounds alike, so that the work follows the digits written,
  // never the distance between the exponents.
  const bool aUpper = b.digits.empty() || (!a.digits.empty() && a.top >= b.top);
  const Decimal& upper = aUpper ? a : b;
  Decimal lower = aUpper ? b : a;
  if (!lower.digits.empty()) {
    // |upper ± lower| > 0.9 · 10^(top(upper) − 1) >= 9 · 10^309: infinite.
    if (upper.top >= kOverflowTop && lower.top <= upper.top - 2) {
      sign = upper.sign;
      value = sign * std::numeric_limits<double>::infinity();
      return;
    }
    // upper is a multiple of 10^floor, and so is every double, every midpoint
    // between two and the overflow bound; for 0 < |lower| < 10^floor the sum
    // lies strictly between two neighbouring multiples, and so rounds as
    // upper ± 10^(floor − 1) does, whatever lower is.
    const long floor = std::min(upper.exponent, kFinestPosition);
    if (lower.top <= floor) lower = Decimal{lower.sign, "1", floor - 1, floor};
  }

  // Align both on the smaller exponent and to one length.
  const long exponent = lower.digits.empty() ? upper.exponent : std::min(upper.exponent, lower.exponent);
  auto aligned = [exponent](const Decimal& d) {
    return d.digits.empty() ? std::string() : d.digits + std::string(d.exponent - exponent, '0');
  };
  std::string x = aligned(upper), y = aligned(lower);
  const std::size_t width = std::max(x.size(), y.size());
  x.insert(0, width - x.size(), '0');
  y.insert(0, width - y.size(), '0');

  std::string magnitude;
  if (upper.sign == lower.sign) {
    sign = upper.sign;
    magnitude = AddDigits(x, y);
  } else {
    const int order = CompareDigits(x, y);
    if (order == 0) return;
    sign = order > 0 ? upper.sign : lower.sign;
    magnitude = order > 0 ? SubtractDigits(x, y) : SubtractDigits(y, x);
  }
  // Beyond the double range: an infinite value or zero, as a rounding gives.
  const long significant = static_cast<long>(magnitude.size() - magnitude.find_first_not_of('0'));
  const long top = exponent > LONG_MAX - significant ? LONG_MAX : exponent + significant;
  if (top >= kOverflowTop) {
    value = sign * std::numeric_limits<double>::infinity();
    return;
  }
  if (top < kUnderflowTop) {
    value = 0.0 * sign;
    return;
  }
  const std::string text = (sign < 0 ? "-" : "") + magnitude + "e" + std::to_string(exponent);
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range)
    value = top > 0 ? sign * std::numeric_limits<double>::infinity() : 0.0 * sign;
}
