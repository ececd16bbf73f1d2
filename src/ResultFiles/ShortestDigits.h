#ifndef FNV_SHORTESTDIGITS_H
#define FNV_SHORTESTDIGITS_H

// The shortest text of a double that reads back as the same double, byte for
// byte as std::to_chars(out, out + 32, value) writes it: the fewest significant
// digits, of those the decimal nearest the value (ties to an even last digit),
// in fixed or scientific notation whichever is shorter (fixed on a tie).
// Normal doubles of magnitude 2^-63 to 2^62 (about 1e-19 to 4.6e18) and zero
// take an exact integer path; the rest is left to std::to_chars. No heap, no
// locale, no mutable state: safe from any thread.
class ShortestDigits {
public:
  // Writes the text at out (at most 24 characters) and returns its end. Like
  // to_chars given out + 32, it may use all 32 bytes at out as scratch.
  static char* Write(double value, char* out);
};

#endif
