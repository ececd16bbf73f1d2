#ifndef FNVMODEL_H
#define FNVMODEL_H

#include <string>

#include "FNVUpdate.h"
#include "HelperFunction.h"

// Finite-strain viscoelastic model: equilibrium stress from B = F·Fᵀ plus an
// overstress from the elastic left Cauchy–Green tensor Be of a viscous branch.
// Be is advanced by one classical Runge–Kutta step per stress update; the
// viscosity is a constant of the law or a function of B, the rate of
// deformation and the internal variable q_nvp. An optional Mullins factor
// softens the returned stress.
//
// The caller owns the history tensors (F_old, Be, Soe); the object keeps only
// q_nvp and M_mullin between calls, and nothing but construction resets them.
class FNVModel {
public:
  enum LoadingType : int { UniaxialLoading = 0, MultiaxialLoading = 1 };
  enum StressType : int { PK1Stress = 0, PK2Stress = 1, CauchyStress = 2 };
  enum MaterialType : int { NeoHookean = 0, Humphrey = 1, Yeoh = 2, NotAssigned = 3 };
  enum ViscosityType : int { Haupt = 0, Panda = 1 };

  FNVModel();

  // The only way to select Haupt; not validated.
  void SetViscosityType(ViscosityType mViscosity);

  // A Vector rEta_viscosity holds mu, xi, tau_max, tau_min, tau_q, zeta of the
  // nonlinear viscosity; rMullinParams holds alpha, beta, gamma. Extra
  // elements are ignored; fewer than six (three) is an invalid parameter set.
  // An invalid set ends the process with exit status -1.
  void SetNeoHookeanMaterialParams(double rC1e, double rC1oe, double rEta_viscosity);
  void SetNeoHookeanMaterialParams(double rC1e, double rC1oe, Vector rEta_viscosity);
  void SetNeoHookeanMaterialParams(double rC1e, double rC1oe, Vector rEta_viscosity,
                                   Vector rMullinParams);

  void SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                 double rEta_viscosity);
  void SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                 Vector rEta_viscosity);
  void SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                 Vector rEta_viscosity, Vector rMullinParams);
  // Linear viscosity with Mullins softening; switches nonlinear viscosity off.
  void SetHumphreyMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                                 double rEta_viscosity, Vector rMullinParams);

  void SetYeohMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                             double rEta_viscosity);
  void SetYeohMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                             Vector rEta_viscosity);
  void SetYeohMaterialParams(double rC1e, double rC2e, double rC1oe, double rC2oe,
                             Vector rEta_viscosity, Vector rMullinParams);

  // The parameter rules of the setters, without ending the process: the rule
  // that the set breaks, as one sentence that begins with the offending
  // parameter's name (C1e, C2e, C1oe, C2oe or Eta), or an empty text when the
  // set is valid. rC2e and rC2oe are read by the Humphrey and Yeoh laws only;
  // rViscosity is the constant viscosity or mu of the nonlinear form. The
  // rules are rejection conditions, so a NaN passes the comparisons with zero
  // but not the Humphrey equality of the exponents.
  static std::string ParameterRuleViolation(MaterialType rLaw, double rC1e, double rC2e,
                                            double rC1oe, double rC2oe, double rViscosity);

  // One time step to the deformation gradient F. Updates F_old (to F), Be and
  // Soe in place and replaces ReturnStress by the stress in the requested
  // measure (incompressible: no determinant factor). F, F_old, Soe and Be
  // must be 3x3 (checked before any entry is read); the results are written
  // entry by entry, so 3x3 arguments cause no heap allocation, and a
  // ReturnStress of another shape is given the 3x3 shape.
  void CalculateStress(Tensor& F, Tensor& F_old, Tensor& Soe, Tensor& Be, double dt,
                       Tensor& ReturnStress, StressType rStressType,
                       LoadingType rLoadingType);

  // The same update on the step's kinematics formed by the caller
  // (FNVUpdate::StepKinematics of F, F_old and dt, its norms included), on
  // 3x3 values: Be and Soe in place, the stress into ReturnStress. The same
  // numbers as CalculateStress, which forms k itself; a caller that has
  // formed k for its own checks passes it on instead of forming it twice.
  void UpdateStress(const FNVUpdate::Kinematics& k, Tensor3& Soe, Tensor3& Be, double dt,
                    Tensor3& ReturnStress, StressType rStressType, LoadingType rLoadingType);
  // The same again with the step's nonlinear viscosity eta already formed
  // by the caller, FNVUpdate::NonlinearViscosity at this model's q advanced
  // by FNVUpdate::NextQ (a StepCheck that follows this model forms it for
  // its own bounds); the model still advances its q itself. A constant
  // viscosity is the model's own and eta is not read.
  // SoeOfBe: Soe is the overstress this model's last step ended with and Be
  // its Be, untouched since (as a caller that runs one history on this
  // model knows), so the first Runge–Kutta stage takes Soe instead of
  // forming the overstress of Be again: the same numbers.
  void UpdateStress(const FNVUpdate::Kinematics& k, double eta, Tensor3& Soe, Tensor3& Be, double dt,
                    Tensor3& ReturnStress, StressType rStressType, LoadingType rLoadingType, bool SoeOfBe = false);

private:
  // Both UpdateStress: given_eta the caller's viscosity, or nullptr.
  void Update(const FNVUpdate::Kinematics& k, const double* given_eta, Tensor3& Soe, Tensor3& Be, double dt,
              Tensor3& ReturnStress, StressType rStressType, LoadingType rLoadingType, bool SoeOfBe = false);

  MaterialType rMaterial;
  double C1e_NH = 0.0;
  double C1oe_NH = 0.0;
  double Eta_NH = 0.0;
  double C1e_HM = 0.0;
  double C1oe_HM = 0.0;
  double C2e_HM = 0.0;
  double C2oe_HM = 0.0;
  double Eta_HM = 0.0;
  double C1e_YM = 0.0;
  double C1oe_YM = 0.0;
  double C2e_YM = 0.0;
  double C2oe_YM = 0.0;
  double Eta_YM = 0.0;
  ViscosityType rViscosity;
  double mu_nvp = 0.0;
  double xi_nvp = 0.0;
  double tau_max_nvp = 0.0;
  double tau_min_nvp = 0.0;
  double tau_q_nvp = 0.0;
  double zeta_nvp = 0.0;
  double q_nvp;
  bool IsViscosityNonlinear;
  double alpha_mullin = 0.0;
  double beta_mullin = 0.0;
  double gamma_mullin = 0.0;
  double M_mullin;
  bool IsMullinEffectPresent;

  // The active law, viscosity and softening with their values, for FNVUpdate.
  FNVUpdate::Coefficients<double> UpdateCoefficients() const;

  // Setter steps shared by the laws; a rejection uses the active law's message.
  void AssignNeoHookean(double rC1e, double rC1oe);
  void AssignHumphrey(double rC1e, double rC2e, double rC1oe, double rC2oe);
  void AssignYeoh(double rC1e, double rC2e, double rC1oe, double rC2oe);
  void StoreNonlinearViscosity(const Vector& rEta_viscosity);
  void StoreMullinParams(const Vector& rMullinParams);
  void ValidateParams(double viscosity);
  [[noreturn]] void RejectParams();
};

#endif
