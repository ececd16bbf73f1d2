#ifndef FNV_FITRESIDUALS_H
#define FNV_FITRESIDUALS_H

#include <vector>

#include "FitFile.h"
#include "ResidualBlock.h"

// The residuals of one experiment, or of one chain of experiments run in
// order through one model object: r_i = factor * (model_i - measured_i) for
// every fitted row of every experiment of the chain (the model runs
// through the rows left out, which have no residual). Each evaluation builds its own
// material and runner (and so model), so evaluations may run in parallel.
class FitResiduals : public LeastSquares::ResidualBlock {
public:
  FitResiduals(const FitSetup& setup, std::vector<const FitExperiment*> chain);

  int NumResiduals() const override { return rows_; }
  bool Evaluate(const double* theta, double* residuals) const override;
  // The exact d r / d theta from the model's sensitivities (SensitivityRunner),
  // together with residuals equal to Evaluate's to the bit.
  bool HasJacobian() const override;
  bool Jacobian(const double* theta, double* jacobian) const override;
  bool EvaluateWithJacobian(const double* theta, double* residuals, double* jacobian) const override;

  // The start material with the free parameters (and their tied keys) at
  // theta.
  static Material At(const FitSetup& setup, const double* theta);
  // The model's recorded stress along every experiment of the chain; false when
  // the material is invalid or the model cannot compute a row
  // (FitFile::RunChain): a point the solver must step back from.
  static bool ModelStress(const Material& material, const std::vector<const FitExperiment*>& chain,
                          std::vector<std::vector<double>>& stress);

  const std::vector<const FitExperiment*>& Chain() const { return chain_; }

private:
  const FitSetup& setup_;
  std::vector<const FitExperiment*> chain_;
  int rows_ = 0;
  std::vector<std::vector<int>> places_;  // per experiment and row, its residual, -1 none
  std::vector<std::vector<std::string>> keys_;  // per free parameter, its key and tied key
};

#endif
