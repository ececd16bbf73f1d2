/*
 * Builds deformation histories from files, tables or arrays in memory and refuses rows the model
 * could not use. Read settles the mode and columns and passes them to FromTable; FromValues
 * applies the same row checks to arrays. Both take time steps from exact decimal differences, test
 * the controls with ControlDefect, and then append to parallel arrays indexed by row. The helpers
 * return a defect as text, empty when there is none, so that each caller can add its own location
 * before throwing. Append skips these checks.
 */
#include "LoadingHistory.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "DecimalDifference.h"
#include "InputError.h"
#include "VisibleText.h"

namespace {

// Shortest text that reads back to the same double, for messages.
std::string Text(double value) {
  char buffer[32];
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 are enough. to_chars writes no terminator, hence the end is taken from result.ptr.
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Cofactor expansion along the first row, products and sums in this order.
double Determinant(const double* f) {
  // The nine entries lie row by row, so f[0] to f[2] are the first row and a, b, c its minors. For
  // the identity with F12 = 0.5, a = 1, b = 0 and c = 0, which gives 1 - 0 + 0 = 1.
  const double a = f[4] * f[8] - f[5] * f[7];
  const double b = f[3] * f[8] - f[5] * f[6];
  const double c = f[3] * f[7] - f[4] * f[6];
  return (f[0] * a - f[1] * b) + f[2] * c;
}

// How far the computed determinant may lie from that of the nine numbers as
// written: each of its six products carries the rounding of three entries
// read from decimal text and of at most five operations, so the error is
// about 8 u times the sum of the products' magnitudes at most (u = 2^-53, the
// unit roundoff); twice that is allowed. With it, 1 - 1e-6 and 1 + 1e-6 written
// in F11 pass alike, though 0.999999 rounds to a double below it. Entries so
// large that the rounding could exceed the tolerance itself get no more than
// the tolerance again.
double DeterminantRounding(const double* f) {
  using std::fabs;
  // The same six products as in Determinant, but with magnitudes added, so cancellation cannot
  // hide their size. The identity gives 1 and an allowance of about 1.8e-15; the cap of 1e-6 takes
  // over once the magnitude passes about 5.6e8.
  const double magnitude = fabs(f[0]) * (fabs(f[4] * f[8]) + fabs(f[5] * f[7])) +
                           fabs(f[1]) * (fabs(f[3] * f[8]) + fabs(f[5] * f[6])) +
                           fabs(f[2]) * (fabs(f[3] * f[7]) + fabs(f[4] * f[6]));
  return std::min(8 * std::numeric_limits<double>::epsilon() * magnitude,
                  LoadingHistory::kDeterminantTolerance);
}

// "time, stretch_1, stretch_2" of a mode's fields.
std::string FieldNames(TestMode mode, bool timed) {
  std::string names = timed ? "time" : "";
  for (const std::string& control : TestModes::ControlNames(mode))
    names += (names.empty() ? "" : ", ") + control;
  return names;
}

// The remedy for a time that repeats the previous row's, in a file.
const char* const kRepeatedTimes =
    "; to drop the rows that repeat the previous row's time, keeping the first, set repeated_times = \"drop\" in "
    "the fit file's [[experiment]] (--drop-repeated-times for fnv drive)";

// The step of the exact difference of two times, or what is wrong with it;
// later() and earlier() give the times as written; repeated: the remedy for
// a time equal to the previous one.
template <typename Later, typename Earlier>
std::string StepDefect(const DecimalDifference& difference, Later later, Earlier earlier, double& step,
                       const char* repeated = "") {
  // Split from the zero case because the remedy for repeated times does not help with a time that
  // runs backwards.
  if (difference.Sign() < 0) return "time " + later() + " does not increase (previous row: " + earlier() + ")";
  if (difference.Sign() == 0)
    return "time " + later() + " does not increase (previous row: " + earlier() + ")" + repeated;
  step = difference.Value();
  // A positive exact difference can still round to 0 when it is tiny or to infinity when it is
  // huge, so the rounded double is tested as well.
  if (!(step > 0.0) || !std::isfinite(step))
    return "the step from " + earlier() + " to " + later() + " is not a positive finite double (" + Text(step) + ")";
  return "";
}

}  // namespace

const char* const LoadingHistory::kOneRow =
    "the history has one row; it needs two or more (the first row is reached in a step as long as the second "
    "row's)";

// What is wrong with the controls of a row (empty: nothing), and the control
// it concerns: a det F that is not positive or not 1 within the tolerance, a
// stretch that is not positive; any amount of shear.
std::string LoadingHistory::ControlDefect(TestMode mode, const double* values, std::size_t& control) {
  // A determinant defect belongs to all nine entries and is reported at the first, F11.
  control = 0;
  switch (mode) {
    case TestMode::SimpleShear: return "";
    case TestMode::General: {
      const double det = Determinant(values);
      // Written as a negation so that a NaN, which overflowing products can produce as infinity
      // minus infinity, is refused too. The tolerance test below is negated for the same reason.
      if (!(det > 0.0)) return "det F = " + Text(det) + " is not positive";
      if (!(std::fabs(det - 1.0) <= LoadingHistory::kDeterminantTolerance + DeterminantRounding(values)))
        return "det F = " + Text(det) + " differs from 1 by more than " +
               Text(LoadingHistory::kDeterminantTolerance) + " (the material is incompressible)";
      return "";
    }
    default: {
      const std::size_t width = TestModes::Controls(mode);
      for (std::size_t k = 0; k < width; ++k) {
        // Skips good values instead of testing for bad ones, so NaN falls through to the defect.
        // The first offending control is the one reported.
        if (values[k] > 0.0) continue;
        control = k;
        return (width == 1 ? std::string("stretch") : TestModes::ControlNames(mode)[k]) + " " + Text(values[k]) +
               " is not positive";
      }
      return "";
    }
  }
}

std::string LoadingHistory::TextStepDefect(std::string_view later, std::string_view earlier, double& step) {
  return TextStepDefect(later, DecimalDifference::DigitsOf(later), earlier, DecimalDifference::DigitsOf(earlier),
                        step);
}

std::string LoadingHistory::TextStepDefect(std::string_view later, const DecimalDifference::Digits& laterDigits,
                                           std::string_view earlier, const DecimalDifference::Digits& earlierDigits,
                                           double& step) {
  DecimalDifference difference;
  try {
    // An exponent too large to hold arrives as an exception; it becomes a text here so that
    // callers handle it like the other defects.
    difference = DecimalDifference::OfTexts(later, laterDigits, earlier, earlierDigits);
  } catch (const std::out_of_range&) {
    return "the step from " + VisibleText::Excerpt(std::string(earlier)) + " to " +
           VisibleText::Excerpt(std::string(later)) + " cannot be formed: an exponent lies beyond the range of a long (" +
           std::to_string(LONG_MAX) + ")";
  }
  return StepDefect(
      difference, [&] { return VisibleText::Excerpt(std::string(later)); },
      [&] { return VisibleText::Excerpt(std::string(earlier)); }, step, kRepeatedTimes);
}

std::string LoadingHistory::ChooseMode(std::optional<TestMode> mode, std::size_t fields, Response response,
                                       TestMode& chosen) {
  const bool timed = response == Response::Full;
  const std::size_t time = timed ? 1 : 0;
  if (!mode) {
    // With a time, 2 fields mean uniaxial and 10 general; without one, 1 and 9. Another count,
    // such as 3 timed fields, does not choose a mode and needs one given by the caller.
    if (fields == time + 1) mode = TestMode::Uniaxial;
    if (fields == time + 9) mode = TestMode::General;
    if (!mode)
      return "row has " + std::to_string(fields) + " fields, expected " + std::to_string(time + 1) + " (" +
             FieldNames(TestMode::Uniaxial, timed) + ") or " + std::to_string(time + 9) + " (" +
             (timed ? "time, " : "") + "F11 F12 F13 F21 F22 F23 F31 F32 F33)";
  }
  // Set before the count is compared, so chosen holds the mode even when a defect is returned.
  chosen = *mode;
  if (fields != time + TestModes::Controls(chosen))
    return "row has " + std::to_string(fields) + " fields, expected " +
           std::to_string(time + TestModes::Controls(chosen)) + " for " + TestModes::WithArticle(chosen) +
           " history with the " + TestModes::Name(response) + " response (" + FieldNames(chosen, timed) + ")";
  return "";
}

// A mode alone means a timed record with no free face requested.
LoadingHistory::LoadingHistory(TestMode mode, std::string source)
    : LoadingHistory(Loading{mode, Response::Full, -1}, std::move(source)) {}

LoadingHistory::LoadingHistory(const Loading& loading, std::string source)
    : loading(loading), source(std::move(source)) {}

LoadingHistory LoadingHistory::Read(const std::string& path, std::optional<TestMode> mode,
                                    Response response, int freeFace) {
  const NumericTable table = NumericTable::Read(path);
  const bool timed = response == Response::Full;
  const std::size_t time = timed ? 1 : 0;
  // Uniaxial only fills in for an empty table, where no field count exists to choose by; FromTable
  // then throws for the lack of rows.
  TestMode chosen = mode.value_or(TestMode::Uniaxial);
  if (!table.Rows().empty()) {
    const std::string defect = ChooseMode(mode, table.Columns(), response, chosen);
    if (!defect.empty()) table.Fail(table.Rows().front(), defect);
  }
  const std::size_t fields = time + TestModes::Controls(chosen);
  std::vector<std::size_t> columns;
  for (std::size_t k = time; k < fields; ++k) columns.push_back(k);
  // A free face is passed on for the general mode alone; for the others the argument is dropped.
  return FromTable(table, Loading{chosen, response, chosen == TestMode::General ? freeFace : -1},
                   timed ? std::optional<std::size_t>(0) : std::nullopt, columns);
}

LoadingHistory LoadingHistory::FromTable(const NumericTable& table, TestMode mode, std::size_t timeColumn,
                                         std::size_t firstControlColumn) {
  std::vector<std::size_t> columns;
  // Consecutive columns: a first control column of 1 and a mode with two controls give columns 1
  // and 2.
  for (std::size_t k = 0; k < TestModes::Controls(mode); ++k) columns.push_back(firstControlColumn + k);
  return FromTable(table, Loading{mode, Response::Full, -1}, timeColumn, columns);
}

LoadingHistory LoadingHistory::FromTable(const NumericTable& table, const Loading& loading,
                                         std::optional<std::size_t> timeColumn,
                                         const std::vector<std::size_t>& controlColumns) {
  LoadingHistory history(loading, table.Path());
  const std::vector<NumericTable::Row>& rows = table.Rows();
  const bool timed = history.Timed();
  if (rows.empty()) throw InputError::InFile(table.Path(), "the history has no rows");
  // A single quasi-static row is accepted, since it needs no step; a timed one would have no
  // second row to borrow its step from.
  if (rows.size() == 1 && timed)
    table.Fail(rows[0], kOneRow);
  const std::size_t width = history.Width();
  // The columns are tested once against the table's width before the rows are read, so a bad
  // choice is reported at the first row with the fields that were expected.
  bool fits = controlColumns.size() == width && (!timeColumn || *timeColumn < table.Columns());
  for (std::size_t column : controlColumns) fits = fits && column < table.Columns();
  if (!fits)
    table.Fail(rows[0], "row has " + std::to_string(table.Columns()) + " fields, too few for the " +
                            (timed ? "time and the " : "") +
                            (loading.mode == TestMode::General ? std::string("nine components of F")
                                                               : FieldNames(loading.mode, false)));
  history.times.reserve(rows.size());
  history.steps.reserve(rows.size());
  history.controls.reserve(rows.size() * width);
  history.lines.reserve(rows.size());

  // Nine is the widest row, the full F of the general mode.
  double values[9];
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const NumericTable::Row& row = rows[r];
    double step = 0.0;
    if (timed && r > 0) {
      const std::size_t t = *timeColumn;
      // Uses the written text, not the parsed values: 0.3 - 0.2 in doubles is 0.09999999999999998,
      // while the text difference rounds to 0.1.
      const std::string defect = TextStepDefect(row.fields.at(t).text, rows[r - 1].fields.at(t).text, step);
      if (!defect.empty()) table.Fail(row, t, defect);
    }
    for (std::size_t k = 0; k < width; ++k) values[k] = row.fields.at(controlColumns[k]).value;
    std::size_t control = 0;
    const std::string defect = ControlDefect(loading.mode, values, control);
    if (!defect.empty()) table.Fail(row, controlColumns[control], defect);
    // NaN marks the absence of a time and keeps times as long as the other arrays.
    history.times.push_back(timed ? row.fields.at(*timeColumn).value : std::numeric_limits<double>::quiet_NaN());
    history.steps.push_back(step);
    history.controls.insert(history.controls.end(), values, values + width);
    history.lines.push_back(row.line);
  }
  // Must follow the loop, because row 0 was stored with step 0. Times 0, 0.1, 0.3 give steps 0.1,
  // 0.1, 0.2. The index 1 exists because a timed history of one row was refused above.
  if (timed) history.steps[0] = history.steps[1];
  return history;
}

