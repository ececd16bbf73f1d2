#ifndef FNV_OUTPUTFILE_H
#define FNV_OUTPUTFILE_H

#include <stdexcept>
#include <string>
#include <string_view>

// A failure to write a result: the path and the system's reason.
class OutputError : public std::runtime_error {
public:
  explicit OutputError(const std::string& message) : std::runtime_error(message) {}
};

// A result file written under a temporary name in its target folder
// (".fnv-XXXXXX", made by mkstemp: hidden, fnv's, and as long whatever the
// result's name) and renamed to its name only when complete, so that a
// failed or interrupted run never leaves a half-written file under the
// result's name. Until it is renamed the temporary file is removed by the
// destructor, and by the process when SIGINT, SIGTERM, SIGHUP or SIGABRT ends
// it (TemporaryFiles). Failures throw OutputError "PATH: reason".
class OutputFile {
public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;

  // Buffered; the buffer goes to the file when it is full and at Finish().
  void Write(std::string_view text);
  // Flushes, syncs and closes the temporary file, which stays until Rename().
  void Finish();
  // After Finish(): the temporary file becomes the result.
  void Rename();
  // Finish() and Rename().
  void Commit();
  bool Finished() const { return fd < 0; }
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
// True when it made the folder. Throws OutputError "FOLDER: reason" when it
// is not a folder or cannot be made.
bool MakeFolder(const std::string& folder);

// Whether a file can be made in the folder: a temporary file is made and
// removed. Throws OutputError "FOLDER: reason" when not.
void CheckWritable(const std::string& folder);

// Writes text to a file descriptor (standard output) completely; throws
// OutputError "name: reason" on failure.
void WriteAll(int fd, std::string_view text, const std::string& name);

#endif
