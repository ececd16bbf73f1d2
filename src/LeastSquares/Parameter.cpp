/*
 * Converts a parameter between its natural value and its solver coordinate, by logarithm or by
 * division by a typical size. The solver bounds come from the same conversion, and ToNatural
 * compares with them before it converts.
 */
#include "Parameter.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace LeastSquares {

double Parameter::Typical() const {
  if (scale == Scale::Log) return 1.0;
  if (typical > 0.0) return typical;
  // The divisor must be positive to keep the bounds in order: a start of -250 gives 250.
  return start != 0.0 ? std::fabs(start) : 1.0;
}

double Parameter::ToSolver(double theta) const {
  return scale == Scale::Log ? std::log(theta) : theta / Typical();
}

double Parameter::ToNatural(double u) const {
  if (u <= SolverLower()) return lower;
  if (u >= SolverUpper()) return upper;
  const double theta = scale == Scale::Log ? std::exp(u) : u * Typical();
  return std::min(std::max(theta, lower), upper);
}

double Parameter::Derivative(double u) const {
  // Not clamped, unlike ToNatural: beyond a bound this is still the slope of the plain conversion.
  return scale == Scale::Log ? std::exp(u) : Typical();
}

double Parameter::SolverLower() const {
  // The logarithm is not finite here, so such a bound sets no limit in u.
  if (scale == Scale::Log && lower <= 0.0) return -std::numeric_limits<double>::infinity();
  return std::isinf(lower) ? lower : ToSolver(lower);
}

double Parameter::SolverUpper() const {
  return std::isinf(upper) ? upper : ToSolver(upper);
}

std::string Parameter::Problem() const {
  std::ostringstream what;
  // The first defect found is the one reported. NaN is ruled out before the comparisons, where it
  // would be reported as a wrong order.
  if (!std::isfinite(start)) {
    what << "start value is not a finite number";
  } else if (std::isnan(lower) || std::isnan(upper)) {
    what << "a bound is not a number";
  } else if (!(lower < upper)) {
    what << "lower bound " << lower << " is not below upper bound " << upper;
  } else if (!(lower <= start && start <= upper)) {
    what << "start value " << start << " lies outside the bounds [" << lower << ", " << upper
         << "]";
  } else if (scale == Scale::Log && !(start > 0.0)) {
    what << "start value " << start << " must be positive for the logarithmic form";
  } else if (scale == Scale::Log && upper <= 0.0) {
    what << "upper bound must be positive for the logarithmic form";
  }
  return what.str();
}

}  // namespace LeastSquares
