/*
 * Tests whether the scatter left by the fit agrees with the noise stated for the experiments. Of
 * gathers the RMS-to-noise ratios into a chi-square statistic and a two-sided probability. Warning
 * words a rejection and needs the setup given to Of, since the check keeps indices of experiments,
 * not their names.
 */
#include "NoiseCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FitStatistics.h"
#include "VisibleText.h"

namespace {

std::string G(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

}  // namespace

NoiseCheck NoiseCheck::Of(const FitSetup& setup, const FitOutcome& outcome) {
  NoiseCheck check;
  const LeastSquares::Statistics& s = outcome.result.statistics;
  double stated = 0.0;
  for (std::size_t k = 0; k < setup.experiments.size() && k < outcome.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& f = outcome.experiments[k];
    // Written as a negation so that a NaN noise is skipped like a zero one.
    if (!(e.noise > 0.0) || f.model.empty()) continue;
    // The rows of its residuals: its variance group's.
    const double rows = static_cast<double>(f.diagnostics.rows > 0 ? f.diagnostics.rows : 0);
    const double ratio = f.rms / e.noise;
    check.experiments.push_back(k);
    check.ratios.push_back(ratio);
    // Squared ratio times rows is the sum of squares over noise squared: 50 rows at ratio 1.2 add
    // 72.
    check.statistic += rows * ratio * ratio;
    stated += rows;
  }
  if (check.experiments.empty() || s.n <= 0) return check;
  // With 60 of 100 points stated and 5 estimated parameters, 60 - 5 * 60 / 100 = 57.
  check.dof = stated - static_cast<double>(s.p_estimated) * stated / static_cast<double>(s.n);
  if (!(check.dof > 0.0) || !std::isfinite(check.statistic)) return check;
  const double below = LeastSquares::FitStatistics::ChiSquareBelow(check.statistic, check.dof);
  // The smaller tail doubled: below = 0.9998 gives 0.0004, under kLevel and so rejected.
  check.probability = std::min(1.0, 2.0 * std::min(below, 1.0 - below));
  check.rejected = check.probability < kLevel;
  return check;
}

std::string NoiseCheck::Warning(const FitSetup& setup) const {
  if (!rejected) return "";
  const bool large = statistic > dof;
  std::string ratio;
  for (std::size_t k = 0; k < experiments.size(); ++k)
    ratio += (k ? ", " : "") + VisibleText::Of(setup.experiments[experiments[k]].name) + " " + G(ratios[k], 3);
  const std::string p = probability < 1e-300 ? "below 1e-300" : G(probability, 2);
  return std::string("the residuals contradict the stated noise: the weighted sum of squares ") + G(statistic, 4) +
         " against " + G(dof, 4) + " degrees of freedom (chi-square, two-sided p " + p + " < 0.1 %); residual RMS / " +
         "stated noise: " + ratio + "; the standard errors, computed from the stated noise, are too " +
         (large ? "small" : "large") + " by about that ratio";
}
