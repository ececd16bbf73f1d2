#ifndef FNV_HISTORYREADER_H
#define FNV_HISTORYREADER_H

#include <cstddef>
#include <optional>
#include <string>

#include "LoadingHistory.h"
#include "RowReader.h"
#include "TestModes.h"

// A history file read row by row, in memory of one row whatever its length:
// the rows, steps and checks of LoadingHistory::Read, with its messages,
// each row checked as it is read. A file with several defects reports the
// first in the order of its rows (Read finds a field that is not a number
// anywhere in the file before a defect of the values).
class HistoryReader {
public:
  // Opens the file and reads its first two rows, which give the mode (by the
  // field count when none is given) and the first row's step. Throws
  // InputError as Read does for a file without rows, a timed history of one
  // row and a field count that does not fit.
  HistoryReader(const std::string& path, std::optional<TestMode> mode, Response response, int freeFace);

  const LoadingHistory::Loading& GetLoading() const { return loading; }
  bool Timed() const { return loading.response == Response::Full; }
  const std::string& Source() const { return reader.Path(); }
  std::size_t Width() const { return TestModes::Controls(loading.mode); }
  // Whether the file has a header line (RowReader::ContentLines counts it).
  bool HasHeader() const { return reader.HeaderLine() != 0; }

  // Reads the next row, checked: false after the last. Throws InputError
  // "FILE:LINE:COLUMN: what" for the first defect.
  bool Next();
  // Of the row last read: its time (NaN for a quasi-static record), its step
  // (0 for a quasi-static record), its controls and its line.
  double Time() const { return current.time; }
  double Step() const { return current.step; }
  const double* Controls() const { return current.controls; }
  std::size_t Line() const { return current.line; }
  std::size_t Rows() const { return rows; }  // read so far

private:
  struct Row {
    double time = 0.0;
    double step = 0.0;
    double controls[9] = {};
    std::size_t line = 0;
  };
  // The fields of the reader's current row into row, checked: the step from
  // the previous time (none for the first row) and the controls.
  void Take(Row& row, bool first);

  RowReader reader;
  LoadingHistory::Loading loading;
  std::size_t timeFields = 0;  // 1 for a timed history, else 0
  std::string previousTime;    // the text of the last time read
  Row current;                 // the row last read
  Row second;                  // read ahead with the first row
  std::size_t held = 0;        // rows read ahead and not yet handed out
  std::size_t rows = 0;
};

#endif
