#ifndef FNV_HISTORYRUNNER_H
#define FNV_HISTORYRUNNER_H

#include <cstddef>
#include <functional>
#include <vector>

#include "FNVModel.h"
#include "LoadingHistory.h"

// Drives one FNVModel object through loading histories. Every history starts
// from the undeformed state (F_old = I, Be = I, Soe = 0), while the model's
// own history values, the internal variable q of the nonlinear viscosity and
// the Mullins maximum, carry over from one history to the next: running the
// three relaxation histories one after another on one runner is the
// multiple-relaxation case.
class HistoryRunner {
public:
  enum class Measure { Cauchy, PK1, PK2 };

  // After each step: the row index, the row's F and the stress tensor in the
  // runner's measure.
  using StepSink = std::function<void(std::size_t row, const Tensor& F, const Tensor& stress)>;

  // model must be configured (Material::Configure); the runner keeps a
  // reference, so the model must outlive it.
  HistoryRunner(FNVModel& model, Measure measure);

  // One history, row by row: uniaxial rows with UniaxialLoading (the lateral
  // normal stress removed as a pressure), multiaxial rows with
  // MultiaxialLoading (nothing removed).
  void Run(const LoadingHistory& history, const StepSink& sink);
  // The axial component [0][0] of every row's stress.
  std::vector<double> RunAxial(const LoadingHistory& history);

  Measure GetMeasure() const { return measure; }
  static FNVModel::StressType ModelMeasure(Measure measure);
  static const char* MeasureName(Measure measure);  // "cauchy", "pk1", "pk2"

private:
  FNVModel& model;
  Measure measure;
  Tensor F, F_old, Be, Soe, stress;
};

#endif
