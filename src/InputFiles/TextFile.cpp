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

namespace {

// Up to size bytes of fd into into; 0 at the end of the file.
std::size_t ReadSome(int fd, char* into, std::size_t size, const std::string& path) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError::InFile(path, std::string("cannot read: ") + std::strerror(errno));
    return static_cast<std::size_t>(n);
  }
}

}  // namespace

std::size_t TextFile::Blocks::ReadInto(std::string& text, std::size_t size) {
  const std::size_t before = text.size();
  text.resize(before + size);
  try {
    text.resize(before + ReadSome(fd, &text[before], size, path));
  } catch (...) {
    text.resize(before);
    throw;
  }
  return text.size() - before;
}

std::string_view TextFile::Blocks::Refill(std::string& buffer, std::string_view unread, std::size_t size,
                                          std::size_t& read) {
  const std::size_t keep = unread.size();
  if (buffer.size() < keep + size) {
    std::string larger(keep + size, '\0');
    if (keep != 0) std::memcpy(&larger[0], unread.data(), keep);
    buffer.swap(larger);
  } else if (keep != 0) {
    std::memmove(&buffer[0], unread.data(), keep);
  }
  read = ReadSome(fd, &buffer[keep], size, path);
  return std::string_view(buffer.data(), keep + read);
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
