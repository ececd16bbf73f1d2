/*
 * Turns a chain of experiments into weighted residuals and their derivatives for a least-squares
 * solver. The constructor lays out the residual rows once; each evaluation then builds a material
 * from theta, refuses it if it breaks a constraint, runs the model along the chain and puts the
 * stresses into those rows. Evaluate goes through FitFile::RunChain and EvaluateWithJacobian
 * through a SensitivityRunner, on the same row layout.
 */
#include "FitResiduals.h"

#include "SensitivityRunner.h"
#include "StepError.h"

FitResiduals::FitResiduals(const FitSetup& setup, std::vector<const FitExperiment*> chain)
    : setup_(setup), chain_(std::move(chain)) {
  // Each fitted row's place in the residuals; a row left out has none (-1).
  for (const FitExperiment* e : chain_) {
    places_.emplace_back();
    // The count runs on across the chain: a record with rows fitted, left out, fitted gets 0, -1,
    // 1 and the next record starts at 2.
    for (std::size_t i = 0; i < e->measured.size(); ++i) places_.back().push_back(e->Fitted(i) ? rows_++ : -1);
  }
  for (const FitParameter& parameter : setup_.parameters) {
    // A tied key joins its parameter's group, so there is one Jacobian column per free parameter,
    // tied or not.
    keys_.push_back({parameter.key});
    if (!parameter.tied.empty()) keys_.back().push_back(parameter.tied);
  }
}

Material FitResiduals::At(const FitSetup& setup, const double* theta) {
  Material material = setup.material;
  for (std::size_t j = 0; j < setup.parameters.size(); ++j) {
    material.Set(setup.parameters[j].key, theta[j]);
    if (!setup.parameters[j].tied.empty()) material.Set(setup.parameters[j].tied, theta[j]);
  }
  return material;
}

bool FitResiduals::ModelStress(const Material& material,
                               const std::vector<const FitExperiment*>& chain,
                               std::vector<std::vector<double>>& stress) {
  if (material.FirstViolation()) return false;
  std::string problem;
  return FitFile::RunChain(material, chain, stress, problem) == nullptr;
}

bool FitResiduals::Evaluate(const double* theta, double* residuals) const {
  std::vector<std::vector<double>> stress;
  if (!ModelStress(At(setup_, theta), chain_, stress)) return false;
  for (std::size_t k = 0; k < chain_.size(); ++k) {
    const FitExperiment& e = *chain_[k];
    for (std::size_t i = 0; i < e.measured.size(); ++i)
      if (places_[k][i] >= 0) residuals[places_[k][i]] = e.factor * (stress[k][i] - e.measured[i]);
  }
  return true;
}

bool FitResiduals::HasJacobian() const {
  return !keys_.empty() && static_cast<int>(keys_.size()) <= SensitivityRunner::kMaxParameters;
}

bool FitResiduals::Jacobian(const double* theta, double* jacobian) const {
  std::vector<double> residuals(rows_);
  return EvaluateWithJacobian(theta, residuals.data(), jacobian);
}

bool FitResiduals::EvaluateWithJacobian(const double* theta, double* residuals, double* jacobian) const {
  const Material material = At(setup_, theta);
  if (material.FirstViolation()) return false;
  const std::size_t p = keys_.size();
  // As FitFile::RunChain: one runner for the chain, one run per lead record
  // and the series that share it.
  SensitivityRunner runner(material, keys_, HistoryRunner::Measure::Cauchy);
  for (std::size_t k = 0; k < chain_.size(); ++k) {
    // A series that shares a run was filled in together with its lead record.
    if (chain_[k]->sharesRun) continue;
    std::size_t last = k;
    while (last + 1 < chain_.size() && chain_[last + 1]->sharesRun) ++last;
    runner.SetMeasure(chain_[k]->measure);
    try {
      runner.Run(chain_[k]->history, [&](std::size_t row, const double* stress, const double* derivatives) {
        for (std::size_t m = k; m <= last; ++m) {
          const FitExperiment& e = *chain_[m];
          if (places_[m][row] < 0) continue;
          // Row-major place in the 3 x 3 stress: i = 1, j = 2 is entry 5. The derivatives hold p
          // values per entry.
          const std::size_t c = static_cast<std::size_t>(3 * e.component.i + e.component.j);
          const std::size_t r = static_cast<std::size_t>(places_[m][row]);
          residuals[r] = e.factor * (stress[c] - e.measured[row]);
          // The measured value does not depend on theta, so only the model's derivative remains.
          for (std::size_t j = 0; j < p; ++j) jacobian[r * p + j] = e.factor * derivatives[c * p + j];
        }
      });
    } catch (const StepError&) {
      // Rows recorded before the failure stay written, so both arrays count only after a true
      // return.
      return false;
    }
  }
  return true;
}
