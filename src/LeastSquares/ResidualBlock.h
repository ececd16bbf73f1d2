#ifndef RESIDUALBLOCK_H
#define RESIDUALBLOCK_H

namespace LeastSquares {

// One independent group of residuals (an experiment, or a chain of
// experiments run through one model): r(theta), with theta the natural values
// of all free parameters in the order they were added to the problem.
//
// Evaluate and Jacobian are called from several threads at once, at
// different theta: they must not change shared state.
class ResidualBlock {
public:
  virtual ~ResidualBlock() = default;
  virtual int NumResiduals() const = 0;
  // Writes NumResiduals() values; false when theta cannot be evaluated.
  virtual bool Evaluate(const double* theta, double* residuals) const = 0;
  // Analytic d r / d theta, row-major NumResiduals() x p. Blocks without one
  // return false and are differentiated numerically.
  virtual bool Jacobian(const double* /*theta*/, double* /*jacobian*/) const { return false; }
  virtual bool HasJacobian() const { return false; }
  // Residuals and the analytic Jacobian at one theta; blocks whose Jacobian
  // comes from the same pass as their residuals override it.
  virtual bool EvaluateWithJacobian(const double* theta, double* residuals, double* jacobian) const {
    return Evaluate(theta, residuals) && Jacobian(theta, jacobian);
  }
};

}  // namespace LeastSquares

#endif
