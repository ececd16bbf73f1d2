#include "StepCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Shortest text that reads back to the same double; a NaN without its sign.
std::string Number(double value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Four significant digits, for the factors of the step bounds.
std::string Factor(double value) {
  char text[32];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 4);
  return std::string(text, result.ptr);
}

// The first entry of a tensor (Tensor3 or Tensor) that is not a finite
// number, or 0 when all are.
template <class Rows>
double NonFiniteEntry(const Rows& A) {
  for (const auto& row : A)
    for (double a : row)
      if (!std::isfinite(a)) return a;
  return 0.0;
}

// Whether every entry of the tensors is finite, without a branch per entry:
// a - a is +0 for a finite a and NaN for an infinity or a NaN, and a sum of
// +0 stays +0 while one NaN makes it NaN.
template <class... Tensors>
bool AllFinite(const Tensors&... tensors) {
  double sum = 0.0;
  auto add = [&sum](const auto& A) {
    for (const auto& row : A)
      for (double a : row) sum = sum + (a - a);
  };
  (add(tensors), ...);
  return sum == 0.0;
}

std::string Deformation(const std::string& what) {
  return "the deformation of this row is out of the range of double arithmetic: " + what;
}

std::string EntryOf(const std::string& name, double entry) { return "an entry of " + name + " is " + Number(entry); }

}  // namespace

StepCheck::StepCheck(const Material& material) : law(material.law), mullins(material.mullins) {
  // The values the model is given, a hyperelastic material's switched-off
  // viscous branch included.
  const Material::ModelValues v = material.ForModel();
  viscosity = v.constant ? Material::Viscosity::Constant
                         : v.haupt ? Material::Viscosity::Haupt : Material::Viscosity::Panda;
  c1oe = v.c1oe;
  c2oe = v.c2oe;
  eta = v.constant ? v.eta : 0.0;
  if (!v.constant) {
    mu = v.nonlinear[0];
    xi = v.nonlinear[1];
    tauMax = v.nonlinear[2];
    tauMin = v.nonlinear[3];
    tauQ = v.nonlinear[4];
    zeta = v.nonlinear[5];
    forms.viscosity = v.haupt ? FNVUpdate::ViscosityForm::Haupt : FNVUpdate::ViscosityForm::Panda;
    forms.mu = mu;
    forms.xi = xi;
    forms.tauMax = tauMax;
    forms.tauMin = tauMin;
    forms.tauQ = tauQ;
    forms.zeta = zeta;
  }
  if (mullins) {
    alpha = v.softening[0];
    beta = v.softening[1];
    gamma = v.softening[2];
  }
}

double StepCheck::ViscousW1(Material::Law law, double c1oe, double c2oe, double I1, double& slope) {
  switch (law) {
    case Material::Law::Humphrey: {
      const double e = std::exp(c2oe * (I1 - 3.0));  // once for both
      slope = c1oe * c2oe * c2oe * e;
      return c1oe * c2oe * e;
    }
    case Material::Law::Yeoh:
      slope = 2.0 * c2oe;
      return c1oe + 2.0 * c2oe * (I1 - 3.0);
    default:
      slope = 0.0;
      return c1oe;
  }
}

double StepCheck::RelaxationRate(double W1, double W1Slope, double I1, double devNorm, double stretching,
                                 double eta) {
  return 4.0 * (W1 * (I1 / 3.0 + 2.0 * std::sqrt(2.0 / 3.0) * devNorm) + std::fabs(W1Slope) * stretching) / eta;
}

std::string StepCheck::Before(const Tensor3& F3, const Tensor3& F_old3, const Tensor3& Be, double dt) {
  FNVUpdate::Kinematics k;
  return Before(F3, F_old3, Be, dt, k);
}

