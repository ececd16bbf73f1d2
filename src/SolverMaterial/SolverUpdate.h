#ifndef FNV_SOLVERUPDATE_H
#define FNV_SOLVERUPDATE_H

#include <array>

#include "HelperFunction.h"
#include "Material.h"

// The model at one integration point of a finite-element solver: an
// objective update of the viscous state from F_n to F_n+1 over dt with a
// volumetric energy U(J) = K/2 (J - 1)^2, and its exact consistent tangent
// (docs/model.md, "The solver interface"). Pure: no global or static
// mutable state, no heap allocation; safe to call from many threads.

// Fixed layouts that a solver stores (PROPS, STATEV), version 1.
struct SolverLayout {
  static constexpr int kPropsVersion = 1;
  static constexpr int kProps = 19;       // NPROPS
  static constexpr int kStateVersion = 1;
  static constexpr int kState = 12;       // NSTATV
  static constexpr int kSubstepLimit = 1000;  // beyond it: SolverStatus::CutBack
};
// PROPS, version 1 (unused entries 0; codes are whole numbers stored as doubles):
//  0 layout version (1)            1 law: 1 neo-hookean, 2 humphrey, 3 yeoh
//  2 viscosity: 0 none (hyperelastic), 1 constant, 2 panda, 3 haupt
//  3 softening: 0 off, 1 on         4 bulk modulus K
//  5 equilibrium.c1  6 equilibrium.c2  7 viscous.c1  8 viscous.c2  9 viscosity.eta
// 10 viscosity.mu 11 viscosity.xi 12 viscosity.tau_max 13 viscosity.tau_min
// 14 viscosity.tau_q 15 viscosity.zeta 16 mullins.alpha 17 mullins.beta 18 mullins.gamma
//
// STATEV, version 1:
//  0 layout version: 0 = fresh (all zeros, as a solver initialises STATEV), 1 = written by this version
//  1..6 Cv^-1, components 11, 22, 33, 12, 13, 23 (symmetric; fresh: identity)
//  7 q (fresh 0)      8 Mullins maximum M (fresh 1, as a new FNVModel starts)
//  9 sub-steps taken in the last increment (output only)
// 10 dissipated energy per unit reference volume, accumulated (output only; never decreases)
// 11 reserved (0)

// One material for the solver: plain data, no heap.
struct SolverParameters {
  Material::Law law = Material::Law::NeoHookean;
  Material::Viscosity viscosity = Material::Viscosity::Constant;
  bool softening = false;
  double c1e = 0.0, c2e = 0.0, c1oe = 0.0, c2oe = 0.0;
  double eta = 0.0;
  double mu = 0.0, xi = 0.0, tauMax = 0.0, tauMin = 0.0, tauQ = 0.0, zeta = 0.0;
  double alpha = 0.0, beta = 0.0, gamma = 0.0;
  double bulkModulus = 0.0;  // K > 0

  // nullptr when props (nprops entries) is a valid version-1 layout of a
  // valid material, else the rule it breaks (static text). out is filled
  // as far as it could be read.
  static const char* FromProps(const double* props, int nprops, SolverParameters& out);
  // The material's parameters (those it does not use are 0) and K.
  static SolverParameters FromMaterial(const Material& m, double bulkModulus);
  void ToProps(double* props) const;  // the kProps entries
  // The same material as a Material (for the material file's full sentence
  // on a rejected set: Material::FirstViolation).
  Material ToMaterial() const;
  // nullptr when valid: the material file's rules (Material::FirstViolation)
  // and K positive and finite; else the rule broken (static text).
  const char* Check() const;
};

enum class SolverStatus {
  Ok,
  CutBack,              // the sub-step limit, or a result beyond double range: a smaller increment helps (suggestedRatio)
  NonFiniteInput,       // F_n, F_n+1 or dt not finite, or dt negative
  NonPositiveJacobian,  // det F_n or det F_n+1 <= 0
  BadState,             // wrong version, non-finite, Cv^-1 not positive definite, q or M out of range
  InvalidParameters     // SolverParameters::Check
};

struct SolverResult {
  Tensor3 cauchy{};                              // sigma at F_n+1 (zero when status != Ok)
  std::array<std::array<double, 6>, 6> ddsdde{};  // Jaumann rate of Kirchhoff / J, Voigt 11,22,33,12,13,23,
                                                  // tensor shear components: ddsdde[i][j] = d sigma_i / d eps_j
  std::array<double, SolverLayout::kState> state{};  // state at n+1 (== state_n when status != Ok)
  SolverStatus status = SolverStatus::Ok;
  const char* reason = nullptr;  // static text, nullptr when Ok
  int substeps = 0;
  double suggestedRatio = 1.0;  // for PNEWDT on CutBack (< 1)
};

// One increment from Fn to F1 over dt (>= 0; dt = 0: no viscous flow) from
// the state stateN (kState entries). Without tangent, ddsdde is zero.
SolverResult SolverUpdate(const SolverParameters& p, const Tensor3& Fn, const Tensor3& F1, double dt,
                          const double* stateN, bool tangent = true);

#endif
