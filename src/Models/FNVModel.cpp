#include "FNVModel.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

using std::isnan;

namespace {

const char* const kNoLawMessage = "Error: No material law has been provided !!! ";
const char* const kNeoHookeanMessage = "Error: Invalid NeoHookean material parameters !!! ";
const char* const kHumphreyMessage = "Error: Invalid Humphrey material parameters !!! ";
const char* const kYeohMessage = "Error: Invalid Yeoh material parameters !!! ";

// User-level errors: one flushed line on standard error, then status -1.
[[noreturn]] void ExitWithMessage(const char* message) {
  std::cerr << message << std::endl;
  std::exit(-1);
}

// Stress factors of the two-coefficient laws for the first invariant I1, in
// the rounding order that both branches share.
double HumphreyFactor(double C1, double C2, double I1) {
  double a = (2 * C1) * C2;
  double e = std::exp((I1 - 3.0) * C2);
  return e * a;
}

double YeohFactor(double C1, double C2, double I1) {
  double t = (I1 - 3.0) * C2;
  t = 2 * t;
  t = t + C1;
  return 2 * t;
}

}  // namespace

FNVModel::FNVModel()
    : rMaterial(NotAssigned),
      rViscosity(Panda),
      q_nvp(0.0),
      IsViscosityNonlinear(false),
      M_mullin(1.0),
      IsMullinEffectPresent(false) {}

void FNVModel::SetViscosityType(ViscosityType mViscosity) { rViscosity = mViscosity; }

// ---- Setters: law, coefficients, viscosity, Mullins values, then validation
// of the stored members.

void FNVModel::SetNeoHookeanMaterialParams(double rC1e, double rC1oe, double rEta_viscosity) {
  AssignNeoHookean(rC1e, rC1oe);
  Eta_NH = rEta_viscosity;
  ValidateParams(Eta_NH);
}

void FNVModel::SetNeoHookeanMaterialParams(double rC1e, double rC1oe, Vector rEta_viscosity) {
  AssignNeoHookean(rC1e, rC1oe);
  StoreNonlinearViscosity(rEta_viscosity);
  ValidateParams(mu_nvp);
}

void FNVModel::SetNeoHookeanMaterialParams(double rC1e, double rC1oe, Vector rEta_viscosity,
                                           Vector rMullinParams) {
  AssignNeoHookean(rC1e, rC1oe);
  StoreNonlinearViscosity(rEta_viscosity);
  StoreMullinParams(rMullinParams);
  ValidateParams(mu_nvp);
}

void FNVModel::SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                         double rEta_viscosity) {
  AssignHumphrey(rC1e, rC2e, rC1oe, rC2oe);
  Eta_HM = rEta_viscosity;
  ValidateParams(Eta_HM);
}

void FNVModel::SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                         Vector rEta_viscosity) {
  AssignHumphrey(rC1e, rC2e, rC1oe, rC2oe);
  StoreNonlinearViscosity(rEta_viscosity);
  ValidateParams(mu_nvp);
}

void FNVModel::SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                         Vector rEta_viscosity, Vector rMullinParams) {
  AssignHumphrey(rC1e, rC2e, rC1oe, rC2oe);
  StoreNonlinearViscosity(rEta_viscosity);
  StoreMullinParams(rMullinParams);
  ValidateParams(mu_nvp);
}

void FNVModel::SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                         double rEta_viscosity, Vector rMullinParams) {
  AssignHumphrey(rC1e, rC2e, rC1oe, rC2oe);
  Eta_HM = rEta_viscosity;
  IsViscosityNonlinear = false;
  StoreMullinParams(rMullinParams);
  ValidateParams(Eta_HM);
}

void FNVModel::SetYeohMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                     double rEta_viscosity) {
  AssignYeoh(rC1e, rC2e, rC1oe, rC2oe);
  Eta_YM = rEta_viscosity;
  ValidateParams(Eta_YM);
}

void FNVModel::SetYeohMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                     Vector rEta_viscosity) {
  AssignYeoh(rC1e, rC2e, rC1oe, rC2oe);
  StoreNonlinearViscosity(rEta_viscosity);
  ValidateParams(mu_nvp);
}

