/*
 * Runs the material update over dual numbers, so that one pass over a history gives the stresses
 * and their derivatives together. The runner checks the material and the number of parameters,
 * then picks the engine compiled for that number; the engine turns the material into coefficients
 * and seeds one derivative direction per parameter. For each row it checks the step, advances the
 * elastic tensor, forms the stress in the wanted measure, checks the result and hands both arrays
 * to the sink. Part of the engine's state outlives a run, so the order of the histories can
 * matter.
 */
#include "SensitivityRunner.h"

#include <stdexcept>

#include "Dual.h"
#include "FNVUpdate.h"
#include "HistoryRunner.h"
#include "StepCheck.h"
#include "StepError.h"

namespace {

using FNVUpdate::Tensor3Of;

// The pointer leads into c itself, so a write through it changes the coefficients; it is good for
// as long as c lives. A key outside the table gives null.
template <class T>
T* CoefficientOf(FNVUpdate::Coefficients<T>& c, const std::string& key) {
  struct Entry {
    const char* key;
    T FNVUpdate::Coefficients<T>::*member;
  };
  static const Entry entries[] = {
      {"equilibrium.c1", &FNVUpdate::Coefficients<T>::c1e},   {"equilibrium.c2", &FNVUpdate::Coefficients<T>::c2e},
      {"viscous.c1", &FNVUpdate::Coefficients<T>::c1oe},      {"viscous.c2", &FNVUpdate::Coefficients<T>::c2oe},
      {"viscosity.eta", &FNVUpdate::Coefficients<T>::eta},    {"viscosity.mu", &FNVUpdate::Coefficients<T>::mu},
      {"viscosity.xi", &FNVUpdate::Coefficients<T>::xi},      {"viscosity.tau_max", &FNVUpdate::Coefficients<T>::tauMax},
      {"viscosity.tau_min", &FNVUpdate::Coefficients<T>::tauMin}, {"viscosity.tau_q", &FNVUpdate::Coefficients<T>::tauQ},
      {"viscosity.zeta", &FNVUpdate::Coefficients<T>::zeta},  {"mullins.alpha", &FNVUpdate::Coefficients<T>::alpha},
      {"mullins.beta", &FNVUpdate::Coefficients<T>::beta},    {"mullins.gamma", &FNVUpdate::Coefficients<T>::gamma},
  };
  for (const Entry& e : entries)
    if (key == e.key) return &(c.*(e.member));
  return nullptr;
}

// Drops the derivatives, for the step checks, which take plain doubles.
template <class T>
Tensor3Of<double> Values(const Tensor3Of<T>& a) {
  Tensor3Of<double> r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = ValueOf(a[i][j]);
  return r;
}

template <class T>
Tensor3Of<T> Constant(const Tensor3& a) {
  Tensor3Of<T> r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = T(a[i][j]);
  return r;
}

}  // namespace

// Hides the number of parameters, a template argument of the engines, behind a virtual call, so
// that the runner can choose it at run time.
struct SensitivityRunner::Engine {
  virtual ~Engine() = default;
  virtual void Run(const LoadingHistory& history, Measure measure, const Sink& sink) = 0;
};

namespace {

// The model's state and update over Dual<N>: the values the model is given
// (Material::ForModel, a hyperelastic material's switched-off branch
// included), the parameters seeded as variables.
template <int N>
class DualEngine : public SensitivityRunner::Engine {
public:
  using D = Dual<N>;

  DualEngine(const Material& material, const std::vector<std::vector<std::string>>& parameters)
      : check(material), mullins(material.mullins) {
    const Material::ModelValues v = material.ForModel();
    switch (material.law) {
      case Material::Law::NeoHookean: c.law = FNVUpdate::Law::NeoHookean; break;
      case Material::Law::Humphrey: c.law = FNVUpdate::Law::Humphrey; break;
      case Material::Law::Yeoh: c.law = FNVUpdate::Law::Yeoh; break;
    }
    c.c1e = v.c1e;
    c.c2e = v.c2e;
    c.c1oe = v.c1oe;
    c.c2oe = v.c2oe;
    c.viscosity = v.constant ? FNVUpdate::ViscosityForm::Constant
                             : v.haupt ? FNVUpdate::ViscosityForm::Haupt : FNVUpdate::ViscosityForm::Panda;
    c.eta = v.eta;
    c.mu = v.nonlinear[0];
    c.xi = v.nonlinear[1];
    c.tauMax = v.nonlinear[2];
    c.tauMin = v.nonlinear[3];
    c.tauQ = v.nonlinear[4];
    c.zeta = v.nonlinear[5];
    c.mullins = mullins;
    c.alpha = v.softening[0];
    c.beta = v.softening[1];
    c.gamma = v.softening[2];
    // Seeding comes after the assignments above, since assigning a double to a coefficient clears
    // its derivatives. Keys listed under one parameter share its direction: with parameters[1] =
    // {equilibrium.c1, viscous.c1}, both c1e.d[1] and c1oe.d[1] become 1, and derivative 1 of a
    // stress is the sum of its derivatives with respect to the two.
    for (int k = 0; k < N; ++k)
      for (const std::string& key : parameters[k]) {
        if (!material.Has(key)) throw std::invalid_argument("no parameter '" + key + "' in the material");
        D* x = CoefficientOf(c, key);
        x->d[k] = 1.0;
      }
  }