LoadingHistory LoadingHistory::FromValues(const Loading& loading, std::string source, const double* times,
                                          const double* controls, std::size_t rows, const Place& place) {
  LoadingHistory history(loading, std::move(source));
  const bool timed = history.Timed();
  const std::size_t width = history.Width();
  auto fail = [&place](std::size_t row, int field, const std::string& what) {
    throw InputError(place(row, field) + ": " + what);
  };
  if (rows == 0) fail(kWhole, 0, "the history has no rows");
  if (rows == 1 && timed)
    fail(kWhole, -1, kOneRow);
  history.times.reserve(rows);
  history.steps.reserve(rows);
  history.controls.reserve(rows * width);
  // All times are checked ahead of the main loop because Consecutive takes the whole array at
  // once. A non-finite time in a late row is therefore reported before a bad control in an early
  // one.
  for (std::size_t r = 0; timed && r < rows; ++r)
    if (!std::isfinite(times[r])) fail(r, -1, Text(times[r]) + " is not a finite number");
  const std::vector<DecimalDifference> differences =
      timed ? DecimalDifference::Consecutive(times, rows) : std::vector<DecimalDifference>();
  for (std::size_t r = 0; r < rows; ++r) {
    const double* values = controls + r * width;
    double step = 0.0;
    if (timed && r > 0) {
      // Entry r - 1 is the difference between rows r - 1 and r. No remedy is passed for a repeated
      // time, as the one above concerns files.
      const std::string defect = StepDefect(differences[r - 1], [&] { return Text(times[r]); },
                                            [&] { return Text(times[r - 1]); }, step);
      if (!defect.empty()) fail(r, -1, defect);
    }
    // ControlDefect cannot stand in for this test: an infinite stretch is greater than 0 and would
    // pass, and simple shear accepts any number.
    for (std::size_t k = 0; k < width; ++k)
      if (!std::isfinite(values[k])) fail(r, static_cast<int>(k), Text(values[k]) + " is not a finite number");
    std::size_t control = 0;
    const std::string defect = ControlDefect(loading.mode, values, control);
    if (!defect.empty()) fail(r, static_cast<int>(control), defect);
    history.times.push_back(timed ? times[r] : std::numeric_limits<double>::quiet_NaN());
    history.steps.push_back(step);
    history.controls.insert(history.controls.end(), values, values + width);
  }
  if (timed) history.steps[0] = history.steps[1];
  return history;
}

// The first row keeps the dt given here rather than borrowing the second row's. lines is left
// alone, which is why Line returns 0 for such rows. values must not point into this history's own
// controls, since the insertion may move them.
void LoadingHistory::Append(double time, double dt, const double* values) {
  times.push_back(Timed() ? time : std::numeric_limits<double>::quiet_NaN());
  steps.push_back(Timed() ? dt : 0.0);
  controls.insert(controls.end(), values, values + Width());
}

// Rebuilds F from the stored controls on each call; row must be below Size(), which is not
// checked.
Tensor3 LoadingHistory::DeformationGradient(std::size_t row) const {
  return TestModes::DeformationGradient(loading.mode, Deformation(row));
}

void LoadingHistory::FillDeformationGradient(std::size_t row, Tensor& F) const {
  HelperFunction().CopyToTensor(DeformationGradient(row), F);
}
