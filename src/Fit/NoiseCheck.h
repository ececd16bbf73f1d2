#ifndef FNV_NOISECHECK_H
#define FNV_NOISECHECK_H

#include <string>
#include <vector>

#include "FitCommand.h"
#include "FitFile.h"

// Whether the residuals bear out the noise the fit file states: over the
// experiments with stated noise, X = sum of ((model - measured) / noise)^2
// against chi-square of nu = n_s - p n_s / n degrees of freedom (n_s their
// points, their share of the p estimated parameters; n - p when every
// experiment states its noise), two-sided at 0.1 %. A stated noise sets the
// standard errors: a rejection means they are too small (X above) or too
// large (X below) by about the ratio of the residual RMS to the noise.
struct NoiseCheck {
  static constexpr double kLevel = 1e-3;

  std::vector<std::size_t> experiments;  // with stated noise, in fit-file order
  std::vector<double> ratios;            // RMS error / noise of each
  double statistic = 0.0;                // X
  double dof = 0.0;                      // nu
  double probability = 1.0;              // two-sided: 2 min(P(chi2 <= X), P(chi2 >= X))
  bool rejected = false;

  bool Done() const { return !experiments.empty() && dof > 0.0; }
  static NoiseCheck Of(const FitSetup& setup, const FitOutcome& outcome);
  // The warning of a rejection, one line; empty otherwise.
  std::string Warning(const FitSetup& setup) const;
};

#endif
