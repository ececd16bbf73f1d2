#ifndef FNV_LOADINGHISTORY_H
#define FNV_LOADINGHISTORY_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DecimalDifference.h"
#include "HelperFunction.h"
#include "NumericTable.h"
#include "TestModes.h"

// A deformation history of one material point in one test mode (TestModes):
// per row a time and the mode's controls (the stretch λ; λ1 and λ2; the
// shear γ; or the nine components of F row by row, F11 F12 F13 F21 ... F33).
// A quasi-static record (equilibrium or instantaneous response) has no time:
// its rows are states taken in order.
//
// Each row of a timed history is reached in one step from the row before;
// the step is the difference of the two times as written, formed exactly on
// the decimal text and rounded once to double (DecimalDifference), so that
// 0, 0.1, 0.2, ... gives steps of exactly the double 0.1. The first row is
// reached from the undeformed state in one step as long as the second row's,
// so a timed history needs at least two rows.
class LoadingHistory {
public:
  // How the specimen is loaded: the mode, the response, and for the general
  // mode the traction-free face whose normal stress is the pressure (0, 1, 2;
  // -1 for none, the stress for a zero pressure).
  struct Loading {
    TestMode mode = TestMode::Uniaxial;
    Response response = Response::Full;
    int freeFace = -1;
  };
  // |det F − 1| allowed in a general row: the model is incompressible. On
  // top of it the rounding of the computed det F is allowed (a few units in
  // the last place for an F near a rotation), so that the rule holds alike
  // on both sides of 1 for the numbers as written.
  static constexpr double kDeterminantTolerance = 1e-6;

  LoadingHistory(TestMode mode, std::string source);
  LoadingHistory(const Loading& loading, std::string source);

  // A history file. Without a mode, the field count chooses it as it always
  // has: two fields (time, stretch) uniaxial, ten (time, F11 ... F33)
  // general; a quasi-static record has one or nine. With a mode the fields
  // must be the time (timed records only) and its controls. Throws
  // InputError "FILE:LINE:COLUMN: what" for an empty file, one row of a
  // timed history, a wrong field count, a field that is not a finite number,
  // a time that does not increase (or a step that rounds to zero), a stretch
  // that is not positive, a det F that is not positive or differs from 1 by
  // more than kDeterminantTolerance (and its rounding), or an exponent of a
  // time beyond the range of a long.
  static LoadingHistory Read(const std::string& path, std::optional<TestMode> mode = std::nullopt,
                             Response response = Response::Full, int freeFace = -1);
  // The same checks on columns of a table that may hold more (a data file
  // with measured values): the time (none for a quasi-static record) and the
  // mode's controls, each column from 0.
  static LoadingHistory FromTable(const NumericTable& table, const Loading& loading,
                                  std::optional<std::size_t> timeColumn,
                                  const std::vector<std::size_t>& controlColumns);
  // A timed history whose controls follow each other from one column on.
  static LoadingHistory FromTable(const NumericTable& table, TestMode mode, std::size_t timeColumn,
                                  std::size_t firstControlColumn);

  // A history of rows in memory, with the checks of Read and its words:
  // times (nullptr for a quasi-static record) and Width() controls per row,
  // row after row. A time is taken as its shortest decimal text (std::to_chars),
  // so that a step is what it is between two file rows that write their
  // times so. A defect throws InputError "PLACE: what", PLACE from place(row,
  // field) with field -1 for the time, else the control's index, and row
  // kWhole for the history as a whole.
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  using Place = std::function<std::string(std::size_t row, int field)>;
  static LoadingHistory FromValues(const Loading& loading, std::string source, const double* times,
                                   const double* controls, std::size_t rows, const Place& place);

  // The checks of one row of a file, for a reader of its rows (Read and
  // HistoryReader): an empty text when they pass, else what is wrong.
  // The step from the earlier time to the later one as written, into step.
  static std::string TextStepDefect(std::string_view later, std::string_view earlier, double& step);
  // The same with the texts' digits found before (DecimalDifference::DigitsOf).
  static std::string TextStepDefect(std::string_view later, const DecimalDifference::Digits& laterDigits,
                                    std::string_view earlier, const DecimalDifference::Digits& earlierDigits,
                                    double& step);
  // The row's controls (Width() of them); control is set to the index of the
  // one the defect concerns.
  static std::string ControlDefect(TestMode mode, const double* values, std::size_t& control);
  // The mode of a file whose rows have `fields` fields, as Read chooses it
  // (the given one, else by the count), into chosen; what is wrong with the
  // count for it.
  static std::string ChooseMode(std::optional<TestMode> mode, std::size_t fields, Response response,
                                TestMode& chosen);
  static const char* const kOneRow;

  // Adds a row reached by a step dt (> 0; ignored for a quasi-static record)
  // with the mode's controls. For histories made in code; not checked.
  void Append(double time, double dt, const double* controls);

  const Loading& GetLoading() const { return loading; }
  TestMode Mode() const { return loading.mode; }
  Response GetResponse() const { return loading.response; }
  bool Timed() const { return loading.response == Response::Full; }
  const std::string& Source() const { return source; }
  std::size_t Size() const { return steps.size(); }
  // Time and step of a timed history's row (a quasi-static record: NaN and 0).
  double Time(std::size_t row) const { return times[row]; }
  double Step(std::size_t row) const { return steps[row]; }
  // File line of a row; 0 for a row added with Append.
  std::size_t Line(std::size_t row) const { return row < lines.size() ? lines[row] : 0; }
  // The row's controls, Width() of them.
  const double* Deformation(std::size_t row) const { return &controls[row * Width()]; }
  std::size_t Width() const { return TestModes::Controls(loading.mode); }
  // The row's deformation gradient (TestModes::DeformationGradient).
  Tensor3 DeformationGradient(std::size_t row) const;
  void FillDeformationGradient(std::size_t row, Tensor& F) const;

private:
  Loading loading;
  std::string source;
  std::vector<double> times;
  std::vector<double> steps;
  std::vector<double> controls;
  std::vector<std::size_t> lines;
};

#endif
