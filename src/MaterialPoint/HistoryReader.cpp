#include "HistoryReader.h"

#include <limits>

#include "InputError.h"

HistoryReader::HistoryReader(const std::string& path, std::optional<TestMode> mode, Response response,
                             int freeFace)
    : reader(path) {
  loading.response = response;
  timeFields = Timed() ? 1 : 0;
  if (!reader.Next()) throw InputError::InFile(path, "the history has no rows");
  TestMode chosen = TestMode::Uniaxial;
  const std::string defect = LoadingHistory::ChooseMode(mode, reader.Fields().size(), response, chosen);
  if (!defect.empty()) reader.Fail(defect);
  loading.mode = chosen;
  loading.freeFace = chosen == TestMode::General ? freeFace : -1;

  // The first row's fields are kept as numbers (and its time as text) while
  // the second is read: the first row's step is the second's.
  Row& first = current;
  first.line = reader.Line();
  std::size_t columns[9] = {};
  for (std::size_t k = 0; k < Width(); ++k) {
    first.controls[k] = reader.Fields()[timeFields + k].value;
    columns[k] = reader.Fields()[timeFields + k].column;
  }
  first.time = Timed() ? reader.Fields()[0].value : std::numeric_limits<double>::quiet_NaN();
  if (Timed()) previousTime.assign(reader.Fields()[0].text);
  const bool more = reader.Next();
  if (!more && Timed()) throw InputError::AtPlace(path, first.line, 1, LoadingHistory::kOneRow);
  std::size_t control = 0;
  const std::string firstDefect = LoadingHistory::ControlDefect(loading.mode, first.controls, control);
  if (!firstDefect.empty()) throw InputError::AtPlace(path, first.line, columns[control], firstDefect);
  if (more) Take(second, false);
  first.step = second.step;
  held = more ? 2 : 1;
}

void HistoryReader::Take(Row& row, bool first) {
  const std::vector<RowReader::Field>& fields = reader.Fields();
  row.line = reader.Line();
  row.step = 0.0;
  row.time = std::numeric_limits<double>::quiet_NaN();
  if (Timed()) {
    row.time = fields[0].value;
    if (!first) {
      const std::string defect = LoadingHistory::TextStepDefect(fields[0].text, previousTime, row.step);
      if (!defect.empty()) reader.Fail(0, defect);
    }
    previousTime.assign(fields[0].text);
  }
  for (std::size_t k = 0; k < Width(); ++k) row.controls[k] = fields[timeFields + k].value;
  std::size_t control = 0;
  const std::string defect = LoadingHistory::ControlDefect(loading.mode, row.controls, control);
  if (!defect.empty()) reader.Fail(timeFields + control, defect);
}

bool HistoryReader::Next() {
  // The rows read ahead first: the first (already in place), then the second.
  if (held > 0) {
    if (rows == 1) current = second;
    --held;
    ++rows;
    return true;
  }
  if (!reader.Next()) return false;
  Take(current, false);
  ++rows;
  return true;
}
