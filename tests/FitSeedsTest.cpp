// Over noise seeds, the reported standard errors must match the spread of
// the estimates. Two records of unequal length and noise (0.004 and 0.02,
// neither stated), so the record-length weighting is not inverse-variance
// and the covariance rests on per-experiment variances in the sandwich form.
// Check: for each parameter, the mean reported standard error over 60 seeds
// lies within a factor 1.33 of the standard deviation of the 60 estimates
// (the sampling error of that standard deviation is about 9 %, so the band
// is some three of them wide).
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "FitCase.h"
#include "FitCommand.h"

namespace {

using namespace fitcase;

TEST(FitSeeds, ReportedStandardErrorsMatchTheSpreadOfEstimates) {
  std::vector<Row> fast = {{0.0, 1.0}};
  AddLeg(fast, 1.3, 30, 0.05);
  AddLeg(fast, 1.3, 30, 0.1);
  std::vector<Row> slow = {{0.0, 1.0}};
  AddLeg(slow, 0.8, 60, 0.1);
  AddLeg(slow, 0.8, 40, 0.2);
  const char* keys[3] = {"equilibrium.c1", "viscous.c1", "viscosity.eta"};
  const int seeds = 60;
  std::vector<double> estimates[3], errors[3];
  for (int seed = 1; seed <= seeds; ++seed) {
    FitCase c(kNeoHookeanViscous,
              {{"fast", fast, "cauchy", "", 0.004, false}, {"slow", slow, "cauchy", "", 0.02, false}},
              {{keys[0], ""}, {keys[1], ""}, {keys[2], ""}},
              {{keys[0], 0.9}, {keys[1], 0.35}, {keys[2], 1.5}}, static_cast<std::uint64_t>(seed));
    const FitOutcome out = FitCommand::Fit(c.Setup(), 4);
    ASSERT_TRUE(out.result.ErrorBars()) << "seed " << seed << ": " << out.result.note;
    ASSERT_TRUE(out.result.statistics.sandwich);
    for (int j = 0; j < 3; ++j) {
      estimates[j].push_back(out.result.estimates[j]);
      errors[j].push_back(out.result.statistics.estimates[j].standard_error);
    }
  }
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(keys[j]);
    double mean = 0.0, meanError = 0.0;
    for (int s = 0; s < seeds; ++s) {
      mean += estimates[j][s] / seeds;
      meanError += errors[j][s] / seeds;
    }
    double ss = 0.0;
    for (double e : estimates[j]) ss += (e - mean) * (e - mean);
    const double spread = std::sqrt(ss / (seeds - 1));
    std::cout << keys[j] << ": mean standard error " << meanError << ", spread " << spread << "\n";
    EXPECT_GT(meanError / spread, 0.75) << meanError << " vs " << spread;
    EXPECT_LT(meanError / spread, 1.33) << meanError << " vs " << spread;
  }
}

}  // namespace
