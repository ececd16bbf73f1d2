#include "DecimalDifference.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

// sign · digits · 10^exponent, digits without leading or trailing zeros
// (empty for zero).
struct Decimal {
  int sign = 1;
  std::string digits;
  long exponent = 0;
};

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
      // Saturated: a finite double needs no exponent near this bound.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    exponent *= exponentSign;
  }
  if (i != text.size()) throw std::invalid_argument("not a decimal number: " + text);

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{1, "", 0};
  digits.erase(0, first);
  d.exponent = exponent - fraction;
  const std::size_t last = digits.find_last_not_of('0');
  d.exponent += static_cast<long>(digits.size() - 1 - last);
  digits.erase(last + 1);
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

// Shortest text of a double, for the general path.
std::string Shortest(double value) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A finite double's shortest decimal as digits · 10^exponent (digits < 10^17).
bool ShortestDigits(double value, std::int64_t& digits, int& exponent) {
  if (!std::isfinite(value)) return false;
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
  // Exact in 128-bit integers when the exponents lie close, and rounded by
  // one exact division or product where both operands are exact doubles (a
  // correctly rounded result, as from_chars gives); else on the texts.
  if (std::abs(ea - eb) <= 20) {
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int exponent = std::min(ea, eb);
    __int128 x = a, y = b;
    for (int k = exponent; k < ea; ++k) x *= 10;
    for (int k = exponent; k < eb; ++k) y *= 10;
    const __int128 d = x - y;
    sign = d > 0 ? 1 : (d < 0 ? -1 : 0);
    const __int128 magnitude = d < 0 ? -d : d;
    if (magnitude < (static_cast<__int128>(1) << 53) && exponent >= -22 && exponent <= 22) {
      const double m = static_cast<double>(magnitude);
      value = sign * (exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent]);
      return;
    }
  }
  *this = DecimalDifference(Shortest(later), Shortest(earlier));
}

DecimalDifference::DecimalDifference(const std::string& later, const std::string& earlier) {
  Decimal a = ParseDecimal(later);
  Decimal b = ParseDecimal(earlier);
  b.sign = -b.sign;
  if (a.digits.empty() && b.digits.empty()) return;

  // Align both on the smaller exponent and to one length.
  long exponent = std::min(a.digits.empty() ? b.exponent : a.exponent,
                           b.digits.empty() ? a.exponent : b.exponent);
  auto aligned = [exponent](const Decimal& d) {
    return d.digits.empty() ? std::string() : d.digits + std::string(d.exponent - exponent, '0');
  };
  std::string x = aligned(a), y = aligned(b);
  const std::size_t width = std::max(x.size(), y.size());
  x.insert(0, width - x.size(), '0');
  y.insert(0, width - y.size(), '0');

  std::string magnitude;
  if (a.sign == b.sign) {
    sign = a.sign;
    magnitude = AddDigits(x, y);
  } else {
    const int order = CompareDigits(x, y);
    if (order == 0) return;
    sign = order > 0 ? a.sign : b.sign;
    magnitude = order > 0 ? SubtractDigits(x, y) : SubtractDigits(y, x);
  }
  const std::string text = (sign < 0 ? "-" : "") + magnitude + "e" + std::to_string(exponent);
  // A result beyond the double range gives an infinite value, one below it
  // zero, as a rounding would.
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const long significant =
        static_cast<long>(magnitude.size() - magnitude.find_first_not_of('0'));
    const bool tiny = significant + exponent < 0;
    value = tiny ? 0.0 * sign : sign * std::numeric_limits<double>::infinity();
  }
}
