/*
 * Takes a material point through a deformation history and yields the stress of each row. Start
 * resets the carried state and settles the choices for one history; Step then forms F, has the
 * check examine the step, and lets the model advance. Run joins the two and hands each result to a
 * sink. F_old3, Be3 and Soe3 pass from one Step to the next, so rows must come in order after a
 * Start.
 */
#include "HistoryRunner.h"

#include "StepError.h"

namespace {

Tensor Identity3() { return Tensor{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}; }
Tensor Zero3() { return Tensor(3, Vector(3, 0.0)); }

}  // namespace

HistoryRunner::HistoryRunner(const Material& material, Measure measure)
    : check(material), measure(measure), F(Identity3()), stress(Zero3()) {
  material.Configure(model);
}

FNVModel::StressType HistoryRunner::ModelMeasure(Measure measure) {
  switch (measure) {
    case Measure::PK1:
    case Measure::Nominal: return FNVModel::PK1Stress;
    case Measure::PK2: return FNVModel::PK2Stress;
    default: return FNVModel::CauchyStress;
  }
}

// Uniaxial wins even for Nominal, which ModelMeasure maps to PK1. In other modes a free face of 0
// or above, or Nominal, leaves the stress to TestModes::Stress.
bool HistoryRunner::ModelGivesStress(const LoadingHistory::Loading& loading, Measure measure) {
  const int freeFace = TestModes::FreeFace(loading.mode, loading.freeFace);
  return loading.mode == TestMode::Uniaxial || (freeFace < 0 && measure != Measure::Nominal);
}

Tensor3 HistoryRunner::QuasiStaticBe(Response response, const Tensor3& F) {
  HelperFunction h;
  return response == Response::Equilibrium ? h.Identity3() : h.Multiply(F, h.Transpose(F));
}

const char* HistoryRunner::MeasureName(Measure measure) { return TestModes::Name(measure); }

void HistoryRunner::Start(const LoadingHistory::Loading& next) {
  HelperFunction h;
  loading = next;
  F_old3 = h.Identity3();
  Be3 = h.Identity3();
  Soe3 = h.ZeroTensor3();
  soeOfBe = false;
  freeFace = TestModes::FreeFace(loading.mode, loading.freeFace);
  // Settled from the measure held now, while Step reads the measure again, so SetMeasure belongs
  // before Start.
  modelStress = ModelGivesStress(loading, measure);
  modelLoading = loading.mode == TestMode::Uniaxial ? FNVModel::UniaxialLoading : FNVModel::MultiaxialLoading;
}

std::string HistoryRunner::Step(const double* controls, double dt) {
  const Tensor3 F3 = TestModes::DeformationGradient(loading.mode, controls);
  if (loading.response != Response::Full) {
    F_old3 = F3;
    Be3 = QuasiStaticBe(loading.response, F3);
    dt = kQuasiStaticStep;
    soeOfBe = false;
  }
  // The check forms the step's kinematics and viscosity, and the model
  // takes them.
  std::string problem = check.Before(F3, F_old3, Be3, dt, kinematics);
  // Returning ahead of UpdateStress and Taken keeps the model and the check's copies at the same
  // last step.
  if (!problem.empty()) return problem;
  const double eta = check.StepViscosity();
  if (modelStress) {
    model.UpdateStress(kinematics, eta, Soe3, Be3, dt, stress3, ModelMeasure(measure), modelLoading, soeOfBe);
  } else {
    Tensor3 cauchy;
    model.UpdateStress(kinematics, eta, Soe3, Be3, dt, cauchy, FNVModel::CauchyStress, modelLoading, soeOfBe);
    stress3 = TestModes::Stress(cauchy, F3, freeFace, measure);
  }
  // After a quasi-static row this stays false, because the next row overwrites Be3 and Soe3 would
  // no longer belong to it.
  soeOfBe = loading.response == Response::Full;
  F_old3 = F3;
  // Comes before the finiteness test: the model has advanced even if its stress turns out
  // unusable.
  check.Taken();
  return StepCheck::After(stress3, Be3, Soe3);
}

void HistoryRunner::Run(const LoadingHistory& history, const StepSink& sink) {
  HelperFunction h;
  Start(history.GetLoading());
  for (std::size_t row = 0; row < history.Size(); ++row) {
    const std::string problem = Step(history.Deformation(row), history.Step(row));
    if (!problem.empty()) throw StepError(history, row, problem);
    h.CopyToTensor(kinematics.F, F);
    h.CopyToTensor(stress3, stress);
    sink(row, F, stress);
  }
}

std::vector<double> HistoryRunner::RunComponent(const LoadingHistory& history, Component component) {
  std::vector<double> values;
  values.reserve(history.Size());
  Run(history, [&values, component](std::size_t, const Tensor&, const Tensor& s) {
    values.push_back(s[component.i][component.j]);
  });
  return values;
}

std::vector<double> HistoryRunner::RunAxial(const LoadingHistory& history) {
  return RunComponent(history, Component{0, 0});
}
