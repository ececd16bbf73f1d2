#ifndef FNV_NUMBERFORMAT_H
#define FNV_NUMBERFORMAT_H

#include <cmath>
#include <string>

// Text of the numbers in result files. Precision 0: the shortest text that
// reads back to the same double (std::to_chars). Precision N: N significant
// digits in the general notation of an output stream's default format, so
// that 6 writes as the case runner's files do (0.1, 1e-05, 12).
class NumberFormat {
public:
  explicit NumberFormat(int precision = 0);
  // The longest text Write gives, in bytes.
  static constexpr int kLongest = 32;
  // Writes the text of value at out, which has room for kLongest bytes, and
  // returns its end: the text of a whole row is formed in one buffer. Zeros
  // (the components a mode leaves unloaded) in place.
  char* Write(double value, char* out) const {
    if (value != 0.0 || precision > 0) return WriteNonzero(value, out);
    if (std::signbit(value)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  // The same for a computed value (a stress), whose digits seldom end
  // within a few decimals: the same text, without first trying the short
  // decimal that such values miss.
  char* WriteComputed(double value, char* out) const {
    if (value != 0.0 || precision > 0) return WriteDigits(value, out);
    return Write(value, out);
  }
  // Appends the text of value to out.
  void Append(std::string& out, double value) const;
  int Precision() const { return precision; }

private:
  char* WriteNonzero(double value, char* out) const;
  char* WriteDigits(double value, char* out) const;
  int precision;
};

#endif
