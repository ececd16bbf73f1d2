/*
 * Turns the rows of a history file into checked times, steps and controls, finding each field
 * through a map of column numbers. Construction resolves the columns, settles the mode from their
 * count and reads up to two rows, because the first row takes its step from the second. Next hands
 * out those rows before it reads on through NextRow, which may skip repeated times, and Take,
 * which stores and checks the row. Take also keeps the last time's text and digits, on which the
 * next step and the repeat test depend, so rows must be taken in file order.
 */
#include "HistoryReader.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "DecimalDifference.h"
#include "InputError.h"
#include "VisibleText.h"

namespace {

// The column (from 0) that a number from 1 or a header name names.
std::size_t ColumnOf(const RowReader& reader, const std::string& item) {
  // An item made of digits alone is a column number, even where the header has a column of that
  // name.
  const bool number = !item.empty() && item.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    // Eighteen digits always fit, so std::stoull cannot overflow; a longer item becomes 0 and
    // fails the range test below.
    const unsigned long long n = item.size() > 18 ? 0 : std::stoull(item);
    if (n < 1 || n > reader.Fields().size())
      throw InputError::InFile(reader.Path(), "--columns: column " + VisibleText::Excerpt(item) + " does not exist: the "
                                              "rows have " + std::to_string(reader.Fields().size()) + " fields");
    return static_cast<std::size_t>(n - 1);
  }
  const std::vector<std::string>& header = reader.Header();
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] != item) continue;
    // A name the header gives twice says nothing about which is meant.
    for (std::size_t other = c + 1; other < header.size(); ++other)
      if (header[other] == item)
        throw InputError::InFile(reader.Path(), "--columns: the header names two columns " + VisibleText::Quoted(item) +
                                                    ", columns " + std::to_string(c + 1) + " and " +
                                                    std::to_string(other + 1) + ": give the column by its number");
    return c;
  }
  throw InputError::InFile(reader.Path(), "--columns: no column named " + VisibleText::Quoted(item) +
                                              (reader.Header().empty() ? " (the file has no header line)"
                                                                       : " in the header"));
}

// Compares the numbers and not their spelling, so 0.5 and 0.50 are one time. A text that cannot be
// compared counts as different, which keeps its row.
bool SameNumber(std::string_view later, std::string_view earlier) {
  try {
    return DecimalDifference::OfTexts(later, earlier).Sign() == 0;
  } catch (const std::exception&) {
    return false;  // left to the check of the step
  }
}

}  // namespace

HistoryReader::HistoryReader(const std::string& path, std::optional<TestMode> mode, Response response,
                             int freeFace)
    : HistoryReader(path, mode, response, freeFace, Reading()) {}

HistoryReader::HistoryReader(const std::string& path, std::optional<TestMode> mode, Response response,
                             int freeFace, const Reading& reading)
    : how(reading), reader(path, reading.layout) {
  // Set before Timed is called, which reads it.
  loading.response = response;
  timeFields = Timed() ? 1 : 0;
  // A row must be read before the columns are resolved, since ColumnOf checks a column number
  // against that row's field count.
  if (!reader.Next()) throw InputError::InFile(path, "the history has no rows");
  for (const std::string& item : how.columns) {
    map.push_back(ColumnOf(reader, item));
    // Resolved columns are compared, not the items as given, so a column listed once by number and
    // once by name is caught too.
    for (std::size_t other = 0; other + 1 < map.size(); ++other)
      if (map[other] == map.back())
        throw InputError::InFile(path, "--columns: column " + std::to_string(map.back() + 1) + " is listed twice");
  }
  if (how.columns.empty())
    for (std::size_t c = 0; c < reader.Fields().size(); ++c) map.push_back(c);
  TestMode chosen = TestMode::Uniaxial;
  const std::string defect = LoadingHistory::ChooseMode(mode, map.size(), response, chosen);
  if (!defect.empty()) {
    if (how.columns.empty()) reader.Fail(defect);
    // Keeps what follows "fields, " (8 characters) in the message from ChooseMode, so this text
    // depends on that wording.
    throw InputError::InFile(path, "--columns lists " + std::to_string(map.size()) + " columns: " +
                                       defect.substr(defect.find("fields, ") + 8));
  }
  // Width reads the mode, so it must be stored before the lengths are counted against it.
  loading.mode = chosen;
  loading.freeFace = chosen == TestMode::General ? freeFace : -1;
  // One length for both arms of a biaxial specimen.
  if (how.lengths.size() == 1 && Width() == 2) how.lengths.push_back(how.lengths[0]);
  if (!how.lengths.empty() && how.lengths.size() != Width())
    throw InputError::InFile(path, TestModes::WithArticle(chosen) + " history has " + std::to_string(Width()) +
                                       " control" + (Width() == 1 ? "" : "s") + ", so " + std::to_string(Width()) +
                                       " undeformed length" + (Width() == 1 ? "" : "s") + ", not " +
                                       std::to_string(how.lengths.size()));

  // The first row's fields are kept as numbers (and its time as text) while
  // the second is read: the first row's step is the second's.
  Row& first = current;
  first.line = reader.Line();
  std::size_t columns[9] = {};
  Take(first, true);
  // The columns are saved now because the reader has moved past the first row when its controls
  // are checked, and a defect must still be placed in that row.
  for (std::size_t k = 0; k < Width(); ++k) columns[k] = reader.Fields()[map[timeFields + k]].column;
  const bool more = NextRow();
  if (!more && Timed()) throw InputError::AtPlace(path, first.line, 1, LoadingHistory::kOneRow);
  std::size_t control = 0;
  // Checked before the second row is taken, so a defect in the first row is reported ahead of one
  // in the second.
  const std::string firstDefect = LoadingHistory::ControlDefect(loading.mode, first.controls, control);
  if (!firstDefect.empty()) throw InputError::AtPlace(path, first.line, columns[control], firstDefect);
  if (more) Take(second, false);
  // For a lone quasi-static row, second is still as constructed and the step copied is 0.
  first.step = second.step;
  held = more ? 2 : 1;
}

