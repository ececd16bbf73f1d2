#ifndef FNV_TEXTFILE_H
#define FNV_TEXTFILE_H

#include <string>

// The whole content of a user's input file.
class TextFile {
public:
  // Throws InputError "PATH: cannot open: reason" or "PATH: cannot read: reason".
  static std::string Read(const std::string& path);
};

#endif
