#ifndef NUMERICJACOBIAN_H
#define NUMERICJACOBIAN_H

#include <vector>

#include "Parameter.h"
#include "ResidualBlock.h"

namespace LeastSquares {

// Finite-difference derivatives of a residual block in solver coordinates.
// The step is h = relative_step * max(1, |u_j|) in u (a relative change of a
// log-form parameter); h is rounded so that u + h - u == h exactly. Central
// differences where u - h and u + h both lie within the bounds; at a bound a
// one-sided second-order formula that stays inside,
//   forward  (-3 r(u) + 4 r(u + h) - r(u + 2h)) / (2h),
//   backward ( 3 r(u) - 4 r(u - h) + r(u - 2h)) / (2h),
// and in an interval narrower than 2h a central difference with the step
// shrunk to fit. No residual is ever evaluated outside the bounds. Where the
// block itself rejects r(u + h) or r(u - h) (its valid range ends there
// without a bound), the one-sided formula on the other side serves.
class NumericJacobian {
public:
  // cbrt(machine epsilon): balances the truncation error of the central
  // difference against rounding in the residuals.
  static constexpr double kDefaultRelativeStep = 6.0554544523933395e-06;

  NumericJacobian(const std::vector<Parameter>& parameters,
                  double relative_step = kDefaultRelativeStep);

  // Column j (d r / d u_j, NumResiduals() values) at u, where r0 = r(u).
  // False when the block rejects a perturbed point. `runs`, when given,
  // counts the block's evaluations.
  bool Column(const ResidualBlock& block, const std::vector<double>& u, const double* r0, int j,
              double* column, int* runs = nullptr) const;

  // theta(u) for all parameters.
  std::vector<double> Natural(const std::vector<double>& u) const;

private:
  const std::vector<Parameter>& parameters_;
  double relative_step_;

  bool EvaluateShifted(const ResidualBlock& block, std::vector<double> u, int j, double shift,
                       std::vector<double>& out, int* runs) const;
};

}  // namespace LeastSquares

#endif
