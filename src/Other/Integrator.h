#ifndef TAVIK_INTEGRATOR_H
#define TAVIK_INTEGRATOR_H

#include "GenericODEFunction.h"
#include "Matrix.h"

namespace Tavik {

// One explicit step of size dt, y updated in place. param is handed unchanged
// to every call of derivs; every stage sees the state at the start of the step.
void IntegrateForwardEuler(GenericODEFunction& derivs, Vector& y, const Vector& param, double dt);
void IntegrateImprovedEuler(GenericODEFunction& derivs, Vector& y, const Vector& param, double dt);
void IntegrateRungeKutta4(GenericODEFunction& derivs, Vector& y, const Vector& param, double dt);
// Fifth-order solution of the Fehlberg 4(5) pair; no error estimate.
void IntegrateRungeKuttaFehlberg(GenericODEFunction& derivs, Vector& y, const Vector& param,
                                 double dt);

// One implicit step of y' = a * y for a square a with as many columns as y has
// elements. The caller's matrix is not modified.
void IntegrateBackwardEuler(const Matrix<double>& a, Vector& y, double dt);
// Implicit midpoint rule: y + dt * a * (I - dt/2 * a)^-1 * y.
void IntegrateBackwardRungeKutta2(const Matrix<double>& a, Vector& y, double dt);

}  // namespace Tavik

#endif
