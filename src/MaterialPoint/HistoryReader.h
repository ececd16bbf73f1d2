#ifndef FNV_HISTORYREADER_H
#define FNV_HISTORYREADER_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // How a file with more than the history's fields is read (fnv drive's
  // --header-lines, --columns, --drop-repeated-times, --gauge-length and
  // --thickness).
  struct Reading {
    RowReader::Layout layout;
    // The column of each field, the time first, as a number from 1 or a
    // header name; empty: the fields in order.
    std::vector<std::string> columns;
    // Rows whose time is the same number as the previous row's are dropped,
    // the first kept.
    bool dropRepeated = false;
    // The controls are displacements over these undeformed lengths, one per
    // control (a gauge length; the thickness of a simple-shear specimen):
    // stretch 1 + u / L, shear u / h. Empty: the controls as written.
    std::vector<double> lengths;
  };
  HistoryReader(const std::string& path, std::optional<TestMode> mode, Response response, int freeFace,
                const Reading& reading);
  // The file lines of the rows dropped for repeating a time, before any row
  // is read: one pass over the file.
  static std::vector<std::size_t> RepeatedTimes(const std::string& path, const Reading& reading,
                                                std::size_t timeColumn);
  // The column (from 0) of each field in the file, the time first.
  const std::vector<std::size_t>& FieldColumns() const { return map; }
  const RowReader& Reader() const { return reader; }
  // Whether the controls are displacements over lengths.
  bool Displaced() const { return !how.lengths.empty(); }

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
  // The displacements as written of a history read with lengths.
  const double* Displacements() const { return current.displacements; }
  // The time, a control or a displacement of the row last read as the file
  // writes it when that is the shortest text of its value (std::to_chars),
  // else empty: a writer copies it instead of forming it again. Valid until
  // the next call of Next. A control derived from a displacement has none,
  // nor has the first row (read before the second, whose reading may move
  // the text).
  std::string_view TimeText() const { return current.timeText; }
  std::string_view ControlText(std::size_t k) const { return current.controlTexts[k]; }
  std::string_view DisplacementText(std::size_t k) const { return current.displacementTexts[k]; }
  std::size_t Line() const { return current.line; }
  std::size_t Rows() const { return rows; }  // read so far

private:
  struct Row {
    std::string_view timeText;  // the shortest texts in the file, or empty
    std::string_view controlTexts[9];
    std::string_view displacementTexts[9];
    double time = 0.0;
    double step = 0.0;
    double controls[9] = {};
    double displacements[9] = {};
    std::size_t line = 0;
  };
  // The reader's next row, rows repeating the previous time skipped when
  // they are dropped; false at the end.
  bool NextRow();
  // The fields of the reader's current row into row, checked: the step from
  // the previous time and the controls; of the first row neither (no step,
  // and its controls are checked once the second row is read).
  void Take(Row& row, bool first);

  Reading how;
  RowReader reader;
  std::vector<std::size_t> map;  // the column of each field
  LoadingHistory::Loading loading;
  std::size_t timeFields = 0;  // 1 for a timed history, else 0
  std::string previousTime;    // the text of the last time read
  DecimalDifference::Digits previousDigits;  // and its digits
  Row current;                 // the row last read
  Row second;                  // read ahead with the first row
  std::size_t held = 0;        // rows read ahead and not yet handed out
  std::size_t rows = 0;
};

#endif
