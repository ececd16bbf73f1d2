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

// ---- Stress update: the arithmetic of FNVUpdate with T = double, in the
// order of the Tensor3 operations, so the numbers are those of the Tensor
// form to the last bit.

FNVUpdate::Coefficients<double> FNVModel::UpdateCoefficients() const {
  FNVUpdate::Coefficients<double> c;
  switch (rMaterial) {
    case NeoHookean:
      c.law = FNVUpdate::Law::NeoHookean;
      c.c1e = C1e_NH; c.c1oe = C1oe_NH; c.eta = Eta_NH;
      break;
    case Humphrey:
      c.law = FNVUpdate::Law::Humphrey;
      c.c1e = C1e_HM; c.c2e = C2e_HM; c.c1oe = C1oe_HM; c.c2oe = C2oe_HM; c.eta = Eta_HM;
      break;
    default:
      c.law = FNVUpdate::Law::Yeoh;
      c.c1e = C1e_YM; c.c2e = C2e_YM; c.c1oe = C1oe_YM; c.c2oe = C2oe_YM; c.eta = Eta_YM;
      break;
  }
  if (IsViscosityNonlinear)
    c.viscosity = rViscosity == Haupt ? FNVUpdate::ViscosityForm::Haupt : FNVUpdate::ViscosityForm::Panda;
  c.mu = mu_nvp; c.xi = xi_nvp; c.tauMax = tau_max_nvp; c.tauMin = tau_min_nvp;
  c.tauQ = tau_q_nvp; c.zeta = zeta_nvp;
  c.mullins = IsMullinEffectPresent;
  c.alpha = alpha_mullin; c.beta = beta_mullin; c.gamma = gamma_mullin;
  return c;
}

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
  Tensor3 Be3 = HObj.ToTensor3(Be);
  Tensor3 Soe3 = HObj.ToTensor3(Soe);

  // Kinematics: B = F·Fᵀ, L = (F − F_old)/dt·F⁻¹; |B| and |D| for the
  // nonlinear viscosity.
  const FNVUpdate::Kinematics k = FNVUpdate::StepKinematics(F3, F_old3, dt, IsViscosityNonlinear);
  Tensor3 stress;
  UpdateStress(k, Soe3, Be3, dt, stress, rStressType, rLoadingType);

  // Results in the order the steps produce them.
  HObj.CopyToTensor(Be3, Be);
  HObj.CopyToTensor(Soe3, Soe);
  HObj.CopyToTensor(stress, ReturnStress);
  HObj.CopyToTensor(F3, F_old);
}

void FNVModel::UpdateStress(const FNVUpdate::Kinematics& k, Tensor3& Soe, Tensor3& Be, double dt,
                            Tensor3& ReturnStress, StressType rStressType, LoadingType rLoadingType) {
  Update(k, nullptr, Soe, Be, dt, ReturnStress, rStressType, rLoadingType);
}

void FNVModel::UpdateStress(const FNVUpdate::Kinematics& k, double eta, Tensor3& Soe, Tensor3& Be, double dt,
                            Tensor3& ReturnStress, StressType rStressType, LoadingType rLoadingType, bool SoeOfBe) {
  Update(k, &eta, Soe, Be, dt, ReturnStress, rStressType, rLoadingType, SoeOfBe);
}

void FNVModel::Update(const FNVUpdate::Kinematics& k, const double* given_eta, Tensor3& Soe, Tensor3& Be, double dt,
                      Tensor3& ReturnStress, StressType rStressType, LoadingType rLoadingType, bool SoeOfBe) {
  if (rMaterial == NotAssigned) ExitWithMessage(kNoLawMessage);
  const FNVUpdate::Coefficients<double> c = UpdateCoefficients();

  // Viscosity: the constant, or Panda/Haupt after the Euler step of q (the
  // step of q always the model's own, the viscosity the caller's if given).
  double eta_viscosity = c.eta;
  if (IsViscosityNonlinear) {
    if (rViscosity == Panda || rViscosity == Haupt) {
      if (given_eta != nullptr) {
        q_nvp = FNVUpdate::NextQ(c, k, q_nvp, dt);
        eta_viscosity = *given_eta;
      } else {
        eta_viscosity = FNVUpdate::Viscosity(c, k, q_nvp, dt);
      }
    } else {
      eta_viscosity = -1.0;
    }
  }

  HelperFunction HObj;
  ALWAYS_ASSERT(eta_viscosity > 0.0);
  ALWAYS_ASSERT(isnan(eta_viscosity) ==false);

  // One classical Runge–Kutta step of Be, the overstress of the new Be and
  // σ = Se + Soe, less the lateral pressure under uniaxial loading.
  const Tensor3 Be_end = SoeOfBe ? FNVUpdate::RungeKutta(c, k, Be, eta_viscosity, dt, Soe)
                                 : FNVUpdate::RungeKutta(c, k, Be, eta_viscosity, dt);
  const Tensor3 Soe_end = FNVUpdate::Overstress(c, Be_end);
  Tensor3 S_Cauchy = FNVUpdate::CauchyStress(c, k, Soe_end, rLoadingType == UniaxialLoading);

  // Mullins softening of the returned stress only: σ ← κ·σ.
  if (IsMullinEffectPresent) {
    double Kappa = FNVUpdate::Softening(c, k, M_mullin);
    ALWAYS_ASSERT(isnan(Kappa) ==false);
    ALWAYS_ASSERT(Kappa <= 1.0);
    S_Cauchy = HObj.Multiply(Kappa, S_Cauchy);
  }

  // Stress measures of an incompressible material (det F = 1):
  //   P = F⁻¹·σ (first Piola–Kirchhoff as this model defines it),
  //   S = F⁻¹·σ·F⁻ᵀ (second Piola–Kirchhoff).
  switch (rStressType) {
    case CauchyStress: ReturnStress = S_Cauchy; break;
    case PK1Stress: ReturnStress = HObj.Multiply(k.InvF, S_Cauchy); break;
    case PK2Stress: ReturnStress = HObj.Multiply(k.InvF, S_Cauchy, k.InvtransF); break;
    default: ReturnStress = HObj.ZeroTensor3(); break;
  }
  Be = Be_end;
  Soe = Soe_end;
}
