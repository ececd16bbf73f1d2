#include "FitResiduals.h"

FitResiduals::FitResiduals(const FitSetup& setup, std::vector<const FitExperiment*> chain)
    : setup_(setup), chain_(std::move(chain)) {
  for (const FitExperiment* e : chain_) rows_ += static_cast<int>(e->measured.size());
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
  int row = 0;
  for (std::size_t k = 0; k < chain_.size(); ++k) {
    const FitExperiment& e = *chain_[k];
    for (std::size_t i = 0; i < e.measured.size(); ++i)
      residuals[row++] = e.factor * (stress[k][i] - e.measured[i]);
  }
  return true;
}
