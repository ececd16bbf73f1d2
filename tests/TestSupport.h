#ifndef QUORVEL_TESTSUPPORT_H
#define QUORVEL_TESTSUPPORT_H

#include <string>
#include <vector>

namespace testsupport {

// Escapes a literal text (an assertion condition, an error message) for the
// regular expressions of EXPECT_DEATH and EXPECT_EXIT.
inline std::string RegexQuote(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path; }

private:
  std::string path;
};

struct RunResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  bool timedOut = false;  // killed after the time limit
  std::string out;
  std::string err;
};

// Where the program's standard output goes.
enum class Stdout { Captured, Closed, Full };

// Runs the built program with workDir as working folder; a program still
// running after timeLimitSeconds is killed, so that a hang fails its test
// instead of stopping the suite.
RunResult RunProgram(const std::string& workDir, Stdout stdoutTo = Stdout::Captured, int timeLimitSeconds = 120);

std::vector<std::string> ReadLines(const std::string& path);

// Tab-separated numbers, one row per line; a trailing tab adds no field.
std::vector<std::vector<double>> ReadTable(const std::string& path);

// The blocks of a gnuplot data file (tab-separated numbers, blocks two blank
// lines apart), each a list of rows.
std::vector<std::vector<std::vector<double>>> DataBlocks(const std::string& text);
// The lines of a result's text without its '#' header lines, split at tabs.
std::vector<std::vector<std::string>> TabFields(const std::string& text);

void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport

#endif
