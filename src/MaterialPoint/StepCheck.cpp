#include "StepCheck.h"

#include <charconv>
#include <cmath>

#include "InputError.h"

namespace {

// |D| of the step from F0 to F1 in time dt, D the symmetric part of
// L = ((F1 - F0) / dt) F1^-1, both F given row by row.
double RateNorm(const double* F0, const double* F1, double dt) {
  const double det = (F1[0] * (F1[4] * F1[8] - F1[5] * F1[7]) - F1[1] * (F1[3] * F1[8] - F1[5] * F1[6])) +
                     F1[2] * (F1[3] * F1[7] - F1[4] * F1[6]);
  // Inverse by the adjugate.
  const double inv[9] = {(F1[4] * F1[8] - F1[5] * F1[7]) / det, (F1[2] * F1[7] - F1[1] * F1[8]) / det,
                         (F1[1] * F1[5] - F1[2] * F1[4]) / det, (F1[5] * F1[6] - F1[3] * F1[8]) / det,
                         (F1[0] * F1[8] - F1[2] * F1[6]) / det, (F1[2] * F1[3] - F1[0] * F1[5]) / det,
                         (F1[3] * F1[7] - F1[4] * F1[6]) / det, (F1[1] * F1[6] - F1[0] * F1[7]) / det,
                         (F1[0] * F1[4] - F1[1] * F1[3]) / det};
  double L[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += ((F1[3 * i + k] - F0[3 * i + k]) / dt) * inv[3 * k + j];
      L[3 * i + j] = sum;
    }
  double norm = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double d = 0.5 * (L[3 * i + j] + L[3 * j + i]);
      norm += d * d;
    }
  return std::sqrt(norm);
}

void FullGradient(const LoadingHistory& history, std::size_t row, double* F) {
  const Tensor3 full = history.DeformationGradient(row);
  for (int k = 0; k < 9; ++k) F[k] = full[k / 3][k % 3];
}

}  // namespace

std::optional<StepCheck::Problem> StepCheck::FirstTooLongStep(const Material& material,
                                                              const LoadingHistory& history) {
  // Quasi-static rows take no step.
  if (material.viscosity == Material::Viscosity::Constant || material.Hyperelastic() || !history.Timed())
    return std::nullopt;
  const double tauQ = material.Get("viscosity.tau_q");
  const double zeta = material.Get("viscosity.zeta");
  double previous[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, current[9];
  for (std::size_t row = 0; row < history.Size(); ++row) {
    FullGradient(history, row, current);
    const double dt = history.Step(row);
    const double factor = dt * (1.0 / tauQ + zeta * RateNorm(previous, current, dt));
    if (!(factor <= 1.0)) return Problem{row, factor};
    for (int k = 0; k < 9; ++k) previous[k] = current[k];
  }
  return std::nullopt;
}

std::string StepCheck::Message(const LoadingHistory& history, const Problem& problem) {
  char factor[32];
  const std::to_chars_result result = std::to_chars(factor, factor + sizeof factor, problem.factor, std::chars_format::general, 4);
  return InputError::AtPlace(history.Source(), history.Line(problem.row), 1,
                             "the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta "
                             "|D|) = " + std::string(factor, result.ptr) +
                                 " exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; "
                                 "use shorter steps")
      .what();
}