void FNVModel::SetYeohMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                     Vector rEta_viscosity, Vector rMullinParams) {
  AssignYeoh(rC1e, rC2e, rC1oe, rC2oe);
  StoreNonlinearViscosity(rEta_viscosity);
  StoreMullinParams(rMullinParams);
  ValidateParams(mu_nvp);
}

// The law and its coefficients; the two-coefficient laws take their
// arguments in the order C1e, C2e, C1oe, C2oe.
void FNVModel::AssignNeoHookean(double rC1e, double rC1oe) {
  rMaterial = NeoHookean;
  C1e_NH = rC1e;
  C1oe_NH = rC1oe;
}

void FNVModel::AssignHumphrey(double rC1e, double rC2e, double rC1oe, double rC2oe) {
  rMaterial = Humphrey;
  C1e_HM = rC1e;
  C2e_HM = rC2e;
  C1oe_HM = rC1oe;
  C2oe_HM = rC2oe;
}

void FNVModel::AssignYeoh(double rC1e, double rC2e, double rC1oe, double rC2oe) {
  rMaterial = Yeoh;
  C1e_YM = rC1e;
  C2e_YM = rC2e;
  C1oe_YM = rC1oe;
  C2oe_YM = rC2oe;
}

// The values are read by position, so a short Vector is rejected before any
// element is read or any member changed.
void FNVModel::StoreNonlinearViscosity(const Vector& rEta_viscosity) {
  if (rEta_viscosity.size() < 6) RejectParams();
  IsViscosityNonlinear = true;
  mu_nvp = rEta_viscosity[0];
  xi_nvp = rEta_viscosity[1];
  tau_max_nvp = rEta_viscosity[2];
  tau_min_nvp = rEta_viscosity[3];
  tau_q_nvp = rEta_viscosity[4];
  zeta_nvp = rEta_viscosity[5];
}

void FNVModel::StoreMullinParams(const Vector& rMullinParams) {
  if (rMullinParams.size() < 3) RejectParams();
  IsMullinEffectPresent = true;
  alpha_mullin = rMullinParams[0];
  beta_mullin = rMullinParams[1];
  gamma_mullin = rMullinParams[2];
}

std::string FNVModel::ParameterRuleViolation(MaterialType rLaw, double rC1e, double rC2e,
                                             double rC1oe, double rC2oe, double rViscosity) {
  if (rLaw == NotAssigned) return "no material law has been chosen";
  if (rC1e <= 0.0) return "C1e, the equilibrium coefficient, must be positive";
  if (rLaw == Humphrey && rC2e <= 0.0) return "C2e, the equilibrium exponent, must be positive";
  if (rC1oe < 0.0) return "C1oe, the viscous branch's coefficient, must not be negative";
  if (rLaw == Humphrey && rC2oe != rC2e)
    return "C2oe, the viscous branch's exponent, must equal the equilibrium exponent C2e "
           "(the Humphrey law has one exponent for both branches)";
  if (rViscosity <= 0.0)
    return "Eta, the viscosity (the constant, or mu of the nonlinear form), must be positive";
  return std::string();
}

// The stored members of the active law against the shared rules; viscosity is
// the stored linear viscosity or mu_nvp.
void FNVModel::ValidateParams(double viscosity) {
  std::string violation;
  switch (rMaterial) {
    case NeoHookean:
      violation = ParameterRuleViolation(NeoHookean, C1e_NH, 0.0, C1oe_NH, 0.0, viscosity);
      break;
    case Humphrey:
      violation = ParameterRuleViolation(Humphrey, C1e_HM, C2e_HM, C1oe_HM, C2oe_HM, viscosity);
      break;
    case Yeoh:
      violation = ParameterRuleViolation(Yeoh, C1e_YM, C2e_YM, C1oe_YM, C2oe_YM, viscosity);
      break;
    case NotAssigned:
      break;
  }
  if (!violation.empty()) RejectParams();
}

