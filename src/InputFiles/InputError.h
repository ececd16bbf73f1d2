#ifndef FNV_INPUTERROR_H
#define FNV_INPUTERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>

// A defect of a user's input file. The message is complete and printed as it
// is: "FILE:LINE:COLUMN: what" for a place in a text file, "FILE:LINE:COLUMN:
// key 'a.b': what" or "FILE: key 'a.b': what" for a TOML key, "FILE: what" for
// the file as a whole. Lines and columns count from 1; columns count bytes.
// File names and keys are shown as VisibleText::Path and ::Quoted show them;
// parts of `what` taken from the input are the caller's to escape (fields and
// strings with VisibleText::Quoted), and every control character left in a
// message is escaped here.
class InputError : public std::runtime_error {
public:
  explicit InputError(const std::string& message);

  static InputError InFile(const std::string& file, const std::string& what);
  static InputError AtPlace(const std::string& file, std::size_t line, std::size_t column,
                            const std::string& what);
  // line 0: the key has no place in the file (a missing key).
  static InputError AtKey(const std::string& file, const std::string& key, std::size_t line,
                          std::size_t column, const std::string& what);
};

#endif
