#include "OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TemporaryFiles.h"

namespace {

std::string Reason() { return std::strerror(errno); }

// folder: empty or ending in '/'. A tracked temporary file, its descriptor
// closed on exec (gnuplot inherits none); -1 and errno on failure. A signal
// between mkostemp and Track would leave the file behind untracked: held
// back until the handler knows it.
int MakeTemporary(const std::string& folder, std::string& temporary) {
  temporary = folder + ".fnv-XXXXXX";
  const TemporaryFiles::HeldSignals held;
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    temporary.clear();
    return -1;
  }
  TemporaryFiles::Track(temporary);
  return fd;
}

void RemoveTemporary(std::string& temporary) {
  if (temporary.empty()) return;
  ::unlink(temporary.c_str());
  TemporaryFiles::Untrack(temporary);
  temporary.clear();
}

}  // namespace

bool MakeFolder(const std::string& folder) {
  // mkdir first: another run may make the folder between a look and a mkdir.
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  const std::string reason = Reason();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) throw OutputError(folder + ": cannot create folder: " + reason);
  if (!S_ISDIR(info.st_mode)) throw OutputError(folder + ": " + std::strerror(ENOTDIR));
  return false;
}

void CheckWritable(const std::string& folder) {
  std::string temporary;
  const int fd = MakeTemporary(folder + "/", temporary);
  if (fd < 0) throw OutputError(folder + ": " + Reason());
  ::close(fd);
  RemoveTemporary(temporary);
}

void WriteAll(int fd, std::string_view text, const std::string& name) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputError(name + ": " + Reason());
    done += static_cast<std::size_t>(n);
  }
}

OutputFile::OutputFile(const std::string& path) : path(path) {
  const std::size_t slash = path.rfind('/');
  fd = MakeTemporary(slash == std::string::npos ? std::string() : path.substr(0, slash + 1), temporary);
  if (fd < 0) throw OutputError(path + ": " + Reason());
  // mkstemp makes the file private; a result gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) Fail(Reason());
  buffer.reserve(1 << 16);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::move(other.path)), temporary(std::move(other.temporary)),
      buffer(std::move(other.buffer)), fd(other.fd) {
  other.fd = -1;
  other.temporary.clear();
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  RemoveTemporary(temporary);
}

void OutputFile::Fail(const std::string& what) {
  Discard();
  throw OutputError(path + ": " + what);
}

void OutputFile::Flush() {
  try {
    WriteAll(fd, buffer, path);
  } catch (const OutputError&) {
    Discard();
    throw;
  }
  buffer.clear();
}

void OutputFile::Write(std::string_view text) {
  if (fd < 0) throw OutputError(path + ": written after it was closed");
  // A piece of a block or more, with nothing before it, goes out as it is.
  if (buffer.empty() && text.size() >= (1 << 16)) {
    try {
      WriteAll(fd, text, path);
    } catch (const OutputError&) {
      Discard();
      throw;
    }
    return;
  }
  buffer += text;
  if (buffer.size() >= (1 << 16)) Flush();
}

void OutputFile::Finish() {
  if (fd < 0) return;
  Flush();
  buffer.clear();
  buffer.shrink_to_fit();
  if (::fsync(fd) != 0) Fail(Reason());
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) Fail(Reason());
}

void OutputFile::Rename() {
  if (fd >= 0 || temporary.empty()) throw OutputError(path + ": renamed before it was complete");
  if (::rename(temporary.c_str(), path.c_str()) != 0) Fail(Reason());
  TemporaryFiles::Untrack(temporary);
  temporary.clear();
}

void OutputFile::Commit() {
  Finish();
  Rename();
}
