#ifndef FNV_DRIVECOMMAND_H
#define FNV_DRIVECOMMAND_H

#include <optional>
#include <string>
#include <vector>

#include "HistoryRunner.h"

namespace CLI {
class App;
}

// `fnv drive MATERIAL.toml HISTORY [HISTORY ...]`: one model object driven
// through the histories in order, one result file per history.
class DriveCommand {
public:
  struct Options {
    std::string material;
    std::vector<std::string> histories;
    std::string folder;  // empty: standard output, one history only
    HistoryRunner::Measure measure = HistoryRunner::Measure::Cauchy;
    std::optional<TestMode> mode;  // none: by the field count (uniaxial or general)
    Response response = Response::Full;
    int freeFace = -1;   // general mode: the traction-free face (0, 1, 2), -1 none
    int precision = 0;   // 0: shortest round-trip text
    bool allComponents = false;
    // How the history files are read (HistoryReader::Reading): lines at the
    // top skipped, the fields' columns, repeated times dropped, and the
    // controls as displacements over gauge lengths (or a thickness).
    std::size_t headerLines = 0;
    std::vector<std::string> columns;
    bool dropRepeated = false;
    std::vector<double> gaugeLengths;
    double thickness = 0.0;  // 0: none
  };

  // Adds the subcommand, its options and its help to the program.
  explicit DriveCommand(CLI::App& program);
  bool Chosen() const;
  // The whole command: each history is read, stepped and written row by row
  // into a temporary file, and nothing reaches a result's name or standard
  // output before every history has succeeded. Returns the exit status: 0, 1
  // for a result that cannot be written, 2 for bad input; the one message
  // goes to standard error.
  int Run() const;
  // The same on given options.
  static int Run(const Options& options);

  // Result file of a history: its base name with the extension replaced by
  // ".tsv" ("runs/ramp.csv" gives "ramp.tsv", in FOLDER "FOLDER/ramp.tsv").
  static std::string ResultName(const std::string& history);
  static std::string ResultPath(const std::string& folder, const std::string& history);

private:
  CLI::App* command;
  Options options;
  std::string measureName = "cauchy";
  std::string modeName;
  std::string responseName = "full";
  int freeFaceNumber = 0;
};

#endif