  void Run(const LoadingHistory& history, SensitivityRunner::Measure measure,
           const SensitivityRunner::Sink& sink) override {
    HelperFunction h;
    // The deformation and the elastic tensor start afresh from the identity in each run, while q
    // and M are members and keep what the previous history left in them.
    Tensor3 F_old = h.Identity3();
    Tensor3Of<D> Be = Constant<D>(h.Identity3());
    Tensor3Of<D> Soe = Constant<D>(h.ZeroTensor3());
    const LoadingHistory::Loading& loading = history.GetLoading();
    const int freeFace = TestModes::FreeFace(loading.mode, loading.freeFace);
    const bool uniaxial = loading.mode == TestMode::Uniaxial;
    const bool modelStress = HistoryRunner::ModelGivesStress(loading, measure);
    const FNVModel::StressType modelMeasure = HistoryRunner::ModelMeasure(measure);
    const bool nonlinear = c.viscosity != FNVUpdate::ViscosityForm::Constant;
    double stress[9], derivatives[9 * N];
    for (std::size_t row = 0; row < history.Size(); ++row) {
      const Tensor3 F = history.DeformationGradient(row);
      double dt = history.Step(row);
      // Without times a row does not depend on the row before it through F_old or Be: both are set
      // from this row's F, and a fixed step replaces the history's.
      if (!history.Timed()) {
        F_old = F;
        Be = Constant<D>(HistoryRunner::QuasiStaticBe(loading.response, F));
        dt = HistoryRunner::kQuasiStaticStep;
      }
      // Comes before the update, so a row refused here leaves q and M as the last row left them.
      const std::string problem = check.Before(F, F_old, Values(Be), dt);
      if (!problem.empty()) throw StepError(history, row, problem);

      // Computed from plain doubles, as the deformation does not depend on the parameters:
      // derivatives enter through c, q and Be.
      const FNVUpdate::Kinematics k = FNVUpdate::StepKinematics(F, F_old, dt, nonlinear);
      const D eta = nonlinear ? FNVUpdate::Viscosity(c, k, q, dt) : c.eta;
      Be = FNVUpdate::RungeKutta(c, k, Be, eta, dt);
      Soe = FNVUpdate::Overstress(c, Be);
      Tensor3Of<D> sigma = FNVUpdate::CauchyStress(c, k, Soe, uniaxial);
      if (mullins) sigma = FNVUpdate::Scale(FNVUpdate::Softening(c, k, M), sigma);
      Tensor3Of<D> s;
      if (!modelStress) {
        s = TestModes::StressOf(sigma, F, freeFace, measure);
      } else if (modelMeasure == FNVModel::PK1Stress) {
        s = FNVUpdate::Multiply(k.InvF, sigma);
      } else if (modelMeasure == FNVModel::PK2Stress) {
        s = FNVUpdate::Multiply(FNVUpdate::Multiply(k.InvF, sigma), k.InvtransF);
      } else {
        s = sigma;
      }
      F_old = F;
      check.Taken();

      const Tensor3 values = Values(s);
      const std::string result = StepCheck::After(values, Values(Be), Values(Soe));
      if (!result.empty()) throw StepError(history, row, result);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // Derivatives lie component by component: with N = 2, the stress at i = 1, j = 2 is
          // component 5, and its derivatives stand at 10 and 11.
          stress[3 * i + j] = values[i][j];
          for (int m = 0; m < N; ++m) derivatives[(3 * i + j) * N + m] = s[i][j].d[m];
        }
      // Both arrays are overwritten by the next row and vanish with this call, so a sink that
      // needs them later must copy them.
      sink(row, stress, derivatives);
    }
  }

private:
  FNVUpdate::Coefficients<D> c;
  StepCheck check;
  bool mullins;
  D q = D(0.0);
  double M = 1.0;
};

// Turns the run-time count p into a template argument by trying N = 1, 2, ... in turn: p = 3
// passes two levels and builds DualEngine<3>. The null branch ends the recursion at compile time,
// one past kMaxParameters.
template <int N>
std::unique_ptr<SensitivityRunner::Engine> MakeEngine(int p, const Material& material,
                                                     const std::vector<std::vector<std::string>>& parameters) {
  if constexpr (N > SensitivityRunner::kMaxParameters) {
    return nullptr;
  } else {
    if (p == N) return std::make_unique<DualEngine<N>>(material, parameters);
    return MakeEngine<N + 1>(p, material, parameters);
  }
}

}  // namespace

SensitivityRunner::SensitivityRunner(const Material& material,
                                     const std::vector<std::vector<std::string>>& keys, Measure measure)
    : parameters(static_cast<int>(keys.size())), measure(measure) {
  if (const std::optional<Material::Violation> violation = material.FirstViolation())
    throw std::invalid_argument("key '" + violation->key + "': " + violation->what);
  if (parameters < 1 || parameters > kMaxParameters)
    throw std::invalid_argument("sensitivities are computed for 1 to " + std::to_string(kMaxParameters) +
                                " parameters, not " + std::to_string(parameters));
  engine = MakeEngine<1>(parameters, material, keys);
}

// Defined here, where Engine is complete: unique_ptr cannot delete the incomplete type that the
// header declares.
SensitivityRunner::~SensitivityRunner() = default;

void SensitivityRunner::SetMeasure(Measure next) { measure = next; }

void SensitivityRunner::Run(const LoadingHistory& history, const Sink& sink) { engine->Run(history, measure, sink); }
