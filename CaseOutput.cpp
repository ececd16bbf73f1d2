#include "CaseOutput.h"

#include <UnitTest++/CurrentTest.h>
#include <UnitTest++/TestDetails.h>
#include <UnitTest++/TestResults.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char* const kOutputRoot = "./output";

std::string Reason(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("unknown reason");
}

// What a result path is when it is neither a regular file nor a character
// device (nor a folder, which open() itself names); nullptr when it is one
// of those.
const char* UnusableKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISCHR(mode) || S_ISDIR(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "a special file";
}

std::string NotARegularFile(const char* kind) { return std::string("is ") + kind + ", not a regular file"; }

}  // namespace

CaseOutput::CaseOutput(const UnitTest::TestDetails& caseDetails)
    : details(caseDetails),
      folder(std::string(kOutputRoot) + "/" + caseDetails.testName),
      folderReady(false),
      closed(false) {
  folderReady = MakeFolder(kOutputRoot) && MakeFolder(folder);
}

CaseOutput::~CaseOutput() { Close(); }

bool CaseOutput::MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  const int error = errno;
  if (error != EEXIST) {
    problems.push_back("cannot create folder " + path + ": " + Reason(error));
    return false;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    problems.push_back("cannot use folder " + path + ": " + Reason(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    problems.push_back("cannot create folder " + path + ": " + Reason(ENOTDIR));
    return false;
  }
  return true;
}

// Opens with O_NONBLOCK, so that a FIFO without a reader fails at once
// instead of waiting for one, then judges the kind of what was opened (on
// the descriptor, so nothing can be swapped in between) and only then makes
// the descriptor blocking again for the writes. Returns the descriptor, or
// -1 with the problem recorded.
int CaseOutput::OpenForWriting(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    // A FIFO without a reader or a socket refuses the open (ENXIO): name
    // what the path is rather than that reason.
    struct stat info;
    const char* kind = stat(path.c_str(), &info) == 0 ? UnusableKind(info.st_mode) : nullptr;
    problems.push_back("cannot open " + path + ": " + (kind != nullptr ? NotARegularFile(kind) : Reason(error)));
    return -1;
  }
  struct stat info;
  std::string problem;
  if (fstat(fd, &info) != 0) {
    problem = Reason(errno);
  } else if (const char* kind = UnusableKind(info.st_mode)) {
    problem = NotARegularFile(kind);
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) problem = Reason(errno);
  }
  if (problem.empty()) return fd;
  close(fd);
  problems.push_back("cannot open " + path + ": " + problem);
  return -1;
}

CaseOutput::FileBuffer::FileBuffer() { setp(storage, storage + sizeof storage); }

CaseOutput::FileBuffer::~FileBuffer() {
  if (fd >= 0) close(fd);
}

void CaseOutput::FileBuffer::Remember(int error) {
  if (firstError == 0) firstError = error != 0 ? error : EIO;
}

// Writes the buffered bytes, resuming after partial writes and signals.
// After a failure the rest is dropped: the stream is failed by then.
bool CaseOutput::FileBuffer::Drain() {
  const char* next = pbase();
  const char* const end = pptr();
  bool ok = fd >= 0;
  if (!ok) Remember(EBADF);
  while (ok && next < end) {
    const ssize_t written = write(fd, next, static_cast<std::size_t>(end - next));
    if (written > 0) {
      next += written;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      Remember(written < 0 ? errno : EIO);
      ok = false;
    }
  }
  setp(storage, storage + sizeof storage);
  return ok;
}

CaseOutput::FileBuffer::int_type CaseOutput::FileBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int CaseOutput::FileBuffer::sync() { return Drain() ? 0 : -1; }

bool CaseOutput::FileBuffer::Close() {
  bool ok = Drain();
  if (close(fd) != 0) {
    Remember(errno);
    ok = false;
  }
  fd = -1;
  return ok;
}

std::ostream& CaseOutput::Open(const std::string& fileName) {
  files.emplace_back();
  File& file = files.back();
  file.path = folder + "/" + fileName;
  if (!folderReady) {
    // Already reported with the folder; writes go to a failed stream.
    file.stream.setstate(std::ios::failbit);
    return file.stream;
  }
  const int fd = OpenForWriting(file.path);
  if (fd < 0)
    file.stream.setstate(std::ios::failbit);
  else
    file.buffer.Attach(fd);
  return file.stream;
}

void CaseOutput::Close() {
  if (closed) return;
  closed = true;
  for (File& file : files) {
    if (!file.buffer.IsOpen()) continue;  // open failure already recorded
    file.stream.flush();
    if (!file.buffer.Close()) file.stream.setstate(std::ios::failbit);
    if (file.stream.fail())
      problems.push_back("writing " + file.path + " failed: " + Reason(file.buffer.firstError));
  }
  if (problems.empty()) return;
  // One failure per case, so the exit status counts failed cases.
  std::string message = problems.front();
  for (std::size_t i = 1; i < problems.size(); ++i) message += "; " + problems[i];
  UnitTest::CurrentTest::Results()->OnTestFailure(details, message.c_str());
}
