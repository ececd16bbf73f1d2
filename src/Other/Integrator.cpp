/*
 * Advances the state of an ODE system by one step of size dt, overwriting y. The explicit methods
 * evaluate derivs at y and then at trial states held in a separate vector, and change y only in
 * the last loop, once the slopes they combine are known. The implicit methods take a linear system
 * given by a matrix and solve for the new state with a dense LU solve on a copy. Nothing is kept
 * between calls, so step size control and the loop over time are left to the caller.
 */
#include "Integrator.h"

#include <cstddef>

#include "AlwaysAssert.h"

#include "MatrixOperations.h"
#include "MatrixSolverDirect.h"

namespace Tavik {

// For y' = -y, y = 1 and dt = 0.1 the slope is -1 and the result 0.9.
void IntegrateForwardEuler(GenericODEFunction& derivs, Vector& y, const Vector& param, double dt) {
  const Vector k1 = derivs(y, param);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = y[i] + k1[i] * dt;
}

// The explicit midpoint rule: the first slope serves only to reach the half step. With y' = -y, y
// = 1 and dt = 0.1, yt is 0.95, the slope there -0.95 and the result 0.905.
void IntegrateImprovedEuler(GenericODEFunction& derivs, Vector& y, const Vector& param, double dt) {
  Vector yt = y;
  Vector k1 = derivs(y, param);
  for (std::size_t i = 0; i < y.size(); ++i) yt[i] = y[i] + k1[i] * (dt * 0.5);
  // The midpoint slope replaces the first one.
  k1 = derivs(yt, param);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = y[i] + k1[i] * dt;
}

void IntegrateRungeKutta4(GenericODEFunction& derivs, Vector& y, const Vector& param, double dt) {
  const std::size_t n = y.size();
  // The copy gives yt its size; each loop below overwrites all its elements, starting from y and
  // not from the previous trial state.
  Vector yt = y;
  const Vector k1 = derivs(y, param);
  for (std::size_t i = 0; i < n; ++i) yt[i] = y[i] + k1[i] * (dt * 0.5);
  const Vector k2 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) yt[i] = y[i] + k2[i] * (dt * 0.5);
  const Vector k3 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) yt[i] = y[i] + k3[i] * dt;
  const Vector k4 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) {
    // The weights 1, 2, 2, 1 sum to 6, so a constant slope moves y by exactly one dt of it, up to
    // rounding.
    y[i] = y[i] + (((k1[i] + 2.0 * k2[i]) + 2.0 * k3[i]) + k4[i]) * (dt / 6.0);
  }
}

void IntegrateRungeKuttaFehlberg(GenericODEFunction& derivs, Vector& y, const Vector& param,
                                 double dt) {
  // Digit: the stage derivative weighted; letter: the stage whose trial state
  // it enters (a = second ... e = sixth). Each is the double nearest its fraction.
  const double k1a = 0.25;                  // 1/4
  // The factors of a stage sum to the fraction of the step at which it is evaluated, here 3/32 +
  // 9/32 = 3/8. As the system is autonomous, that time is never passed to derivs.
  const double k1b = 0.09375;               // 3/32
  const double k2b = 0.28125;               // 9/32
  const double k1c = 0.8793809740555303;    // 1932/2197
  const double k2c = -3.277196176604461;    // -7200/2197
  const double k3c = 3.3208921256258535;    // 7296/2197
  const double k1d = 2.0324074074074074;    // 439/216
  const double k2d = -8.0;                  // -8
  const double k3d = 7.173489278752436;     // 3680/513
  const double k4d = -0.20589668615984405;  // -845/4104
  const double k1e = -0.2962962962962963;   // -8/27
  const double k2e = 2.0;                   // 2
  const double k3e = -1.3816764132553607;   // -3544/2565
  const double k4e = 0.4529727095516569;    // 1859/4104
  const double k5e = -0.275;                // -11/40
  // Weights of the fifth-order solution; the second stage has weight 0.
  const double w1 = 0.11851851851851852;  // 16/135
  const double w3 = 0.5189863547758284;   // 6656/12825
  const double w4 = 0.5061314903420167;   // 28561/56430
  const double w5 = -0.18;                // -9/50
  const double w6 = 0.03636363636363636;  // 2/55

  const std::size_t n = y.size();
  Vector yt = y;
  const Vector k1 = derivs(y, param);
  for (std::size_t i = 0; i < n; ++i) yt[i] = y[i] + k1[i] * (dt * k1a);
  const Vector k2 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) yt[i] = y[i] + (k1b * k1[i] + k2b * k2[i]) * dt;
  const Vector k3 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) {
    yt[i] = y[i] + ((k1c * k1[i] + k2c * k2[i]) + k3c * k3[i]) * dt;
  }
  const Vector k4 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) {
    yt[i] = y[i] + (((k1d * k1[i] + k2d * k2[i]) + k3d * k3[i]) + k4d * k4[i]) * dt;
  }
  const Vector k5 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) {
    yt[i] = y[i] +
            ((((k1e * k1[i] + k2e * k2[i]) + k3e * k3[i]) + k4e * k4[i]) + k5e * k5[i]) * dt;
  }
  const Vector k6 = derivs(yt, param);
  for (std::size_t i = 0; i < n; ++i) {
    // k2 is missing here because its weight is 0, but it still shapes the later trial states. The
    // five weights sum to 1.
    y[i] = y[i] + ((((w1 * k1[i] + w3 * k3[i]) + w4 * k4[i]) + w5 * k5[i]) + w6 * k6[i]) * dt;
  }
}

void IntegrateBackwardEuler(const Matrix<double>& a, Vector& y, double dt) {
  // The substitution would accept a y longer than the matrix and leave the surplus unchanged, so
  // equality is demanded here. That a is square is asserted in LUDecomposition.
  ALWAYS_ASSERT(y.size() == a.number_of_columns);
  // Iteration matrix I - dt * a, factorised in a private copy.
  Matrix<double> a_copy(a);
  a_copy.MultiplyByConstant(-dt);
  // Must follow the scaling, or the added 1 would be multiplied by -dt too. Offset 0 is the main
  // diagonal.
  a_copy.AddConstantToDiagonal(1.0, 0, true);
  y = SolveDenseMatrixDirect(a_copy, y);
}

void IntegrateBackwardRungeKutta2(const Matrix<double>& a, Vector& y, double dt) {
  ALWAYS_ASSERT(y.size() == a.number_of_columns);
  // Stage value y1 from (I - dt/2 * a) * y1 = y, then y += dt * a * y1.
  Matrix<double> a_copy(a);
  a_copy.MultiplyByConstant((-dt) / 2.0);
  a_copy.AddConstantToDiagonal(1.0, 0, true);
  const Vector y1 = SolveDenseMatrixDirect(a_copy, y);
  // Needs the caller's a, since the solve has overwritten a_copy with its LU factors. The size
  // assertion above also keeps this product from coming back empty.
  Vector forward_soln = MatrixVectorProduct(a, y1);
  for (double& element : forward_soln) element = element * dt;
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = y[i] + forward_soln[i];
}

}  // namespace Tavik
