#ifndef FNV_QUANTITYUNITS_H
#define FNV_QUANTITYUNITS_H

#include <string>

// The units that a fit file or a material file names for stress, time and
// length: shown beside every value, never converted; empty where not named.
struct QuantityUnits {
  std::string stress, time, length;
  bool Empty() const { return stress.empty() && time.empty() && length.empty(); }
  // A unit's name fit for a header line: no control character (C0, DEL),
  // which would break a '#' line or act on a terminal.
  static bool Plain(const std::string& unit) {
    for (char c : unit)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
  }
  // "[kPa]", or the placeholder of an unnamed unit: "[stress]", "[s]", "[length]".
  std::string Stress() const { return "[" + (stress.empty() ? std::string("stress") : stress) + "]"; }
  std::string Time() const { return "[" + (time.empty() ? std::string("s") : time) + "]"; }
  std::string Length() const { return "[" + (length.empty() ? std::string("length") : length) + "]"; }
};

#endif
