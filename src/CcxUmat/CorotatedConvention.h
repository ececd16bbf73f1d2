#ifndef FNV_COROTATEDCONVENTION_H
#define FNV_COROTATEDCONVENTION_H

#include <array>

#include "HelperFunction.h"

// CalculiX's interface for Abaqus-style materials under large deformation
// (@ABAQUSNL_) works in the frame of the material: with F = R U, it passes
// STRAN = ln U (and DSTRAN, its increment; engineering shear) and expects
// the corotated Cauchy stress R^T sigma R, which for an objective material is
// sigma(U); it turns the returned 6 x 6 tangent H into its own dS/dE by
// U^-1 U^-1 on both index pairs, without dividing by J. The tangent that
// gives the exact dS/dE is therefore, at F = U, the tangent of the Oldroyd
// (convected) rate of the Kirchhoff stress tau = J sigma,
//   L_v tau = tau' - l tau - tau l^T = F (dS/dt) F^T,
// while Abaqus' DDSDDE is the tangent of the Jaumann rate over J,
//   tau^J = tau' - w tau + tau w = L_v tau + d tau + tau d,
// so that, per component (symmetrised in k, l),
//   H_ijkl = J DDSDDE_ijkl - (d_ik tau_jl + tau_ik d_jl + d_il tau_jk + tau_il d_jk) / 2.
// Voigt order 11, 22, 33, 12, 13, 23 with tensor shear components, as both
// interfaces use.
//
// U comes from ccx's strain, not from DFGRD1: in the first iteration of an
// increment ccx passes DFGRD1 at the predicted F but the strain (and the U
// it converts the results with) of the start, and the two must agree.
class CorotatedConvention {
public:
  using Voigt66 = std::array<std::array<double, 6>, 6>;

  // U = exp(h) for the logarithmic strain h in Voigt order with engineering
  // shear (2 h_12, 2 h_13, 2 h_23), as ccx passes STRAN: the eigenvectors by
  // cyclic Jacobi rotations, to round-off.
  static Tensor3 Stretch(const double* logarithmicStrain);
  static double Determinant(const Tensor3& A);
  // The tangent ccx wants from Abaqus' DDSDDE and sigma at F = U (J = det U).
  static Voigt66 Tangent(double J, const Tensor3& sigma, const Voigt66& ddsdde);
};

#endif
