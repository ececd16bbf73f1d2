#ifndef FNV_STEPCHECK_H
#define FNV_STEPCHECK_H

#include <string>

#include "FNVUpdate.h"
#include "HelperFunction.h"
#include "Material.h"

// The range of one stress update of FNVModel, checked before the model takes
// the step. The model stops the process at its own checks (det F ≠ 0, a
// positive viscosity, a softening factor of at most one), and beyond them
// yields NaN or a diverging Runge–Kutta step without a word. So the values
// the model will compute are predicted with its own arithmetic: the
// HelperFunction Tensor3 operations and the model's formulas in the model's
// order, so that each equals the model's bit for bit. Before a step from
// F_old to F in dt, with the viscous branch at Be:
//   - the kinematics: det F ≠ 0, and F⁻¹, B = F Fᵀ, L, |B|, |D| finite;
//   - nonlinear viscosity: dt (1/τ_q + ζ |D|) ≤ 1, which keeps the explicit
//     Euler update of the internal variable q in [0, 1];
//   - the viscosity η of the step, and 2/η, positive and finite;
//   - the stability of the explicit Runge–Kutta step of Be:
//     dt k ≤ kRungeKuttaLimit, k a bound of the relaxation rate of the
//     viscous branch linearised about Be (4 W1 / η at Be = I, W1 = ∂W/∂I1
//     of its law);
//   - Mullins softening: (m/M)^γ and (m/M)^γ (M − m) finite, and the
//     factor κ a number ≤ 1.
// After the step: the stress, Be and σoe finite.
//
// q and the Mullins maximum M are private to the model. The check carries
// copies, started as a new model starts them (q = 0, M = 1) and advanced with
// each step the model takes, so it follows one model object from its
// construction (HistoryRunner pairs them).
class StepCheck {
public:
  // The largest dt k for which the classical Runge–Kutta step does not
  // amplify a mode that decays at the rate k: on the negative real axis its
  // factor R(z) = 1 + z + z²/2 + z³/6 + z⁴/24 has |R| ≤ 1 for -2.785... ≤ z ≤ 0,
  // where R(z) = 1 at z the real root of z³ + 4z² + 12z + 24 = 0.
  static constexpr double kRungeKuttaLimit = 2.785293563405282;

  // The bound k of the relaxation rate of a viscous branch of the law with
  // the coefficients c1oe, c2oe at a state Be of the invariants I1 = tr Be,
  // |dev Be| and tr(Be dev(Be)²) (stretching = sqrt(I1 tr(Be dev(Be)²))),
  // with the viscosity eta; Before checks dt k against kRungeKuttaLimit.
  // W1 and W1Slope: ViscousW1 of the branch's law at I1.
  static double RelaxationRate(double W1, double W1Slope, double I1, double devNorm, double stretching,
                               double eta);
  // ∂W/∂I1 of a viscous branch's law, and into slope its derivative in I1.
  static double ViscousW1(Material::Law law, double c1oe, double c2oe, double I1, double& slope);

  // The material of the model; its values are read, not checked.
  explicit StepCheck(const Material& material);

  // Empty when the model can take the step; else the reason, one sentence.
  std::string Before(const Tensor3& F, const Tensor3& F_old, const Tensor3& Be, double dt);
  // The same, forming the step's kinematics into k (FNVUpdate::StepKinematics
  // with its norms, once det F is known to be nonzero) for the model's
  // FNVModel::UpdateStress, so that the step's F⁻¹, B, L, D and norms are
  // formed once. k is complete when the result is empty.
  std::string Before(const Tensor3& F, const Tensor3& F_old, const Tensor3& Be, double dt,
                     FNVUpdate::Kinematics& k);
  // The viscosity of the step last passed by Before, as the model forms it
  // (FNVUpdate::Viscosity from the same q): the model's
  // FNVModel::UpdateStress takes it instead of forming it again.
  double StepViscosity() const { return stepEta; }
  // The model took the step last passed by Before: q and M advance with it.
  void Taken();
  // Empty when the results of a step are finite numbers; else the reason.
  static std::string After(const Tensor& stress, const Tensor& Be, const Tensor& Soe);
  static std::string After(const Tensor3& stress, const Tensor3& Be, const Tensor3& Soe);

private:
  Material::Law law;
  Material::Viscosity viscosity;
  bool mullins;
  double c1oe = 0.0, c2oe = 0.0, eta = 0.0;
  double mu = 0.0, xi = 0.0, tauMax = 0.0, tauMin = 0.0, tauQ = 0.0, zeta = 0.0;
  double alpha = 0.0, beta = 0.0, gamma = 0.0;
  double q = 0.0, M = 1.0;
  double nextQ = 0.0, nextM = 1.0;
  double stepEta = 0.0;
  FNVUpdate::Coefficients<double> forms;  // the nonlinear viscosity's, as the model's
};

#endif
