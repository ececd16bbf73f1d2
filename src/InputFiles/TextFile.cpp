#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InputError.h"

namespace {

InputError Directory(const std::string& path) { return InputError::InFile(path, "is a directory"); }

// A name with a NUL (a TOML string may hold one) would open the file named by
// its first part.
void CheckNul(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw InputError::InFile(path, "cannot open: a file name cannot hold a NUL byte");
}

}  // namespace

TextFile::Blocks::Blocks(const std::string& path) : path(path) {
  CheckNul(path);
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError::InFile(path, std::string("cannot open: ") + std::strerror(errno));
  // A folder opens for reading but reads as an error (or as nothing).
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw Directory(path);
  }
}

TextFile::Blocks::~Blocks() { ::close(fd); }

std::size_t TextFile::Blocks::ReadInto(std::string& text, std::size_t size) {
  const std::size_t before = text.size();
  text.resize(before + size);
  for (;;) {
    const ssize_t n = ::read(fd, &text[before], size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.resize(before);
      throw InputError::InFile(path, std::string("cannot read: ") + std::strerror(errno));
    }
    text.resize(before + static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

std::string TextFile::Read(const std::string& path) {
  Blocks file(path);
  std::string text;
  while (file.ReadInto(text, 1 << 16) > 0) {
  }
  return text;
}

void TextFile::CheckName(const std::string& path) {
  CheckNul(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw Directory(path);
}
