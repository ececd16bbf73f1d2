#include "CaseOutput.h"

#include <UnitTest++/CurrentTest.h>
#include <UnitTest++/TestDetails.h>
#include <UnitTest++/TestResults.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const char* const kOutputRoot = "./output";

std::string Reason(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("unknown reason");
}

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

void CaseOutput::CheckedFileBuf::Remember() {
  if (firstError == 0) firstError = errno != 0 ? errno : EIO;
}

int CaseOutput::CheckedFileBuf::sync() {
  errno = 0;
  const int result = std::filebuf::sync();
  if (result != 0) Remember();
  return result;
}

CaseOutput::CheckedFileBuf::int_type CaseOutput::CheckedFileBuf::overflow(int_type c) {
  errno = 0;
  const int_type result = std::filebuf::overflow(c);
  if (traits_type::eq_int_type(result, traits_type::eof())) Remember();
  return result;
}

std::streamsize CaseOutput::CheckedFileBuf::xsputn(const char_type* s, std::streamsize n) {
  errno = 0;
  const std::streamsize written = std::filebuf::xsputn(s, n);
  if (written != n) Remember();
  return written;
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
  errno = 0;
  if (file.buffer.open(file.path, std::ios::out | std::ios::trunc) == nullptr) {
    problems.push_back("cannot open " + file.path + ": " + Reason(errno));
    file.stream.setstate(std::ios::failbit);
  }
  return file.stream;
}

void CaseOutput::Close() {
  if (closed) return;
  closed = true;
  for (File& file : files) {
    if (!file.buffer.is_open()) continue;  // open failure already recorded
    errno = 0;
    file.stream.flush();
    if (file.buffer.close() == nullptr) file.stream.setstate(std::ios::failbit);
    if (file.stream.fail()) {
      const int error = file.buffer.firstError != 0 ? file.buffer.firstError : errno;
      problems.push_back("writing " + file.path + " failed: " + Reason(error));
    }
  }
  if (problems.empty()) return;
  // One failure per case, so the exit status counts failed cases.
  std::string message = problems.front();
  for (std::size_t i = 1; i < problems.size(); ++i) message += "; " + problems[i];
  UnitTest::CurrentTest::Results()->OnTestFailure(details, message.c_str());
}
