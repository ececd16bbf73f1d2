#ifndef FNV_DECIMALDIFFERENCE_H
#define FNV_DECIMALDIFFERENCE_H

#include <string>

// The difference of two decimal numbers as written (later − earlier), formed
// exactly on their digits and then rounded once to the nearest double. So the
// texts "0.3" and "0.2" give exactly the double nearest to 0.1, which the
// double subtraction 0.3 − 0.2 does not.
class DecimalDifference {
public:
  // Both texts must be decimal numbers as NumericTable::ParseNumber accepts
  // them (sign, digits, point, exponent); throws std::invalid_argument
  // otherwise.
  DecimalDifference(const std::string& later, const std::string& earlier);
  // The same on the shortest texts of two finite doubles (std::to_chars),
  // without forming them where the digits allow.
  DecimalDifference(double later, double earlier);

  int Sign() const { return sign; }       // -1, 0 or +1: the sign of the exact difference
  double Value() const { return value; }  // the exact difference rounded to double

private:
  int sign = 0;
  double value = 0.0;
};

#endif
