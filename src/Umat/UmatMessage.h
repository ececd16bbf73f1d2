#ifndef FNV_UMATMESSAGE_H
#define FNV_UMATMESSAGE_H

#include <cstddef>

// The one line a refused call of the user material writes on standard error:
//
//   quorvel umat: element 12, integration point 3, material RUBBER: RULE; ROUTE
//
// The material name is the solver's CMNAME (blank-padded Fortran text of the
// given length): trailing blanks dropped, a byte that is not printable ASCII
// shown as \xNN, so a name cannot act on the terminal or break the line.
// Formatted into a buffer on the stack and written with one write(2), so that
// lines of threads refusing at once never interleave and nothing touches the
// heap or a lock.
class UmatMessage {
public:
  static constexpr std::size_t kLongest = 512;
  // The line, ending in '\n', into out (kLongest bytes, cut there); returns
  // its length.
  static std::size_t Format(char* out, int element, int point, const char* name, std::size_t nameLength,
                            const char* rule, const char* route);
  // Format and write to standard error.
  static void Write(int element, int point, const char* name, std::size_t nameLength, const char* rule,
                    const char* route);
};

#endif
