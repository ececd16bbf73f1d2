#ifndef FNV_RESULTSET_H
#define FNV_RESULTSET_H

#include <string>
#include <string_view>
#include <vector>

#include "OutputFile.h"

// The result files of one run in one folder, committed together: whole or
// not at all. Each file is written under a temporary name in the folder and
// flushed, synced and closed before the next is opened, so that one
// descriptor is open however many results there are. CommitAll() renames
// them in the order they were added, under an exclusive lock on the folder
// (flock on the folder itself), so that two runs into one folder leave the
// set of the one that committed last; a run that finds the folder locked
// says so on standard error and waits. Until then nothing under a result's
// name changes: on a failure, on an interruption, and when the set goes
// uncommitted, every temporary file is removed, and the folder too when the
// set made it. Failures throw OutputError "PATH: reason".
class ResultSet {
public:
  // Creates the folder when missing (one level) and checks that files can
  // be made in it, before anything is computed.
  explicit ResultSet(const std::string& folder);
  ~ResultSet();
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  // Throws when a folder stands at the path of one of the names.
  void CheckTargets(const std::vector<std::string>& names) const;
  // Starts the file NAME in the folder, finishing the one before.
  void Open(const std::string& name);
  // To the file last opened.
  void Write(std::string_view text);
  // Flushes, syncs and closes the file last opened.
  void Finish();
  // Open, Write and Finish.
  void Add(const std::string& name, const std::string& text);
  // Checks that no result's path is a folder, then renames every file.
  void CommitAll();

  std::string PathOf(const std::string& name) const;
  // The names added, in order.
  const std::vector<std::string>& Names() const { return names; }

private:
  std::string folder;
  int folderFd = -1;
  bool created = false;    // the folder was made by this set
  bool committed = false;
  std::vector<std::string> names;
  std::vector<OutputFile> files;
};

#endif
