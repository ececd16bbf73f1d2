#ifndef CASEOUTPUT_H
#define CASEOUTPUT_H

#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace UnitTest {
class TestDetails;
}

// Folder and files of one case under ./output/<case name>/.
//
// Creates ./output and the case folder (mode 0700, an existing folder is
// reused) and opens the case's files with truncation. Every problem (a folder
// that cannot be made, a path that is not a folder, a file that cannot be
// opened, a write that fails) is collected and, when the files are closed,
// reported through the runner as one failure of the case, naming the path
// and the system's reason. A case thus never passes with lost results.
class CaseOutput {
public:
  explicit CaseOutput(const UnitTest::TestDetails& caseDetails);
  ~CaseOutput();

  CaseOutput(const CaseOutput&) = delete;
  CaseOutput& operator=(const CaseOutput&) = delete;

  // Opens <folder>/<fileName> for writing; the stream stays valid until
  // Close(). If the folder or the file could not be made, the stream is in
  // the failed state and the problem is reported at Close().
  std::ostream& Open(const std::string& fileName);

  // Closes the files in the order they were opened, checks every write and
  // reports the problems met. Called by the destructor if not called before.
  void Close();

  const std::string& Folder() const { return folder; }

private:
  // A file buffer that remembers the system's reason for its first failed
  // write, since a stream only keeps a failure bit.
  class CheckedFileBuf : public std::filebuf {
  public:
    int firstError = 0;

  protected:
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;

  private:
    void Remember();
  };

  struct File {
    std::string path;
    CheckedFileBuf buffer;
    std::ostream stream{&buffer};
  };

  const UnitTest::TestDetails& details;
  std::string folder;
  bool folderReady;
  bool closed;
  std::list<File> files;  // std::list: the returned streams must not move
  std::vector<std::string> problems;

  bool MakeFolder(const std::string& path);
};

#endif
