#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "InputError.h"

std::string TextFile::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError::InFile(path, std::string("cannot open: ") + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw InputError::InFile(path, std::string("cannot read: ") + std::strerror(errno));
  return text.str();
}
