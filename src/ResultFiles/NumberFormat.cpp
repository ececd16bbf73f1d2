#include "NumberFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "DecimalPowers.h"
#include "ShortestDigits.h"

namespace {

constexpr const std::uint64_t* kPowersOfTen = DecimalPowers::kTen;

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
  // The integer n nearest value · 10^6, rounded to the nearest, ties to even,
  // as nearbyint rounds in the default rounding mode: below 2^52 adding and
  // taking away 2^52 does. A value of k < 6 decimals n_k · 10^-k is also
  // n_k · 10^(6-k) · 10^-6, the same decimal: so its n is n_k followed by
  // 6 - k zeros, and the fewest decimals are 6 less the trailing zeros of n
  // (at most six of them are decimals). A value without six (a computed
  // stress) is left at once.
  const double scaled = value * 1e6;
  if (!(std::fabs(scaled) < 0x1p50)) return nullptr;
  const double shift = std::signbit(scaled) ? -0x1p52 : 0x1p52;
  const double n = (scaled + shift) - shift;
  if (n / 1e6 != value) return nullptr;
  std::uint64_t digits = static_cast<std::uint64_t>(std::fabs(n));
  int k = 6;
  while (k > 0 && digits != 0 && digits % 10 == 0) {
    digits /= 10;
    --k;
  }
  char* p = out;
  if (std::signbit(value)) *p++ = '-';
  if (digits == 0) {
    *p++ = '0';
    return p;
  }
  // count digits, the last of them nonzero when k > 0; an integer's
  // trailing zeros are not significant.
  int count = 1;
  for (std::uint64_t power = 10; count < 16 && digits >= power; power *= 10) ++count;
  int significant = count;
  std::uint64_t kept = digits;
  if (k == 0)
    for (; kept % 10 == 0; kept /= 10) --significant;
  const int exponent = count - 1 - k;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int fixedLength = k == 0 ? count : (count > k ? count + 1 : k + 2);
  const int scientificLength = significant + (significant > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  // Digits are written from the last one back.
  auto backwards = [](char* last, std::uint64_t x, int n) {
    for (int i = 0; i < n; ++i, x /= 10) *last-- = static_cast<char>('0' + x % 10);
    return x;
  };
  if (fixedLength <= scientificLength) {
    char* const end = p + fixedLength;
    if (k == 0) {
      backwards(end - 1, digits, count);
    } else if (count > k) {
      const std::uint64_t whole = backwards(end - 1, digits, k);
      end[-k - 1] = '.';
      backwards(end - k - 2, whole, count - k);
    } else {
      p[0] = '0';
      p[1] = '.';
      for (int i = 2; i < 2 + k - count; ++i) p[i] = '0';
      backwards(end - 1, digits, count);
    }
    return end;
  }
  *p = static_cast<char>('0' + kept / kPowersOfTen[significant - 1]);
  ++p;
  if (significant > 1) {
    *p = '.';
    backwards(p + significant - 1, kept, significant - 1);
    p += significant;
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

char* NumberFormat::WriteNonzero(double value, char* out) const {
  // Times and controls as histories write them take the short way.
  if (precision <= 0)
    if (char* end = ShortDecimal(value, out)) return end;
  return WriteDigits(value, out);
}

char* NumberFormat::WriteDigits(double value, char* out) const {
  if (precision <= 0) return ShortestDigits::Write(value, out);
  // %g is the conversion behind a stream's default floating-point format
  // (at most 17 digits: "-1.2345678901234567e-308" is the longest).
  const int length = std::snprintf(out, kLongest, "%.*g", precision, value);
  return out + length;
}

void NumberFormat::Append(std::string& out, double value) const {
  char buffer[kLongest];
  out.append(buffer, static_cast<std::size_t>(Write(value, buffer) - buffer));
}
