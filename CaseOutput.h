#ifndef CASEOUTPUT_H
#define CASEOUTPUT_H

#include <list>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace UnitTest {
class TestDetails;
}

// Folder and files of one case under ./output/<case name>/.
//
// Creates ./output and the case folder (mode 0700, an existing folder is
// reused) and opens the case's files with truncation. A result path may be a
// regular file or a character device (so that links to /dev/null or /dev/full
// work); anything else there (a FIFO, a socket, a block device) is refused
// without blocking. Every problem (a folder that cannot be made, a path that
// is not a folder, a file that cannot be opened or is of the wrong kind, a
// write that fails) is collected and, when the files are closed, reported
// through the runner as one failure of the case, naming each path and the
// system's reason. A case thus never passes with lost results.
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
  // A buffered stream over a file descriptor that keeps the system's reason
  // for its first failed write or close, since a stream only keeps a failure
  // bit.
  class FileBuffer : public std::streambuf {
  public:
    FileBuffer();
    ~FileBuffer() override;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    void Attach(int descriptor) { fd = descriptor; }
    bool IsOpen() const { return fd >= 0; }
    // Writes out what is buffered and closes; false when any write or the
    // close failed.
    bool Close();

    int firstError = 0;

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool Drain();
    void Remember(int error);

    int fd = -1;
    char storage[8192];
  };

  struct File {
    std::string path;
    FileBuffer buffer;
    std::ostream stream{&buffer};
  };

  const UnitTest::TestDetails& details;
  std::string folder;
  bool folderReady;
  bool closed;
  std::list<File> files;  // std::list: the returned streams must not move
  std::vector<std::string> problems;

  bool MakeFolder(const std::string& path);
  int OpenForWriting(const std::string& path);
};

#endif
