/*
 * Writes a result file so that its path changes only once the whole content is written. The
 * constructor opens a temporary file, Write collects text in a buffer, and Commit flushes, syncs,
 * closes and renames. A file destroyed before Commit, or whose flush or commit fails, is removed
 * by Discard.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

void MakeFolder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw OutputError(folder + ": " + std::strerror(ENOTDIR));
    return;
  }
  if (::mkdir(folder.c_str(), 0777) != 0) throw OutputError(folder + ": cannot create folder: " + Reason());
}

void WriteAll(int fd, const std::string& text, const std::string& name) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputError(name + ": " + Reason());
    // A write may take only part of the text: 10 of 25 bytes leave 15 for the next pass.
    done += static_cast<std::size_t>(n);
  }
}

OutputFile::OutputFile(const std::string& path) : path(path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // In the target's own folder, so the rename stays within one file system: out/a.tsv starts as
  // out/.a.tsv.XXXXXX.
  temporary = folder + "." + name + ".XXXXXX";
  fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    temporary.clear();
    throw OutputError(path + ": " + Reason());
  }
  // mkstemp makes the file private; a result gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 gives 0644. No destructor runs when a constructor throws, so Fail does the
  // cleanup.
  if (::fchmod(fd, 0666 & ~mask) != 0) Fail(Reason());
  buffer.reserve(1 << 16);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::move(other.path)), temporary(std::move(other.temporary)),
      buffer(std::move(other.buffer)), fd(other.fd) {
  // The moved-from object must neither close the descriptor nor delete the file.
  other.fd = -1;
  other.temporary.clear();
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!temporary.empty()) ::unlink(temporary.c_str());
  temporary.clear();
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

void OutputFile::Write(const std::string& text) {
  if (fd < 0) throw OutputError(path + ": written after it was closed");
  buffer += text;
  if (buffer.size() >= (1 << 16)) Flush();
}

void OutputFile::Commit() {
  Flush();
  if (::fsync(fd) != 0) Fail(Reason());
  const int closed = ::close(fd);
  // Reset before the check, so that Fail does not close the descriptor twice.
  fd = -1;
  if (closed != 0) Fail(Reason());
  if (::rename(temporary.c_str(), path.c_str()) != 0) Fail(Reason());
  temporary.clear();
}
