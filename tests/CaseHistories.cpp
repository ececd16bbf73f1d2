/*
 * Supplies the stretch histories and model parameters of the cyclic and relaxation cases, with
 * time derived from an integer index at 0.1 s per step.
 */
#include "CaseHistories.h"

#include <cmath>

namespace casehistories {

double CyclicStretch(int step) {
  const double dt = 0.1;
  const double time_onecycle = 66.0;
  const double FinalStretch = 1.5323;
  const double pi = 3.141592;
  const double amp = FinalStretch - 1;
  const double time = step * dt;
  // The strict comparison in the loop leaves 66 s at the cycle's end instead of folding it to 0.
  double time_reduced = time;
  while (time_reduced > time_onecycle) time_reduced = time_reduced - time_onecycle;
  // asin(sin(x)) makes a triangle wave between -pi/2 and pi/2: time 0 gives 1.26615 - 0.26615 = 1,
  // and 33 s gives about 1.5323.
  return (1 + FinalStretch) / 2 + (amp / pi) * asin(sin((2 * pi / time_onecycle) * time_reduced - pi / 2));
}

std::vector<double> RelaxationStretches(int run) {
  const double dt = 0.1;
  const double num_step_time = 300.0 / dt;
  const double time_loading = (run + 1) * 10.0;
  std::vector<double> stretches;
  double stretch = 1.0;
  for (unsigned int iii = 0; iii < num_step_time; ++iii) {
    const double time = iii * dt;
    // Past the ramp the last value is held: run 0 falls to 0.9 at sample 100 and stays there.
    if (time <= time_loading) stretch = 1 - (0.1 * (run + 1)) * (time / time_loading);
    stretches.push_back(stretch);
  }
  return stretches;
}

// Integer arithmetic avoids rounding noise: 123 gives "12.3", 120 gives "12".
std::string TenthsText(int step) {
  const std::string whole = std::to_string(step / 10);
  return step % 10 == 0 ? whole : whole + "." + std::to_string(step % 10);
}

void ConfigureCyclic(FNVModel& model) {
  Vector NonlinearViscosity = {41.19078, 5.0975, 0.83, 0.3676, 304.505, 2.9683};
  Vector MullinsParam = {4.4756, 8.0, 0.1};
  model.SetHumphreyMaterialParams(0.0001, 10.4027, 0.29269, 10.4027, NonlinearViscosity, MullinsParam);
}

void ConfigureRelaxation(FNVModel& model) {
  Vector NonlinearViscosity = {1.226, 6.026, 1.004, 0.097, 0.137, 0.01};
  model.SetHumphreyMaterialParams(0.058, 2.95, 0.1373, 2.95, NonlinearViscosity);
}

}  // namespace casehistories
