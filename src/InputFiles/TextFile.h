#ifndef FNV_TEXTFILE_H
#define FNV_TEXTFILE_H

#include <string>

// The whole content of a user's input file.
class TextFile {
public:
  // Throws InputError "PATH: cannot open: reason" (also for a name holding a
  // NUL byte), "PATH: is a directory" or "PATH: cannot read: reason".
  static std::string Read(const std::string& path);
  // Throws the InputError of Read for a name that holds a NUL byte or names
  // a folder, for a caller that takes more from the name before reading; a
  // file that cannot be opened is left to Read.
  static void CheckName(const std::string& path);
};

#endif
