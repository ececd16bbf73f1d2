#ifndef FNV_OUTPUTFILE_H
#define FNV_OUTPUTFILE_H

#include <stdexcept>
#include <string>

// A failure to write a result: the path and the system's reason.
class OutputError : public std::runtime_error {
public:
  explicit OutputError(const std::string& message) : std::runtime_error(message) {}
};

// A result file written under a temporary name in its target folder
// (".NAME.XXXXXX", made by mkstemp) and renamed to its name by Commit(), so a
// failed or interrupted run never leaves a half-written file under the
// result's name. Without Commit() the destructor removes the temporary file,
// and so does the process when SIGINT, SIGTERM, SIGHUP or SIGABRT ends it.
// Failures throw OutputError "PATH: reason".
class OutputFile {
public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;

  // Buffered; the buffer goes to the file when it is full and at Commit().
  void Write(const std::string& text);
  // Flushes, closes and renames the temporary file to the target path.
  void Commit();
  const std::string& Path() const { return path; }
  const std::string& TemporaryPath() const { return temporary; }

private:
  void Flush();
  // Closes and removes the temporary file.
  void Discard();
  [[noreturn]] void Fail(const std::string& what);
  std::string path;
  std::string temporary;
  std::string buffer;
  int fd = -1;
};

// Creates the folder when missing (one level); an existing folder is reused.
// Throws OutputError "FOLDER: reason" when it is not a folder or cannot be made.
void MakeFolder(const std::string& folder);

// Writes text to a file descriptor (standard output) completely; throws
// OutputError "name: reason" on failure.
void WriteAll(int fd, const std::string& text, const std::string& name);

#endif
