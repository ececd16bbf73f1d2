#include "NumberFormat.h"

#include "ShortestDigits.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The shortest text of a value with at most six decimals, as std::to_chars
// writes it, without its general algorithm: the fewest k <= 6 for which the
// integer n nearest value · 10^k gives back value as n / 10^k (one correctly
// rounded division: the double that the decimal n · 10^-k reads as) are the
// shortest digits. Below 2^50 the scaled value is off an integer by far less
// than a half and its rounding interval holds one integer at most, so no
// shorter decimal was missed. Of the fixed and the scientific notation the
// shorter is written, the fixed one on a tie, as to_chars does. Returns the
// end of the text, or nullptr when the value has more decimals.
char* ShortDecimal(double value, char* out) {
  static const double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  // Whether value is n / 10^k with n the integer nearest value · 10^k.
  // Rounded to the nearest integer, ties to even, as nearbyint rounds in the
  // default rounding mode: below 2^52 adding and taking away 2^52 does.
  double n = 0.0;
  auto decimals = [value, &n](int k) {
    const double scaled = value * kScale[k];
    if (!(std::fabs(scaled) < 0x1p50)) return false;
    const double shift = std::signbit(scaled) ? -0x1p52 : 0x1p52;
    n = (scaled + shift) - shift;
    return n / kScale[k] == value;
  };
  // A value of k < 6 decimals has six as well (the same decimal): a value
  // without six (a computed stress) is left at once.
  if (!decimals(6)) return nullptr;
  int k = 0;
  while (!decimals(k)) ++k;
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  std::uint64_t digits = static_cast<std::uint64_t>(std::fabs(n));
  if (digits == 0) {
    *p++ = '0';
    return p;
  }
  char d[20];
  int count = 0;
  for (std::uint64_t x = digits; x > 0; x /= 10) d[19 - count++] = static_cast<char>('0' + x % 10);
  const char* first = d + 20 - count;
  int significant = count;
  while (first[significant - 1] == '0') --significant;  // trailing zeros of an integer
  const int exponent = count - 1 - k;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int fixedLength = k == 0 ? count : (count > k ? count + 1 : k + 2);
  const int scientificLength = significant + (significant > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  if (fixedLength <= scientificLength) {
    if (k == 0) {
      for (int i = 0; i < count; ++i) *p++ = first[i];
    } else if (count > k) {
      for (int i = 0; i < count - k; ++i) *p++ = first[i];
      *p++ = '.';
      for (int i = count - k; i < count; ++i) *p++ = first[i];
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = count; i < k; ++i) *p++ = '0';
      for (int i = 0; i < count; ++i) *p++ = first[i];
    }
    return p;
  }
  *p++ = first[0];
  if (significant > 1) {
    *p++ = '.';
    for (int i = 1; i < significant; ++i) *p++ = first[i];
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return p;
}

}  // namespace

NumberFormat::NumberFormat(int precision) : precision(precision) {}

void NumberFormat::Append(std::string& out, double value) const {
  char buffer[64];
  if (precision <= 0) {
    // Times and controls as histories write them take the short way.
    if (char* end = ShortDecimal(value, buffer)) {
      out.append(buffer, static_cast<std::size_t>(end - buffer));
      return;
    }
    out.append(buffer, static_cast<std::size_t>(ShortestDigits::Write(value, buffer) - buffer));
    return;
  }
  // %g is the conversion behind a stream's default floating-point format.
  const int length = std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  out.append(buffer, static_cast<std::size_t>(length));
}
