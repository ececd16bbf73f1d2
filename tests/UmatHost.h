#ifndef QUORVEL_UMATHOST_H
#define QUORVEL_UMATHOST_H

#include <array>
#include <string>
#include <vector>

#include "HelperFunction.h"

// A single element of our own, homogeneously deformed, that calls the user
// material as an implicit Abaqus-like solver does: per increment F_n and
// F_n+1 as DFGRD0 and DFGRD1, DTIME, TIME (step and total time at the start
// of the increment), STRAN and DSTRAN from logarithmic strains (engineering
// shear), DROT from the rotations of the polar decompositions, NTENS 6, NDI
// 3, NSHR 3, PNEWDT 1 on entry, and STATEV: a copy of the committed state for
// every iteration, kept only when the increment converges.
//
// The element is loaded by mixed boundary conditions: every component of F
// is prescribed except those named free, whose conjugate Cauchy stress
// components must vanish (traction-free faces). Newton solves for the free
// components with the material's DDSDDE: the Jaumann rate of the Kirchhoff
// stress over J gives, for a change dF of F,
//   d sigma = C : D + W sigma - sigma W - sigma tr D,  dF F^-1 = D + W,
// the solver's own use of the tangent (C : D in Voigt form with engineering
// shear strains 2 D_ij).
class UmatHost {
public:
  struct Free {
    int i, j;  // F_ij free, sigma_ij = 0
  };
  // Of one call of umat_.
  struct Call {
    std::array<double, 6> stress{};
    std::array<double, 36> ddsdde{};  // Fortran order: DDSDDE(i,j) at [i + 6 j]
    std::array<double, 12> statev{};
    double pnewdt = 1.0;
  };
  struct Increment {
    bool converged = false;
    int cutBacks = 0;                // increments repeated smaller on PNEWDT < 1
    std::vector<double> residuals;   // max |free stress| / max(scale, max |stress|), per iteration of the last try
  };

  UmatHost(std::vector<double> props, std::string name = "QUORVEL-MAT", int element = 1, int point = 1);

  // umat_ once, as the solver calls it.
  Call Material(const Tensor3& Fn, const Tensor3& F1, double dt, const std::array<double, 12>& state) const;

  // One increment to target (its prescribed components; the free ones start
  // from the last converged values) over dt; on PNEWDT < 1 the increment is
  // repeated over dt PNEWDT towards the interpolated target, up to 20 times.
  Increment Step(const Tensor3& target, double dt, const std::vector<Free>& free);

  const Tensor3& F() const { return F_; }
  const std::array<double, 6>& Stress() const { return stress_; }
  const std::array<double, 12>& State() const { return state_; }
  double Time() const { return time_; }
  // The smallest stress Newton measures its residual against: converged
  // at 1e-11 of the larger of it and the largest stress.
  double scale = 1.0;

  // sigma (3 x 3) from the Voigt stress 11, 22, 33, 12, 13, 23.
  static Tensor3 Tensor(const std::array<double, 6>& voigt);
  // The logarithmic strain ln V in Voigt order with engineering shear.
  static std::array<double, 6> LogStrain(const Tensor3& F);

private:
  std::vector<double> props_;
  std::string name_;
  int element_, point_;
  Tensor3 F_;
  std::array<double, 6> stress_{};
  std::array<double, 12> state_{};  // fresh: zeros, as a solver initialises STATEV
  double time_ = 0.0;
  int increment_ = 0;
};

#endif
