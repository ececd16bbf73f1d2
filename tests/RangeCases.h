#ifndef QUORVEL_RANGECASES_H
#define QUORVEL_RANGECASES_H

#include <cstddef>
#include <string>
#include <vector>

// Materials and loading histories on which the model, unchecked, stops the
// process at one of its own checks or yields diverging or non-finite
// stresses: each with the row (the file line, the header being line 1) and
// the reason that fnv gives instead. Shared by the tests of fnv drive
// (the history) and fnv fit (its start, on the same rows with a stress column).
namespace rangecases {

struct RangeCase {
  const char* label;
  std::string material;           // a material file
  std::string header;             // the history's first line
  std::vector<std::string> rows;  // time and stretch (uniaxial) or time and F (multiaxial)
  std::size_t line;
  std::string reason;

  bool Uniaxial() const { return rows[0].find(' ') == std::string::npos; }
  std::string History() const;
};

std::vector<RangeCase> RangeCases();

}  // namespace rangecases

#endif
