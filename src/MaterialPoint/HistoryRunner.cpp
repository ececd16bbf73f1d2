#include "HistoryRunner.h"

#include "StepError.h"

namespace {

Tensor Identity3() { return Tensor{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}; }
Tensor Zero3() { return Tensor(3, Vector(3, 0.0)); }

}  // namespace

HistoryRunner::HistoryRunner(const Material& material, Measure measure)
    : check(material), measure(measure), F(Identity3()), F_old(Identity3()), Be(Identity3()),
      Soe(Zero3()), stress(Zero3()) {
  material.Configure(model);
}

FNVModel::StressType HistoryRunner::ModelMeasure(Measure measure) {
  switch (measure) {
    case Measure::PK1: return FNVModel::PK1Stress;
    case Measure::PK2: return FNVModel::PK2Stress;
    default: return FNVModel::CauchyStress;
  }
}

const char* HistoryRunner::MeasureName(Measure measure) {
  switch (measure) {
    case Measure::PK1: return "pk1";
    case Measure::PK2: return "pk2";
    default: return "cauchy";
  }
}

void HistoryRunner::Run(const LoadingHistory& history, const StepSink& sink) {
  F = Identity3();
  F_old = Identity3();
  Be = Identity3();
  Soe = Zero3();
  const FNVModel::StressType modelMeasure = ModelMeasure(measure);
  const FNVModel::LoadingType loading = history.GetKind() == LoadingHistory::Kind::Uniaxial
                                            ? FNVModel::UniaxialLoading
                                            : FNVModel::MultiaxialLoading;
  HelperFunction HObj;
  for (std::size_t row = 0; row < history.Size(); ++row) {
    history.FillDeformationGradient(row, F);
    const double dt = history.Step(row);
    const std::string problem = check.Before(HObj.ToTensor3(F), HObj.ToTensor3(F_old), HObj.ToTensor3(Be), dt);
    if (!problem.empty()) throw StepError(history, row, problem);
    model.CalculateStress(F, F_old, Soe, Be, dt, stress, modelMeasure, loading);
    check.Taken();
    const std::string result = StepCheck::After(stress, Be, Soe);
    if (!result.empty()) throw StepError(history, row, result);
    sink(row, F, stress);
  }
}

std::vector<double> HistoryRunner::RunAxial(const LoadingHistory& history) {
  std::vector<double> axial;
  axial.reserve(history.Size());
  Run(history, [&axial](std::size_t, const Tensor&, const Tensor& s) { axial.push_back(s[0][0]); });
  return axial;
}
