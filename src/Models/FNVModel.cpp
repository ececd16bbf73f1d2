#include "FNVModel.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "AlwaysAssert.h"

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

// The setters' rules, in the order the setters have always tested them; the
// first broken one is the answer. Shared with readers of material files, which
// must report a rejected set instead of ending the process.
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

// ---- Stress update. The arithmetic runs on stack-held Tensor3 values with
// the Tensor operations' evaluation orders, so the numbers are those of the
// Tensor form to the last bit.

void FNVModel::CalculateStress(Tensor& F, Tensor& F_old, Tensor& Soe, Tensor& Be, double dt,
                               Tensor& ReturnStress, StressType rStressType,
                               LoadingType rLoadingType) {
  if (rMaterial == NotAssigned) ExitWithMessage(kNoLawMessage);

  HelperFunction HObj;
  ALWAYS_ASSERT(HObj.Is3x3(F));
  ALWAYS_ASSERT(HObj.Is3x3(F_old));
  ALWAYS_ASSERT(HObj.Is3x3(Soe));
  ALWAYS_ASSERT(HObj.Is3x3(Be));
  const Tensor3 F3 = HObj.ToTensor3(F);
  const Tensor3 F_old3 = HObj.ToTensor3(F_old);
  const Tensor3 Be_start = HObj.ToTensor3(Be);

  double eta_viscosity = 0.0;
  if (IsViscosityNonlinear == false) {
    switch (rMaterial) {
      case NeoHookean: eta_viscosity = Eta_NH; break;
      case Humphrey: eta_viscosity = Eta_HM; break;
      case Yeoh: eta_viscosity = Eta_YM; break;
      case NotAssigned: break;
    }
  }

  // Kinematics: B = F·Fᵀ; L = Ḟ·F⁻¹ with Ḟ = (F − F_old)/dt, the velocity
  // gradient of the step from a backward difference, held for all four
  // Runge–Kutta stages.
  const Tensor3 InvF = HObj.Inverse(F3);
  const Tensor3 InvtransF = HObj.Transpose(InvF);
  const Tensor3 transF = HObj.Transpose(F3);
  const Tensor3 B = HObj.Multiply(F3, transF);
  Tensor3 Fdot = HObj.Subtract(F3, F_old3);
  Fdot = HObj.Multiply(1.0 / dt, Fdot);
  const Tensor3 L = HObj.Multiply(Fdot, InvF);
  const Tensor3 transL = HObj.Transpose(L);

  // Nonlinear viscosity: one explicit Euler step of
  //   q̇ = (1 − q)·ζ·|D| − q/τ_q,   D = (L + Lᵀ)/2,
  // then τ_k = q·τ_min + τ_max·(1 − q) and
  //   Panda: η = μ·|B|^ξ / (1/τ_k + |D|),   Haupt: η = μ·|B| / (1/τ_k + ξ·|D|),
  // with |·| the Frobenius norm.
  if (IsViscosityNonlinear) {
    if (rViscosity == Panda || rViscosity == Haupt) {
      Tensor3 D = HObj.Add(L, transL);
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

  ALWAYS_ASSERT(eta_viscosity > 0.0);
  ALWAYS_ASSERT(isnan(eta_viscosity) ==false);

  const Tensor3 II = HObj.Identity3();

  // Classical Runge–Kutta step of Ḃe = f(Be):
  //   K1 = f(Be), K2 = f(Be + dt/2·K1), K3 = f(Be + dt/2·K2), K4 = f(Be + dt·K3),
  //   Be ← Be + dt/6·(K1 + 2·K2 + 2·K3 + K4).
  // Every stage starts from the step's initial Be.
  Tensor3 temp_Be = Be_start;
  Tensor3 temp_Soe;
  Tensor3 K1_RK4, K2_RK4, K3_RK4, K4_RK4;

  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K1_RK4);

  Tensor3 tBe = HObj.Multiply(dt / 2.0, K1_RK4);
  temp_Be = HObj.Add(Be_start, tBe);
  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K2_RK4);

  tBe = HObj.Multiply(dt / 2.0, K2_RK4);
  temp_Be = HObj.Add(Be_start, tBe);
  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K3_RK4);

  tBe = HObj.Multiply(dt, K3_RK4);
  temp_Be = HObj.Add(Be_start, tBe);
  Calculate_Soe(temp_Be, temp_Soe);
  SolveEvolution_Be(temp_Be, temp_Soe, L, transL, eta_viscosity, K4_RK4);

  K2_RK4 = HObj.Multiply(2.0, K2_RK4);
  K3_RK4 = HObj.Multiply(2.0, K3_RK4);
  Tensor3 slope = HObj.Add(K1_RK4, K2_RK4, K3_RK4, K4_RK4);
  slope = HObj.Multiply(dt / 6.0, slope);
  const Tensor3 Be_end = HObj.Add(Be_start, slope);

  // Overstress of the new Be (the very formulas of the stages) and the
  // equilibrium stress Se = 2·(∂W/∂I1)·B of the law:
  //   neo-Hookean 2·C1e·B; Humphrey 2·C1e·C2e·exp(C2e·(I1 − 3))·B;
  //   Yeoh 2·(C1e + 2·C2e·(I1 − 3))·B, with I1 = tr B.
  Tensor3 Soe_end;
  Calculate_Soe(Be_end, Soe_end);
  double I1B = HObj.Trace(B);
  double factor = 0.0;
  switch (rMaterial) {
    case NeoHookean: factor = C1e_NH + C1e_NH; break;
    case Humphrey: factor = HumphreyFactor(C1e_HM, C2e_HM, I1B); break;
    case Yeoh: factor = YeohFactor(C1e_YM, C2e_YM, I1B); break;
    case NotAssigned: break;
  }
  const Tensor3 Se = HObj.Multiply(factor, B);

  // σ = Se + Soe
  Tensor3 S_Cauchy = HObj.Add(Se, Soe_end);

  // Uniaxial loading: the lateral direction [2][2] is traction free, and its
  // normal stress is removed as a hydrostatic pressure, σ ← σ − σ₃₃·I.
  if (rLoadingType == UniaxialLoading) {
    double pressure = Soe_end[2][2] + Se[2][2];
    const Tensor3 tPressure = HObj.Multiply(pressure, II);
    S_Cauchy = HObj.Subtract(S_Cauchy, tPressure);
  }

  // Mullins softening of the returned stress only, against the largest
  // stretch measure M met since construction, m = |B|:
  //   κ = exp(−β·((m/M)^γ·(M − m))^α),   σ ← κ·σ.
  if (IsMullinEffectPresent) {
    double m_mullin = std::sqrt(HObj.Contraction(B, B));
    if (m_mullin > M_mullin) M_mullin = m_mullin;
    double x = std::pow(m_mullin / M_mullin, gamma_mullin);
    double y = x * (M_mullin - m_mullin);
    double z = std::pow(y, alpha_mullin);
    double Kappa = std::exp(z * (-beta_mullin));
    ALWAYS_ASSERT(isnan(Kappa) ==false);
    ALWAYS_ASSERT(Kappa <= 1.0);
    S_Cauchy = HObj.Multiply(Kappa, S_Cauchy);
  }

  // Stress measures of an incompressible material (det F = 1):
  //   P = F⁻¹·σ (first Piola–Kirchhoff as this model defines it),
  //   S = F⁻¹·σ·F⁻ᵀ (second Piola–Kirchhoff).
  Tensor3 stress;
  switch (rStressType) {
    case CauchyStress: stress = S_Cauchy; break;
    case PK1Stress: stress = HObj.Multiply(InvF, S_Cauchy); break;
    case PK2Stress: stress = HObj.Multiply(InvF, S_Cauchy, InvtransF); break;
    default: stress = HObj.ZeroTensor3(); break;
  }

  // Results in the order the steps produce them.
  HObj.CopyToTensor(Be_end, Be);
  HObj.CopyToTensor(Soe_end, Soe);
  HObj.CopyToTensor(stress, ReturnStress);
  HObj.CopyToTensor(F3, F_old);
}

