/*
 * Estimates one column of a block's Jacobian by moving a single solver coordinate, mapping the
 * whole vector to natural values and evaluating the block there. Column first settles a step that
 * fits the bounds, then tries the central pair, and turns to the one-sided formula when that pair
 * does not fit or the block rejects one of its points. The parameters are held by reference, so
 * their vector must outlive the object.
 */
#include "NumericJacobian.h"

#include <algorithm>
#include <cmath>

namespace LeastSquares {

NumericJacobian::NumericJacobian(const std::vector<Parameter>& parameters, double relative_step)
    : parameters_(parameters), relative_step_(relative_step) {}

std::vector<double> NumericJacobian::Natural(const std::vector<double>& u) const {
  std::vector<double> theta(u.size());
  for (std::size_t j = 0; j < u.size(); ++j) theta[j] = parameters_[j].ToNatural(u[j]);
  return theta;
}

bool NumericJacobian::EvaluateShifted(const ResidualBlock& block, std::vector<double> u, int j,
                                      double shift, std::vector<double>& out, int* runs) const {
  // Counted before the evaluation, so a rejected point counts too.
  if (runs != nullptr) ++*runs;
  u[j] += shift;
  out.resize(block.NumResiduals());
  return block.Evaluate(Natural(u).data(), out.data());
}

bool NumericJacobian::Column(const ResidualBlock& block, const std::vector<double>& u,
                             const double* r0, int j, double* column, int* runs) const {
  const int n = block.NumResiduals();
  const double uj = u[j];
  const double lo = parameters_[j].SolverLower();
  const double hi = parameters_[j].SolverUpper();
  double h = relative_step_ * std::max(1.0, std::fabs(uj));
  std::vector<double> a, b;

  // True when neither the central pair nor a one-sided pair fits: in [0, 1] with uj = 0.4 and h =
  // 0.7, the step becomes 0.2.
  if (!(uj - h >= lo && uj + h <= hi) && !(uj + 2.0 * h <= hi) && !(uj - 2.0 * h >= lo)) {
    h = 0.5 * std::min(uj - lo, hi - uj);  // narrow interval: central, shrunk
    if (!(h > 0.0)) h = 0.5 * (hi - lo);
  }
  h = (uj + h) - uj;  // exactly representable step

  double sign = uj + 2.0 * h <= hi ? 1.0 : -1.0;  // one-sided: forward, else backward
  if (uj - h >= lo && uj + h <= hi) {
    const bool up = EvaluateShifted(block, u, j, h, a, runs);
    // Skipped when the upper point was rejected; up then tells which side is left to try.
    const bool down = up && EvaluateShifted(block, u, j, -h, b, runs);
    if (up && down) {
      const double inv = 1.0 / (2.0 * h);
      for (int i = 0; i < n; ++i) column[i] = (a[i] - b[i]) * inv;
      return true;
    }
    // The block's valid range ends within h on one side (a limit that is no
    // bound): the one-sided formula on the other.
    sign = up ? 1.0 : -1.0;
    if (!(sign > 0.0 ? uj + 2.0 * h <= hi : uj - 2.0 * h >= lo)) return false;
  }
  if (!EvaluateShifted(block, u, j, sign * h, a, runs) ||
      !EvaluateShifted(block, u, j, sign * 2.0 * h, b, runs))
    return false;
  // The sign turns the forward weights into the backward ones.
  const double inv = sign / (2.0 * h);
  for (int i = 0; i < n; ++i) column[i] = ((4.0 * a[i] - 3.0 * r0[i]) - b[i]) * inv;
  return true;
}

}  // namespace LeastSquares
