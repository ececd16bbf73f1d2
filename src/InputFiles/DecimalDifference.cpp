#include "DecimalDifference.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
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

}  // namespace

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