// Soe = 2·(∂W/∂I1)·Be with the overstress coefficients and I1 = tr Be:
//   neo-Hookean 2·C1oe·Be; Humphrey 2·C1oe·C2oe·exp(C2oe·(I1 − 3))·Be;
//   Yeoh 2·(C1oe + 2·C2oe·(I1 − 3))·Be.
void FNVModel::Calculate_Soe(const Tensor3& Be, Tensor3& Soe) {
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
      Soe = HObj.ZeroTensor3();
      return;
  }
  Soe = HObj.Multiply(factor, Be);
}

// Ḃe = Be·Lᵀ + L·Be − (2/η)·Be·dev(Soe), dev(Soe) = Soe − (tr Soe/3)·I.
void FNVModel::SolveEvolution_Be(const Tensor3& Be, const Tensor3& Soe, const Tensor3& L,
                                 const Tensor3& transL, double eta, Tensor3& BeDot) {
  HelperFunction HObj;
  const Tensor3 II = HObj.Identity3();

  // Deviatoric part formed here; one third as the stored double nearest to it.
  double trcSoe = 0.3333333333333333 * HObj.Trace(Soe);
  const Tensor3 tDevSoe = HObj.Multiply(trcSoe, II);
  const Tensor3 dev_Soe = HObj.Subtract(Soe, tDevSoe);

  const Tensor3 tSlp1 = HObj.Multiply(Be, transL);
  const Tensor3 tSlp2 = HObj.Multiply(L, Be);
  Tensor3 tSlp3 = HObj.Multiply(Be, dev_Soe);
  tSlp3 = HObj.Multiply(2.0 / eta, tSlp3);
  const Tensor3 tslope = HObj.Add(tSlp1, tSlp2);
  BeDot = HObj.Subtract(tslope, tSlp3);
}
