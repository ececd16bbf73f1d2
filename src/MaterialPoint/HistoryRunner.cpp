#include "HistoryRunner.h"

#include "StepError.h"

namespace {

Tensor Identity3() { return Tensor{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}; }
Tensor Zero3() { return Tensor(3, Vector(3, 0.0)); }

}  // namespace

HistoryRunner::HistoryRunner(const Material& material, Measure measure)
    : check(material), measure(measure), F(Identity3()), F_old(Identity3()), Be(Identity3()),
      Soe(Zero3()), stress(Zero3()), cauchy(Zero3()) {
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

bool HistoryRunner::ModelGivesStress(const LoadingHistory::Loading& loading, Measure measure) {
  const int freeFace = TestModes::FreeFace(loading.mode, loading.freeFace);
  return loading.mode == TestMode::Uniaxial || (freeFace < 0 && measure != Measure::Nominal);
}

Tensor3 HistoryRunner::QuasiStaticBe(Response response, const Tensor3& F) {
  HelperFunction h;
  return response == Response::Equilibrium ? h.Identity3() : h.Multiply(F, h.Transpose(F));
}

const char* HistoryRunner::MeasureName(Measure measure) { return TestModes::Name(measure); }

void HistoryRunner::Run(const LoadingHistory& history, const StepSink& sink) {
  HelperFunction h;
  F_old = Identity3();
  Be = Identity3();
  Soe = Zero3();
  const LoadingHistory::Loading& loading = history.GetLoading();
  const int freeFace = TestModes::FreeFace(loading.mode, loading.freeFace);
  const bool modelStress = ModelGivesStress(loading, measure);
  const FNVModel::LoadingType modelLoading =
      loading.mode == TestMode::Uniaxial ? FNVModel::UniaxialLoading : FNVModel::MultiaxialLoading;
  for (std::size_t row = 0; row < history.Size(); ++row) {
    const Tensor3 F3 = history.DeformationGradient(row);
    h.CopyToTensor(F3, F);
    double dt = history.Step(row);
    if (!history.Timed()) {
      F_old = F;
      h.CopyToTensor(QuasiStaticBe(loading.response, F3), Be);
      dt = kQuasiStaticStep;
    }
    const std::string problem = check.Before(F3, h.ToTensor3(F_old), h.ToTensor3(Be), dt);
    if (!problem.empty()) throw StepError(history, row, problem);
    if (modelStress) {
      model.CalculateStress(F, F_old, Soe, Be, dt, stress, ModelMeasure(measure), modelLoading);
    } else {
      model.CalculateStress(F, F_old, Soe, Be, dt, cauchy, FNVModel::CauchyStress, modelLoading);
      h.CopyToTensor(TestModes::Stress(h.ToTensor3(cauchy), F3, freeFace, measure), stress);
    }
    check.Taken();
    const std::string result = StepCheck::After(stress, Be, Soe);
    if (!result.empty()) throw StepError(history, row, result);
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
