// The example of the README, examples/fit-cyclic.toml, run as a user runs it:
// its data are reproduced by make-fit-example from the cyclic-loading
// example, and the fit recovers the cyclic-loading material's four values
// within three standard errors. Run in the Release tree only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

#include "MaterialFile.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

std::string Examples() {
  const char* dir = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/examples";
}

TEST(FitExample, DataAreReproducedFromTheCyclicExample) {
  testsupport::TempDir dir;
  for (const char* name : {"cyclic-loading.toml", "cyclic-loading.csv"})
    testsupport::WriteFile(dir.Path() + "/" + name, testsupport::Slurp(Examples() + "/" + name));
  ASSERT_EQ(testsupport::RunCommand(MAKE_FIT_EXAMPLE, dir.Path(), {dir.Path()}).exitStatus, 0);
  EXPECT_EQ(testsupport::Slurp(dir.Path() + "/fit-cyclic-data.csv"), testsupport::Slurp(Examples() + "/fit-cyclic-data.csv"));
}

TEST(FitExample, RecoversTheCyclicMaterialWithinThreeStandardErrors) {
  testsupport::TempDir dir;
  const std::string folder = dir.Path() + "/out";
  const testsupport::RunResult run = testsupport::RunCommand(
      FNV_EXE, dir.Path(), {"fit", Examples() + "/fit-cyclic.toml", "-o", folder, "--quiet", "--threads", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(testsupport::Slurp(folder + "/fit-report.json"));
  ASSERT_TRUE(report["solver"]["converged"].get<bool>()) << report["solver"]["verdict"];
  ASSERT_TRUE(report["statistics"]["error_bars"].get<bool>()) << report["statistics"]["identifiability"];
  const Material truth = MaterialFile::Read(Examples() + "/cyclic-loading.toml");
  ASSERT_EQ(report["parameters"].size(), 4u);
  for (const auto& p : report["parameters"]) {
    const std::string key = p["key"];
    SCOPED_TRACE(key);
    const double estimate = p["estimate"], se = p["standard_error"];
    EXPECT_LT(std::fabs(estimate - truth.Get(key)), 3.0 * se);
    EXPECT_LT(se, 0.02 * truth.Get(key));
  }
  // The fitted material reads back as a material file, with the tie kept.
  const Material fitted = MaterialFile::Read(folder + "/fitted-material.toml");
  EXPECT_EQ(fitted.Get("viscous.c2"), fitted.Get("equilibrium.c2"));
  EXPECT_EQ(report["experiments"][0]["points"], 1981);
  // The cost: a Jacobian per accepted step at most (the search along a step
  // projected on the bounds bisects on residuals alone), one sensitivity run
  // for each, no differences.
  const nlohmann::json& solver = report["solver"];
  const nlohmann::json& evaluations = solver["evaluations"];
  EXPECT_LE(evaluations["jacobian_points"].get<int>(), solver["iterations"].get<int>() + 1) << evaluations;
  EXPECT_EQ(evaluations["sensitivity_runs"], evaluations["jacobian_points"]);
  EXPECT_EQ(evaluations["difference_runs"], 0);
  for (const char* png : {"/cyclic.png", "/cyclic-stretch.png"})
    EXPECT_EQ(testsupport::Slurp(folder + png).substr(1, 3), "PNG") << png;
}

}  // namespace
