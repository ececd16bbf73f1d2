#ifndef FNV_HISTORYRUNNER_H
#define FNV_HISTORYRUNNER_H

#include <cstddef>
#include <functional>
#include <vector>

#include "FNVModel.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "StepCheck.h"
#include "TestModes.h"

// Drives one FNVModel object through loading histories. One model object is
// driven by one runner: the runner makes it from the material and owns it,
// so that it is the model's only caller and the copies of the model's q and
// Mullins maximum that StepCheck carries follow every step the model takes.
// Each step is checked before the model takes it, so the model never sees a
// step outside its range. Every history starts from the undeformed state
// (F_old = I, Be = I, Soe = 0), while the model's own history values, the
// internal variable q of the nonlinear viscosity and the Mullins maximum,
// carry over from one history to the next: running the three relaxation
// histories one after another on one runner is the multiple-relaxation case.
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

  // Throws std::invalid_argument for a material that Material::Configure
  // refuses.
  HistoryRunner(const Material& material, Measure measure);

  // One history, row by row. Throws StepError for the first row that the
  // model cannot compute (before the model sees it) or whose stress is not
  // finite; the rows before it have reached the sink. The runner stays
  // usable: the model and its copies of q and M agree.
  void Run(const LoadingHistory& history, const StepSink& sink);
  // The axial component [0][0] of every row's stress.
  std::vector<double> RunAxial(const LoadingHistory& history);
  // One component of every row's stress.
  std::vector<double> RunComponent(const LoadingHistory& history, Component component);

  // One history row by row, for a caller that reads its rows as it goes
  // (the same steps as Run): Start before its first row, then Step for each
  // row with its Width() controls and its step (ignored for a quasi-static
  // record). Step returns an empty text when the model took the step, and
  // Stress() is then the row's stress in the runner's measure; else the
  // reason, as StepError gives it (the model has not seen a step that fails
  // its check, and the runner stays usable).
  void Start(const LoadingHistory::Loading& loading);
  std::string Step(const double* controls, double dt);
  const Tensor3& Stress() const { return stress3; }

  Measure GetMeasure() const { return measure; }
  // The measure of the next histories (a chain of records in different measures).
  void SetMeasure(Measure next) { measure = next; }
  // The model's own measure for the uniaxial loading (nominal: pk1, equal
  // for a diagonal F).
  static FNVModel::StressType ModelMeasure(Measure measure);
  // Whether the model's own stress is the mode's (its uniaxial loading, or a
  // general history without a free face in one of the model's measures);
  // else the runner forms it from the Cauchy stress (TestModes::Stress).
  static bool ModelGivesStress(const LoadingHistory::Loading& loading, Measure measure);
  // Be of a quasi-static row at F: I (equilibrium) or F Fᵀ (instantaneous).
  static Tensor3 QuasiStaticBe(Response response, const Tensor3& F);
  static const char* MeasureName(Measure measure);  // "cauchy", "pk1", "pk2", "nominal"

private:
  FNVModel model;
  StepCheck check;
  Measure measure;
  // The loading of the history running and its choices (Start).
  LoadingHistory::Loading loading;
  int freeFace = -1;
  bool modelStress = true;
  FNVModel::LoadingType modelLoading = FNVModel::UniaxialLoading;
  FNVUpdate::Kinematics kinematics;
  Tensor3 F_old3, Be3, Soe3, stress3;
  // Soe3 is the overstress the model's last step ended with, and Be3 its Be
  // (false at a history's start and for quasi-static rows, whose Be is set).
  bool soeOfBe = false;
  Tensor F, stress;  // for the sink of Run
};

#endif
