// Standard errors of fnv fit on records with correlated noise, against the
// spread of the estimates over noise seeds (a few seconds in Release).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "FitCommand.h"
#include "JointFitFolder.h"

namespace {

// Over noise seeds: the spread of the estimates and the mean standard
// errors, uncorrected and corrected, of each parameter.
struct SeedSpread {
  double sd[2] = {0, 0}, se[2] = {0, 0}, corrected[2] = {0, 0};
};

// The joint fit of the two Yeoh coefficients on AR(1) records, seeds 1 to `seeds`.
SeedSpread OverSeeds(double phi, int seeds) {
  jointfit::Ar1Records records;
  SeedSpread spread;
  double sum[2] = {0, 0}, squares[2] = {0, 0};
  for (int seed = 1; seed <= seeds; ++seed) {
    const FitOutcome out = FitCommand::Fit(records.Draw(phi, static_cast<std::uint64_t>(seed)), 1);
    EXPECT_TRUE(out.result.ErrorBars()) << out.result.note;
    for (int a = 0; a < 2; ++a) {
      const LeastSquares::ParameterEstimate& p = out.result.statistics.estimates[a];
      sum[a] += p.value;
      squares[a] += p.value * p.value;
      spread.se[a] += p.standard_error / seeds;
      spread.corrected[a] += p.corrected_standard_error / seeds;
    }
  }
  for (int a = 0; a < 2; ++a)
    spread.sd[a] = std::sqrt((squares[a] - sum[a] * sum[a] / seeds) / (seeds - 1));
  return spread;
}

// Records with AR(1) noise, phi = 0.8: the covariance from independent
// residuals understates the spread of the estimates by about
// sqrt((1 + phi) / (1 - phi)) = 3, and the one corrected by each record's
// n / n_eff matches it. A standard deviation from 200 seeds has a Monte Carlo
// error of 1/sqrt(2 * 199) = 5 %. Measured: spread over uncorrected standard
// error 2.99 (c1) and 2.74 (c2); corrected over spread 0.948 and 1.034
// (tolerance 15 %, three Monte Carlo errors). White noise, 100 seeds (7 %):
// the correction only ever widens (n_eff <= n) and stays small, corrected
// over uncorrected 1.043 for both, and spread over uncorrected 0.999 and
// 0.939.
TEST(FitCorrelatedResiduals, CorrectedStandardErrorsMatchTheSpreadOverSeeds) {
  const SeedSpread ar = OverSeeds(0.8, 200);
  const SeedSpread white = OverSeeds(0.0, 100);
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE(a == 0 ? "equilibrium.c1" : "equilibrium.c2");
    EXPECT_NEAR(ar.corrected[a] / ar.sd[a], 1.0, 0.15);
    EXPECT_NEAR(ar.sd[a] / ar.se[a], 3.0, 0.6);
    EXPECT_GE(white.corrected[a], white.se[a]);
    EXPECT_LT(white.corrected[a], 1.1 * white.se[a]);
    EXPECT_NEAR(white.sd[a] / white.se[a], 1.0, 0.2);
  }
}

}  // namespace
