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
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Cofactor expansion along the first row, products and sums in this order.
double Determinant(const double* f) {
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
  const double magnitude = fabs(f[0]) * (fabs(f[4] * f[8]) + fabs(f[5] * f[7])) +
                           fabs(f[1]) * (fabs(f[3] * f[8]) + fabs(f[5] * f[6])) +
                           fabs(f[2]) * (fabs(f[3] * f[7]) + fabs(f[4] * f[6]));
  return std::min(8 * std::numeric_limits<double>::epsilon() * magnitude,
                  LoadingHistory::kDeterminantTolerance);
}

}  // namespace

LoadingHistory::LoadingHistory(Kind kind, std::string source)
    : kind(kind), source(std::move(source)) {}

LoadingHistory LoadingHistory::Read(const std::string& path) {
  const NumericTable table = NumericTable::Read(path);
  if (!table.Rows().empty() && table.Columns() != 2 && table.Columns() != 10) {
    const NumericTable::Row& row = table.Rows().front();
    table.Fail(row, "row has " + std::to_string(table.Columns()) +
                        " fields, expected 2 (time, stretch) or 10 (time, F11 F12 F13 F21 F22 "
                        "F23 F31 F32 F33)");
  }
  return FromTable(table, table.Columns() == 10 ? Kind::Multiaxial : Kind::Uniaxial, 0, 1);
}

LoadingHistory LoadingHistory::FromTable(const NumericTable& table, Kind kind,
                                         std::size_t timeColumn,
                                         std::size_t firstDeformationColumn) {
  LoadingHistory history(kind, table.Path());
  const std::vector<NumericTable::Row>& rows = table.Rows();
  if (rows.empty()) throw InputError::InFile(table.Path(), "the history has no rows");
  if (rows.size() == 1)
    table.Fail(rows[0], "the history has one row; it needs two or more (the first row is reached "
                        "in a step as long as the second row's)");
  const std::size_t width = history.Width();
  if (timeColumn >= table.Columns() || firstDeformationColumn + width > table.Columns())
    table.Fail(rows[0], "row has " + std::to_string(table.Columns()) +
                            " fields, too few for the time and the " +
                            (width == 1 ? "stretch" : "nine components of F"));
  history.times.reserve(rows.size());
  history.steps.reserve(rows.size());
  history.deformation.reserve(rows.size() * width);
  history.lines.reserve(rows.size());

  double values[9];
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const NumericTable::Row& row = rows[r];
    const NumericTable::Field& time = row.fields.at(timeColumn);
    double step = 0.0;
    if (r > 0) {
      const NumericTable::Field& previous = rows[r - 1].fields.at(timeColumn);
      const std::string shown = VisibleText::Excerpt(time.text);
      const std::string previousShown = VisibleText::Excerpt(previous.text);
      int sign = 0;
      try {
        const DecimalDifference difference(time.text, previous.text);
        sign = difference.Sign();
        step = difference.Value();
      } catch (const std::out_of_range&) {
        table.Fail(row, timeColumn,
                   "the step from " + previousShown + " to " + shown +
                       " cannot be formed: an exponent lies beyond the range of a long (" +
                       std::to_string(LONG_MAX) + ")");
      }
      if (sign <= 0)
        table.Fail(row, timeColumn, "time " + shown + " does not increase (previous row: " + previousShown + ")");
      if (!(step > 0.0) || !std::isfinite(step))
        table.Fail(row, timeColumn,
                   "the step from " + previousShown + " to " + shown + " is not a positive "
                   "finite double (" + Text(step) + ")");
    }
    for (std::size_t k = 0; k < width; ++k) values[k] = row.fields.at(firstDeformationColumn + k).value;
    if (kind == Kind::Uniaxial) {
      if (!(values[0] > 0.0))
        table.Fail(row, firstDeformationColumn, "stretch " + Text(values[0]) + " is not positive");
    } else {
      const double det = Determinant(values);
      if (!(det > 0.0))
        table.Fail(row, firstDeformationColumn, "det F = " + Text(det) + " is not positive");
      if (!(std::fabs(det - 1.0) <= kDeterminantTolerance + DeterminantRounding(values)))
        table.Fail(row, firstDeformationColumn,
                   "det F = " + Text(det) + " differs from 1 by more than " +
                       Text(kDeterminantTolerance) + " (the material is incompressible)");
    }
    history.times.push_back(time.value);
    history.steps.push_back(step);
    history.deformation.insert(history.deformation.end(), values, values + width);
    history.lines.push_back(row.line);
  }
  history.steps[0] = history.steps[1];
  return history;
}

void LoadingHistory::Append(double time, double dt, const double* values) {
  times.push_back(time);
  steps.push_back(dt);
  deformation.insert(deformation.end(), values, values + Width());
}

void LoadingHistory::FillDeformationGradient(std::size_t row, Tensor& F) const {
  const double* f = Deformation(row);
  if (kind == Kind::Uniaxial) {
    F[0][0] = f[0];
    F[0][1] = F[0][2] = F[1][0] = F[1][2] = F[2][0] = F[2][1] = 0.0;
    F[1][1] = 1 / std::sqrt(f[0]);
    F[2][2] = F[1][1];
    return;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) F[i][j] = f[3 * i + j];
  }
}
