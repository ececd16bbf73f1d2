#ifndef FNV_LOADINGHISTORY_H
#define FNV_LOADINGHISTORY_H

#include <cstddef>
#include <string>
#include <vector>

#include "HelperFunction.h"
#include "NumericTable.h"

// A deformation history of one material point: per row a time and either the
// axial stretch λ (uniaxial, incompressible: F = diag(λ, 1/sqrt(λ), 1/sqrt(λ)),
// the lateral direction traction free) or the nine components of F row by
// row, F11 F12 F13 F21 ... F33 (multiaxial, no pressure removed).
//
// Each row is reached in one step from the row before; the step is the
// difference of the two times as written, formed exactly on the decimal text
// and rounded once to double (DecimalDifference), so that 0, 0.1, 0.2, ...
// gives steps of exactly the double 0.1. The first row is reached from the
// undeformed state in one step as long as the second row's, so a history
// needs at least two rows.
class LoadingHistory {
public:
  enum class Kind { Uniaxial, Multiaxial };
  // |det F − 1| allowed in a multiaxial row: the model is incompressible. On
  // top of it the rounding of the computed det F is allowed (a few units in
  // the last place for an F near a rotation), so that the rule holds alike
  // on both sides of 1 for the numbers as written.
  static constexpr double kDeterminantTolerance = 1e-6;

  LoadingHistory(Kind kind, std::string source);

  // A history file: two fields per row (time, stretch) or ten (time, F11 ...
  // F33). Throws InputError "FILE:LINE:COLUMN: what" for an empty file, one
  // row, a wrong field count, a field that is not a finite number, a time
  // that does not increase (or a step that rounds to zero), a stretch that is
  // not positive, a det F that is not positive or differs from 1 by more than
  // kDeterminantTolerance (and its rounding), or an exponent of a time beyond
  // the range of a long.
  static LoadingHistory Read(const std::string& path);
  // The same checks on columns of a table that may hold more (a data file
  // with measured values): time in timeColumn, the stretch or the nine
  // components of F from firstDeformationColumn on.
  static LoadingHistory FromTable(const NumericTable& table, Kind kind, std::size_t timeColumn,
                                  std::size_t firstDeformationColumn);

  // Adds a row reached by a step dt (> 0): one value (stretch) or nine (F)
  // at deformation. For histories made in code; not checked.
  void Append(double time, double dt, const double* deformation);

  Kind GetKind() const { return kind; }
  const std::string& Source() const { return source; }
  std::size_t Size() const { return times.size(); }
  double Time(std::size_t row) const { return times[row]; }
  double Step(std::size_t row) const { return steps[row]; }
  // File line of a row; 0 for a row added with Append.
  std::size_t Line(std::size_t row) const { return row < lines.size() ? lines[row] : 0; }
  // The row's values: one (stretch) or nine (F row by row).
  const double* Deformation(std::size_t row) const { return &deformation[row * Width()]; }
  std::size_t Width() const { return kind == Kind::Uniaxial ? 1 : 9; }
  // Writes the row's deformation gradient into a 3×3 F. Uniaxial: the lateral
  // stretch is 1 / sqrt(λ), as the model cases compute it, off-diagonals zero.
  void FillDeformationGradient(std::size_t row, Tensor& F) const;

private:
  Kind kind;
  std::string source;
  std::vector<double> times;
  std::vector<double> steps;
  std::vector<double> deformation;
  std::vector<std::size_t> lines;
};

#endif