namespace {

// A field's text where it is its value's shortest, of a row read last.
std::string_view ShortestText(const RowReader::Field& field, bool first) {
  return field.shortest && !first ? field.text : std::string_view();
}

}  // namespace

void HistoryReader::Take(Row& row, bool first) {
  const std::vector<RowReader::Field>& fields = reader.Fields();
  row.line = reader.Line();
  row.step = 0.0;
  row.time = std::numeric_limits<double>::quiet_NaN();
  if (Timed()) {
    const RowReader::Field& time = fields[map[0]];
    row.time = time.value;
    row.timeText = ShortestText(time, first);
    const DecimalDifference::Digits digits = time.digitsKnown ? time.digits : DecimalDifference::DigitsOf(time.text);
    // A step on the digits alone where it can be (OfTexts' value), else the
    // general way with its defects.
    if (!first && !DecimalDifference::PositiveOfDigits(digits, previousDigits, row.step)) {
      const std::string defect =
          LoadingHistory::TextStepDefect(fields[map[0]].text, digits, previousTime, previousDigits, row.step);
      if (!defect.empty()) reader.Fail(map[0], defect);
    }
    // Times of one length (most histories) overwrite the last in place.
    if (previousTime.size() == time.text.size()) std::memcpy(&previousTime[0], time.text.data(), time.text.size());
    else previousTime.assign(time.text);
    previousDigits = digits;
  }
  for (std::size_t k = 0; k < Width(); ++k) {
    const RowReader::Field& field = fields[map[timeFields + k]];
    row.displacements[k] = field.value;
    if (how.lengths.empty()) {
      row.controls[k] = field.value;
      row.controlTexts[k] = ShortestText(field, first);
    } else {
      // A stretch from a displacement of 2 over a length of 50 is 1.04. The control's text stays
      // empty, as the file holds the displacement's text instead.
      row.controls[k] = TestModes::FromDisplacement(loading.mode, field.value, how.lengths[k]);
      row.displacementTexts[k] = ShortestText(field, first);
    }
  }
  if (first) return;  // the first row's controls are checked once the second is read
  std::size_t control = 0;
  const std::string defect = LoadingHistory::ControlDefect(loading.mode, row.controls, control);
  // ControlDefect sets control to the index of the offending control; timeFields shifts it past
  // the time, so control 1 of a timed history is looked up in map[2].
  if (!defect.empty()) reader.Fail(map[timeFields + control], defect);
}

bool HistoryReader::NextRow() {
  while (reader.Next()) {
    // Only Take changes previousTime, so a whole run is compared with its kept row: times 0, 1, 1,
    // 1, 2 give 0, 1, 2.
    if (how.dropRepeated && Timed() && SameNumber(reader.Fields()[map[0]].text, previousTime)) continue;
    return true;
  }
  return false;
}

// Uses a reader of its own and repeats NextRow's rule, moving previous on only at a kept row, so
// both must change together. The timeColumn counts from 0.
std::vector<std::size_t> HistoryReader::RepeatedTimes(const std::string& path, const Reading& reading,
                                                      std::size_t timeColumn) {
  std::vector<std::size_t> lines;
  if (!reading.dropRepeated) return lines;
  RowReader rows(path, reading.layout);
  std::string previous;
  bool any = false;
  while (rows.Next()) {
    const std::string_view time = rows.Fields().at(timeColumn).text;
    // Until a row has been kept there is no time to compare with, which any records.
    if (any && SameNumber(time, previous)) {
      lines.push_back(rows.Line());
      continue;
    }
    previous.assign(time);
    any = true;
  }
  return lines;
}

bool HistoryReader::Next() {
  // The rows read ahead first: the first (already in place), then the second.
  if (held > 0) {
    // On the second call rows is 1, and the copy replaces the first row, whose values must have
    // been used by then. The copied text views still hold, since nothing has been read after the
    // second row. With a single row held is 1, so this copy is not reached.
    if (rows == 1) current = second;
    --held;
    ++rows;
    return true;
  }
  if (!NextRow()) return false;
  Take(current, false);
  ++rows;
  return true;
}
