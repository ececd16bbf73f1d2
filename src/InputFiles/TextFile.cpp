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

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string TextFile::Read(const std::string& path) {
  CheckNul(path);
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw InputError::InFile(path, std::string("cannot open: ") + std::strerror(errno));
  // A folder opens for reading but reads as an error (or as nothing).
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode)) throw Directory(path);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError::InFile(path, std::string("cannot read: ") + std::strerror(errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void TextFile::CheckName(const std::string& path) {
  CheckNul(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw Directory(path);
}
