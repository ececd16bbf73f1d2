#ifndef FNV_COROTATEDCONVENTION_H
#define FNV_COROTATEDCONVENTION_H

#include <array>

#include "HelperFunction.h"

// CalculiX's interface for Abaqus-style materials under large deformation
// (@ABAQUSNL_) works in the frame of the material: with F = R U, it passes
// and expects the corotated Cauchy stress R^T sigma R, and it turns the
// returned 6 x 6 tangent H into its own dS/dE by S = U^-1 (.) U^-1 on both
// index pairs, without dividing by J. The tangent that gives the exact dS/dE
// is therefore the R^T-rotated tangent of the Oldroyd (convected) rate of the
// Kirchhoff stress tau = J sigma:
//   L_v tau = tau' - l tau - tau l^T = F (dS/dt) F^T,
// while Abaqus' DDSDDE is the tangent of the Jaumann rate over J,
//   tau^J = tau' - w tau + tau w = L_v tau + d tau + tau d,
// so that, per component (symmetrised in k, l),
//   c_ijkl = J DDSDDE_ijkl - (d_ik tau_jl + tau_ik d_jl + d_il tau_jk + tau_il d_jk) / 2,
//   H_ijkl = R_ai R_bj R_ck R_dl c_abcd.
// Voigt order 11, 22, 33, 12, 13, 23 with tensor shear components, as both
// interfaces use.
class CorotatedConvention {
public:
  using Voigt66 = std::array<std::array<double, 6>, 6>;

  // The rotation of the polar decomposition F = R U (det F > 0): scaled
  // Newton iterations X <- (g X + X^-T / g) / 2, orthogonal to round-off.
  static Tensor3 Rotation(const Tensor3& F);
  static double Determinant(const Tensor3& A);
  // R^T sigma R.
  static Tensor3 Corotated(const Tensor3& R, const Tensor3& sigma);
  // The tangent ccx wants from Abaqus' DDSDDE at F (J = det F) and sigma.
  static Voigt66 Tangent(const Tensor3& R, double J, const Tensor3& sigma, const Voigt66& ddsdde);
};

#endif
