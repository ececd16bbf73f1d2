#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason() { return std::strerror(errno); }

// The temporary files of the process, for the signal handler: a fixed table
// of copies, so that the handler reads only plain memory.
constexpr int kSlots = 64;
char* volatile temporaries[kSlots];

extern "C" void RemoveTemporariesAndDie(int signal) {
  for (int k = 0; k < kSlots; ++k) {
    if (temporaries[k] != nullptr) ::unlink(temporaries[k]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// An interrupted run (Ctrl-C, kill, or the model's own assertion abort)
// removes its temporary files on the way out.
void Track(const std::string& path) {
  static bool installed = false;
  if (!installed) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) std::signal(signal, RemoveTemporariesAndDie);
    installed = true;
  }
  for (int k = 0; k < kSlots; ++k) {
    if (temporaries[k] == nullptr) {
      temporaries[k] = ::strdup(path.c_str());
      return;
    }
  }
}

void Untrack(const std::string& path) {
  for (int k = 0; k < kSlots; ++k) {
    char* entry = temporaries[k];
    if (entry != nullptr && path == entry) {
      temporaries[k] = nullptr;
      std::free(entry);
      return;
    }
  }
}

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
    done += static_cast<std::size_t>(n);
  }
}

OutputFile::OutputFile(const std::string& path) : path(path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  temporary = folder + "." + name + ".XXXXXX";
  fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    temporary.clear();
    throw OutputError(path + ": " + Reason());
  }
  Track(temporary);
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
  if (!temporary.empty()) {
    ::unlink(temporary.c_str());
    Untrack(temporary);
  }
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
  fd = -1;
  if (closed != 0) Fail(Reason());
  if (::rename(temporary.c_str(), path.c_str()) != 0) Fail(Reason());
  Untrack(temporary);
  temporary.clear();
}
