#ifndef FNV_DECIMALTEXT_H
#define FNV_DECIMALTEXT_H

#include <cstdint>
#include <string_view>

// A plain decimal of up to 19 significant digits read to the double that
// std::from_chars gives (correctly rounded, ties to even), at a fraction of
// its cost: an optional sign ('-' or '+'), at least one digit, optionally a
// point followed by at least one digit, optionally an exponent (e or E, an
// optional sign, one to four digits). The power of ten that the point and
// the exponent apply to the digits as an integer is 10^-24 .. 10^27 (zero is
// read with any); many digits times 10^21 or more (beyond about 10^39) are
// left to from_chars. No heap, no state.
class DecimalText {
public:
  // True with the value for such a text; false for any other text (which
  // the caller reads with std::from_chars), value then unchanged.
  static bool Read(std::string_view text, double& value);
  // The same for a text's digits already read: digits · 10^power (digits
  // below 10^19), as Read gives it for the text they came from; false,
  // value unchanged, where Read would be false too (a power beyond its
  // range, a product it leaves to from_chars).
  static bool OfDigits(std::uint64_t digits, int power, double& value);
};

#endif
