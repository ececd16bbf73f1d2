#ifndef PARAMETER_H
#define PARAMETER_H

#include <limits>
#include <string>

namespace LeastSquares {

// How a parameter is represented to the solver. Parameters that span decades
// (moduli, viscosities, time constants) are solved as u = log(theta): a step
// in u is a relative change, and theta stays positive without a bound. The
// others are solved as u = theta / typical, so that every solver coordinate
// is of order one.
enum class Scale { Linear, Log };

struct Parameter {
  std::string name;
  double start = 0.0;
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  Scale scale = Scale::Linear;
  // Size of the parameter for the linear form; 0 takes |start| (or 1 when the
  // start is zero).
  double typical = 0.0;

  // The linear form's divisor (1 for the log form).
  double Typical() const;
  double ToSolver(double theta) const;
  // theta(u), clamped into [lower, upper], and the bound itself at a bound's
  // solver coordinate: exp(log(x)) may land a rounding off a bound, on either
  // side, and the residuals must never see a value outside it nor a
  // parameter held on a bound report another value.
  double ToNatural(double u) const;
  // d theta / d u at u.
  double Derivative(double u) const;
  // The bounds in solver coordinates (infinite when absent).
  double SolverLower() const;
  double SolverUpper() const;
  // Empty when the definition is usable, else what is wrong with it.
  std::string Problem() const;
};

}  // namespace LeastSquares

#endif
