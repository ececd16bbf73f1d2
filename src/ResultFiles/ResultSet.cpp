#include "ResultSet.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TemporaryFiles.h"

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

ResultSet::ResultSet(const std::string& folder) : folder(folder) {
  created = MakeFolder(folder);
  folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) throw OutputError(folder + ": " + Reason());
  try {
    CheckWritable(folder);
  } catch (const OutputError&) {
    ::close(folderFd);
    if (created) ::rmdir(folder.c_str());
    throw;
  }
}

ResultSet::~ResultSet() {
  files.clear();  // removes what is not committed
  ::close(folderFd);
  // A run that made its folder and commits nothing (a row the model cannot
  // compute, a failed write) leaves no empty folder behind; rmdir keeps a
  // folder that another run has put files in meanwhile.
  if (created && !committed) ::rmdir(folder.c_str());
}

std::string ResultSet::PathOf(const std::string& name) const {
  return (std::filesystem::path(folder) / name).string();
}

void ResultSet::CheckTargets(const std::vector<std::string>& targets) const {
  for (const std::string& name : targets) {
    struct stat info {};
    if (::lstat(PathOf(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      throw OutputError(PathOf(name) + ": " + std::strerror(EISDIR));
  }
}

void ResultSet::Open(const std::string& name) {
  if (!files.empty()) files.back().Finish();
  files.emplace_back(PathOf(name));
  names.push_back(name);
}

void ResultSet::Write(std::string_view text) { files.back().Write(text); }

void ResultSet::Finish() { files.back().Finish(); }

void ResultSet::Add(const std::string& name, const std::string& text) {
  Open(name);
  Write(text);
  Finish();
}

void ResultSet::CommitAll() {
  if (!files.empty()) files.back().Finish();
  if (::flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) throw OutputError(folder + ": cannot lock the folder: " + Reason());
    // A note only: a standard error that cannot take it does not stop the run.
    const std::string note = "fnv: another run is writing its results into " + folder + "; waiting for it\n";
    if (::write(STDERR_FILENO, note.data(), note.size()) < 0) {
    }
    int locked = 0;
    while ((locked = ::flock(folderFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) throw OutputError(folder + ": cannot lock the folder: " + Reason());
  }
  try {
    // Renames within one folder do not fail once no target is a folder.
    CheckTargets(names);
    const TemporaryFiles::HeldSignals held;
    for (OutputFile& file : files) file.Rename();
  } catch (const OutputError&) {
    ::flock(folderFd, LOCK_UN);
    throw;
  }
  // The renames are done; a sync of the folder that fails leaves them so.
  ::fsync(folderFd);
  ::flock(folderFd, LOCK_UN);
  files.clear();
  committed = true;
}
