#ifndef FNV_HISTORYRUNNER_H
#define FNV_HISTORYRUNNER_H

#include <cstddef>
#include <functional>
#include <vector>

#include "FNVModel.h"
#include "LoadingHistory.h"
#include "TestModes.h"

// Drives one FNVModel object through loading histories. Every history starts
// from the undeformed state (F_old = I, Be = I, Soe = 0), while the model's
// own history values, the internal variable q of the nonlinear viscosity and
// the Mullins maximum, carry over from one history to the next: running the
// three relaxation histories one after another on one runner is the
// multiple-relaxation case.
//
// The uniaxial mode runs the model's own uniaxial loading, which removes the
// lateral normal stress as a pressure, as the model cases do. Every other
// mode runs its multiaxial loading and removes the pressure of its
// traction-free face here (TestModes::Stress). A quasi-static record takes
// each row as a state reached with no rate (F_old = F) in a vanishing step
// from the relaxed viscous branch (equilibrium: Be = I, whose overstress is
// isotropic and leaves with the pressure) or from the elastically deformed
// one (instantaneous: Be = F Fᵀ).
class HistoryRunner {
public:
  using Measure = StressMeasure;
  // The step of a quasi-static row: small enough that neither Be nor q moves
  // by a rounding unit, large enough that its inverse is finite.
  static constexpr double kQuasiStaticStep = 1e-300;

  // After each step: the row index, the row's F and the stress tensor in the
  // runner's measure.
  using StepSink = std::function<void(std::size_t row, const Tensor& F, const Tensor& stress)>;

  // model must be configured (Material::Configure); the runner keeps a
  // reference, so the model must outlive it.
  HistoryRunner(FNVModel& model, Measure measure);

  // One history, row by row.
  void Run(const LoadingHistory& history, const StepSink& sink);
  // The axial component [0][0] of every row's stress.
  std::vector<double> RunAxial(const LoadingHistory& history);
  // One component of every row's stress.
  std::vector<double> RunComponent(const LoadingHistory& history, Component component);

  Measure GetMeasure() const { return measure; }
  void SetMeasure(Measure m) { measure = m; }
  // The model's own measure for the uniaxial loading (nominal: pk1, equal
  // for a diagonal F).
  static FNVModel::StressType ModelMeasure(Measure measure);
  static const char* MeasureName(Measure measure);  // "cauchy", "pk1", "pk2", "nominal"

private:
  FNVModel& model;
  Measure measure;
  Tensor F, F_old, Be, Soe, stress, cauchy;
};

#endif
