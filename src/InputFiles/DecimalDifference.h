#ifndef FNV_DECIMALDIFFERENCE_H
#define FNV_DECIMALDIFFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The difference of two decimal numbers as written (later − earlier), formed
// exactly on their digits and then rounded once to the nearest double. So the
// texts "0.3" and "0.2" give exactly the double nearest to 0.1, which the
// double subtraction 0.3 − 0.2 does not. Exact for any exponents: the work
// grows with the digits written, not with the distance between exponents.
class DecimalDifference {
public:
  // Both texts must be decimal numbers as NumericTable::ParseNumber accepts
  // them (sign, digits, point, exponent); throws std::invalid_argument
  // otherwise, and std::out_of_range for an exponent (or the position of a
  // digit) beyond the range of a long.
  DecimalDifference() = default;  // of equal numbers: sign and value 0
  DecimalDifference(const std::string& later, const std::string& earlier);
  // The same on texts already checked as numbers (NumericTable::ParseNumber),
  // without allocation for the times histories write (up to 18 digits,
  // exponents close together); the general form for the rest, with its
  // exceptions.
  static DecimalDifference OfTexts(std::string_view later, std::string_view earlier);
  // The digits of a text for OfTexts, found once per text (a history's time
  // is the later of one step and the earlier of the next).
  struct Digits {
    std::int64_t digits = 0;
    int exponent = 0;
    bool small = false;  // up to 18 digits and an exponent of up to four
  };
  static Digits DigitsOf(std::string_view text);
  static DecimalDifference OfTexts(std::string_view later, const Digits& laterDigits, std::string_view earlier,
                                   const Digits& earlierDigits);
  // The difference later − earlier into value when it is positive and
  // OfTexts would form it on digits of one exponent alone (the texts of most
  // histories' times): the same value. False for every other pair, which
  // OfTexts takes.
  static bool PositiveOfDigits(const Digits& later, const Digits& earlier, double& value);
  // The differences of the shortest texts (std::to_chars) of consecutive
  // finite doubles: element r - 1 is that of values[r] and values[r - 1], found
  // on each double's digits once, and without forming the texts where the
  // digits allow.
  static std::vector<DecimalDifference> Consecutive(const double* values, std::size_t count);

  int Sign() const { return sign; }       // -1, 0 or +1: the sign of the exact difference
  double Value() const { return value; }  // the exact difference rounded to double

private:
  // From the shortest digits of both (digits · 10^exponent).
  void FromDigits(double later, std::int64_t a, int ea, double earlier, std::int64_t b, int eb);
  // From a · 10^ea − b · 10^eb in integers, when they are exact there and
  // their difference is rounded once; false (nothing set) otherwise.
  bool FromExactDigits(std::int64_t a, int ea, std::int64_t b, int eb);

  int sign = 0;
  double value = 0.0;
};

#endif
