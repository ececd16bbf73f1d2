/*
 * Collects output through one descriptor whose file has already lost its name, so closing that
 * descriptor is what releases the storage.
 */
#include "Spool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "OutputFile.h"

Spool::Spool() {
  const char* folder = std::getenv("TMPDIR");
  path = std::string(folder != nullptr && folder[0] == '/' ? folder : "/tmp") + "/.fnv-XXXXXX";
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throw OutputError(path + ": " + std::strerror(errno));
  ::unlink(path.c_str());
}

Spool::~Spool() { ::close(fd); }

void Spool::Write(std::string_view text) { WriteAll(fd, text, path); }

void Spool::CopyTo(int out, const std::string& name) {
  // Writing has left the offset at the end, so it must go back to 0 here; the read loop brings it
  // to the end again.
  if (::lseek(fd, 0, SEEK_SET) != 0) throw OutputError(path + ": " + std::strerror(errno));
  std::string block(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputError(path + ": " + std::strerror(errno));
    if (n == 0) return;
    WriteAll(out, std::string_view(block.data(), static_cast<std::size_t>(n)), name);
  }
}