std::string StepCheck::Before(const Tensor3& F3, const Tensor3& F_old3, const Tensor3& Be, double dt,
                              FNVUpdate::Kinematics& k) {
  HelperFunction HObj;

  // Kinematics, as FNVModel::CalculateStress forms them (the model's own
  // function, so the model can take them as they are).
  const double det = HObj.Determinant(F3);
  if (!(det != 0.0) || !std::isfinite(det)) return Deformation("det F = " + Number(det));
  FNVUpdate::FormKinematics(F3, F_old3, dt, true, k);
  // An entry of B that is not finite leaves |B| = sqrt(B : B) not finite.
  if (!(AllFinite(k.InvF, k.L) && std::isfinite(k.magB))) {
    if (const double bad = NonFiniteEntry(k.InvF)) return Deformation(EntryOf("F^-1", bad));
    if (const double bad = NonFiniteEntry(k.B)) return Deformation(EntryOf("B = F F^T", bad));
    if (const double bad = NonFiniteEntry(k.L))
      return Deformation(EntryOf("the velocity gradient L = ((F - F_old) / dt) F^-1", bad));
  }
  const double magB = k.magB;
  const double magD = k.magD;
  if (!std::isfinite(magB)) return Deformation("|B| = " + Number(magB));
  if (!std::isfinite(magD)) return Deformation("|D| = " + Number(magD));

  // The viscosity of the step; the nonlinear forms after the Euler step of
  // q, in the model's expressions.
  double eta_step = eta;
  const char* formula = "eta";
  nextQ = q;
  if (viscosity != Material::Viscosity::Constant) {
    const double bound = dt * (1.0 / tauQ + zeta * magD);
    if (!(bound <= 1.0))
      return "the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta |D|) = " +
             Factor(bound) +
             " exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; use "
             "shorter steps";
    // The model's own functions, so that the model can take eta_step as it is.
    nextQ = FNVUpdate::NextQ(forms, k, q, dt);
    eta_step = FNVUpdate::NonlinearViscosity(forms, k, nextQ);
    formula = viscosity == Material::Viscosity::Panda ? "eta = mu |B|^xi / (1/tau_k + |D|)"
                                                      : "eta = mu |B| / (1/tau_k + xi |D|)";
  }
  if (!(eta_step > 0.0) || !std::isfinite(eta_step) || !std::isfinite(2.0 / eta_step))
    return std::string("the viscosity of this step is out of the range of double arithmetic: ") + formula +
           " = " + Number(eta_step) + ", and the model needs eta and 2/eta positive and finite";

  // The viscous branch relaxes at the rate k of its linearisation about the
  // state Be at the step's start, bounded from above without Be's
  // eigenvalues (docs/model.md, Viscosity):
  //   k = 4 (W1 (I1/3 + 2 sqrt(2/3) |dev Be|) + |W1'| sqrt(I1 tr(Be dev(Be)²))) / eta,
  // which is 4 W1 / eta at Be = I. A branch with W1 <= 0 does not relax.
  const double I1 = HObj.Trace(Be);
  double W1Slope = 0.0;
  const double W1 = ViscousW1(law, c1oe, c2oe, I1, W1Slope);
  const Tensor3 dev = HObj.Subtract(Be, HObj.Multiply(I1 / 3.0, HObj.Identity3()));
  const double devNorm = std::sqrt(HObj.Contraction(dev, dev));
  // |tr(Be dev²)| <= |Be| |dev|² (Frobenius norms, for any matrices), and
  // the rate grows with its stretching term: with sqrt(I1 |Be|) |dev| in its
  // place it is bounded from above without the products of Be. Where that
  // bound passes with room for the roundings of both, so does the rate;
  // below 1e100 no product of either overflows. Else the rate itself.
  const double BeNorm = std::sqrt(HObj.Contraction(Be, Be));
  const double rough = RelaxationRate(W1, W1Slope, I1, devNorm, std::sqrt(I1 * BeNorm) * devNorm, eta_step);
  double rate = rough;
  if (!(BeNorm < 1e100 && devNorm < 1e100 && dt * rough <= kRungeKuttaLimit * (1.0 - 0x1p-40))) {
    const double stretching = std::sqrt(std::max(0.0, I1 * HObj.Trace(HObj.Multiply(Be, dev, dev))));
    rate = RelaxationRate(W1, W1Slope, I1, devNorm, stretching, eta_step);
  }
  if (!std::isfinite(rate))
    return "the relaxation rate of the viscous branch is out of the range of double arithmetic: k = " +
           Number(rate) + " with W1 = " + Number(W1) + " (dW/dI1 at I1 = tr Be) and eta = " + Number(eta_step);
  stepEta = eta_step;
  const double stability = dt * rate;
  if (!(stability <= kRungeKuttaLimit))
    return "the step to this row is too long for the viscous branch: dt k = " + Factor(stability) +
           " exceeds 2.785, the stability limit of the explicit Runge-Kutta step at its relaxation rate k; use "
           "shorter steps";

  // The softening factor, as the model computes it after the step. At a
  // new maximum it is exp(-beta 0^alpha) = 1 exactly (pow(1, gamma) = 1,
  // alpha > 0). Below it, with gamma >= 0 (m/M)^gamma lies in [0, 1], so
  // (m/M)^gamma (M - m) is finite, and with beta > 0 kappa lies in [0, 1]
  // even where the power alpha overflows: nothing is left to check.
  nextM = M;
  if (mullins && magB >= M) nextM = magB;
  if (mullins && magB < M && !(gamma >= 0.0 && beta > 0.0)) {
    const double m = magB;
    const double x = std::pow(m / nextM, gamma);
    const double y = x * (nextM - m);
    const double z = std::pow(y, alpha);
    const double kappa = std::exp(z * (-beta));
    // z may overflow: then kappa = exp(-inf) = 0 is the factor rounded.
    if (!std::isfinite(x) || !std::isfinite(y) || !(kappa <= 1.0) || !(kappa >= 0.0))
      return "the Mullins softening factor of this row is out of the range of double arithmetic: "
             "exp(-beta ((m/M)^gamma (M - m))^alpha) with m = |B| = " + Number(m) + " and its maximum M = " +
             Number(nextM) + " is " + Number(kappa);
  }
  return std::string();
}

void StepCheck::Taken() {
  q = nextQ;
  M = nextM;
}

namespace {

template <class T>
std::string NonFiniteResult(const T& stress, const T& Be, const T& Soe) {
  if (AllFinite(stress, Be, Soe)) return std::string();
  const T* results[] = {&stress, &Be, &Soe};
  const char* names[] = {"the stress", "Be", "the overstress"};
  for (int k = 0; k < 3; ++k)
    if (const double bad = NonFiniteEntry(*results[k]))
      return "the model's result at this row is out of the range of double arithmetic: " + EntryOf(names[k], bad);
  return std::string();
}

}  // namespace

std::string StepCheck::After(const Tensor& stress, const Tensor& Be, const Tensor& Soe) {
  return NonFiniteResult(stress, Be, Soe);
}

std::string StepCheck::After(const Tensor3& stress, const Tensor3& Be, const Tensor3& Soe) {
  return NonFiniteResult(stress, Be, Soe);
}
