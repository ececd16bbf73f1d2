#ifndef FNV_SPOOL_H
#define FNV_SPOOL_H

#include <string>
#include <string_view>

// A result on its way to standard output, held in an unnamed temporary file
// until it is complete, so that a run that fails part way writes nothing to
// standard output and its memory does not grow with the result. The file is
// made in $TMPDIR (an absolute path), else /tmp, and removed from its folder
// at once: nothing is left behind, whatever ends the process. Failures throw
// OutputError "PATH: reason".
class Spool {
public:
  Spool();
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void Write(std::string_view text);
  // Everything written, from the start, to the descriptor fd (name in messages).
  void CopyTo(int fd, const std::string& name);

private:
  std::string path;
  int fd = -1;
};

#endif