void FNVModel::RejectParams() {
  switch (rMaterial) {
    case NeoHookean:
      ExitWithMessage(kNeoHookeanMessage);
    case Humphrey:
      ExitWithMessage(kHumphreyMessage);
    default:
      ExitWithMessage(kYeohMessage);
  }
}

// ---- Stress update

void FNVModel::CalculateStress(Tensor& F, Tensor& F_old, Tensor& Soe, Tensor& Be, double dt,
                               Tensor& ReturnStress, StressType rStressType,
                               LoadingType rLoadingType) {
  if (rMaterial == NotAssigned) ExitWithMessage(kNoLawMessage);

  HelperFunction HObj;

  double eta_viscosity = 0.0;
  if (IsViscosityNonlinear == false) {
    switch (rMaterial) {
      case NeoHookean: eta_viscosity = Eta_NH; break;
      case Humphrey: eta_viscosity = Eta_HM; break;
      case Yeoh: eta_viscosity = Eta_YM; break;
      case NotAssigned: break;
    }
  }

  Tensor Se = HObj.ZeroTensor(3.0);
  Tensor S_Cauchy = HObj.ZeroTensor(3.0);
  Tensor ZeroTensor = HObj.ZeroTensor(3.0);

  // Kinematics. L is the velocity gradient of the step from a backward
  // difference; it is held for all four Runge–Kutta stages.
  Tensor InvF = HObj.Inverse(F);
  Tensor InvtransF = HObj.Transpose(InvF);
  Tensor transF = HObj.Transpose(F);
  Tensor B = HObj.Multiply(F, transF);
  Tensor Fdot = HObj.Subtract(F, F_old);
  Fdot = HObj.Multiply(1.0 / dt, Fdot);
  Tensor L = HObj.Multiply(Fdot, InvF);
  Tensor transL = HObj.Transpose(L);

  // Nonlinear viscosity: one explicit Euler step of q_nvp, then the viscosity
  // of the step from the new q_nvp.
  if (IsViscosityNonlinear) {
    if (rViscosity == Panda || rViscosity == Haupt) {
      Tensor D = HObj.Add(L, transL);
      D = HObj.Multiply(0.5, D);
      double magB = std::sqrt(HObj.Contraction(B, B));
      double magD = std::sqrt(HObj.Contraction(D, D));

      double a = zeta_nvp * magD;
      double b = (1 - q_nvp) * a;
      double c = q_nvp / tau_q_nvp;
      q_nvp = (b - c) * dt + q_nvp;
      double tau_k = q_nvp * tau_min_nvp + tau_max_nvp * (1 - q_nvp);

      if (rViscosity == Panda) {
        eta_viscosity = (std::pow(magB, xi_nvp) * mu_nvp) / (1.0 / tau_k + magD);
      } else {
        eta_viscosity = (mu_nvp * magB) / (1.0 / tau_k + xi_nvp * magD);
      }
    } else {
      eta_viscosity = -1.0;
    }
  }

  assert(eta_viscosity > 0.0);
  assert(isnan(eta_viscosity) ==false);

  Tensor II = HObj.Identity(3);

  // Classical Runge–Kutta step; every stage starts from the step's initial Be,
  // and the caller's Be is written only at the end.
  Tensor temp_Be = Be;
  Tensor temp_Soe;
  Tensor K1_RK4, K2_RK4, K3_RK4, K4_RK4;

  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K1_RK4);

  Tensor tBe = HObj.Multiply(dt / 2.0, K1_RK4);
  temp_Be = HObj.Add(Be, tBe);
  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K2_RK4);

  tBe = HObj.Multiply(dt / 2.0, K2_RK4);
  temp_Be = HObj.Add(Be, tBe);
  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K3_RK4);

  tBe = HObj.Multiply(dt, K3_RK4);
  temp_Be = HObj.Add(Be, tBe);
  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K4_RK4);

  K2_RK4 = HObj.Multiply(2.0, K2_RK4);
  K3_RK4 = HObj.Multiply(2.0, K3_RK4);
  Tensor slope = HObj.Add(K1_RK4, K2_RK4, K3_RK4, K4_RK4);
  slope = HObj.Multiply(dt / 6.0, slope);
  Be = HObj.Add(Be, slope);

  // Overstress of the new Be (the very formulas of the stages) and the
  // equilibrium stress of B.
  Calculate_Soe(Be, Soe);
  double I1B = HObj.Trace(B);
  double factor = 0.0;
  switch (rMaterial) {
    case NeoHookean: factor = C1e_NH + C1e_NH; break;
    case Humphrey: factor = HumphreyFactor(C1e_HM, C2e_HM, I1B); break;
    case Yeoh: factor = YeohFactor(C1e_YM, C2e_YM, I1B); break;
    case NotAssigned: break;
  }
  Se = HObj.Multiply(factor, B);

  S_Cauchy = HObj.Add(Se, Soe);

  // Uniaxial loading: the lateral direction [2][2] is traction free, and its
  // normal stress is removed as a hydrostatic pressure.
  if (rLoadingType == UniaxialLoading) {
    double pressure = Soe[2][2] + Se[2][2];
    Tensor tPressure = HObj.Multiply(pressure, II);
    S_Cauchy = HObj.Subtract(S_Cauchy, tPressure);
  }

  // Mullins softening of the returned stress only, against the largest
  // stretch measure met since construction.
  if (IsMullinEffectPresent) {
    double m_mullin = std::sqrt(HObj.Contraction(B, B));
    if (m_mullin > M_mullin) M_mullin = m_mullin;
    double x = std::pow(m_mullin / M_mullin, gamma_mullin);
    double y = x * (M_mullin - m_mullin);
    double z = std::pow(y, alpha_mullin);
    double Kappa = std::exp(z * (-beta_mullin));
    assert(isnan(Kappa) ==false);
    assert(Kappa <= 1.0);
    S_Cauchy = HObj.Multiply(Kappa, S_Cauchy);
  }

  // Stress measures of an incompressible material: no determinant factor.
  switch (rStressType) {
    case CauchyStress:
      ReturnStress = std::move(S_Cauchy);
      break;
    case PK1Stress:
      ReturnStress = HObj.Multiply(InvF, S_Cauchy);
      break;
    case PK2Stress:
      ReturnStress = HObj.Multiply(InvF, S_Cauchy, InvtransF);
      break;
    default:
      ReturnStress = std::move(ZeroTensor);
      break;
  }

  F_old = F;
}

void FNVModel::Calculate_Soe(Tensor& Be, Tensor& Soe) {
  HelperFunction HObj;
  double factor;
  switch (rMaterial) {
    case NeoHookean:
      factor = C1oe_NH + C1oe_NH;
      break;
    case Humphrey:
      factor = HumphreyFactor(C1oe_HM, C2oe_HM, HObj.Trace(Be));
      break;
    case Yeoh:
      factor = YeohFactor(C1oe_YM, C2oe_YM, HObj.Trace(Be));
      break;
    default:
      Soe = HObj.ZeroTensor(3.0);
      return;
  }
  Soe = HObj.Multiply(factor, Be);
}

void FNVModel::SolveEvolution_Be(Tensor& Be, Tensor& Soe, Tensor& L, Tensor& transL,
                                 double eta, Tensor& BeDot) {
  HelperFunction HObj;
  Tensor II = HObj.Identity(3);
  Tensor temp_Be = Be;
  Tensor temp_Soe = Soe;

  // Deviatoric part formed here; one third as the stored double nearest to it.
  double trcSoe = 0.3333333333333333 * HObj.Trace(temp_Soe);
  Tensor tDevSoe = HObj.Multiply(trcSoe, II);
  Tensor dev_Soe = HObj.Subtract(temp_Soe, tDevSoe);

  Tensor tSlp1 = HObj.Multiply(temp_Be, transL);
  Tensor tSlp2 = HObj.Multiply(L, temp_Be);
  Tensor tSlp3 = HObj.Multiply(temp_Be, dev_Soe);
  tSlp3 = HObj.Multiply(2.0 / eta, tSlp3);
  Tensor tslope = HObj.Add(tSlp1, tSlp2);
  BeDot = HObj.Subtract(tslope, tSlp3);
}
