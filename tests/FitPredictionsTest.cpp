// The predictions of `fnv fit` for the standard modes: the delta method's
// band against the spread of the prediction over the sampling distribution
// of the parameters, the predictions against `fnv drive` on the fitted
// material, no band where the fit has no error bars, and the stability
// section of a law that can lose stability.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FitCommand.h"
#include "FitFile.h"
#include "FitReport.h"
#include "HistoryRunner.h"
#include "MaterialFile.h"
#include "PortableNormal.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using testsupport::WriteFile;

// A quasi-static record the true material makes: controls of its mode (in
// this order, from a fresh model) and the stress, plus noise of standard
// deviation `noise`, stated in the fit file.
struct Record {
  std::string name;
  TestMode mode;
  Response response;
  StressMeasure measure;
  std::vector<double> controls;
  double noise;
};

std::vector<double> Steps(double from, double to, int steps) {
  std::vector<double> values;
  for (int k = 0; k <= steps; ++k) values.push_back(from + (to - from) * k / steps);
  return values;
}

// A fit folder: start.toml, the records' data files and fit.toml with the
// free parameters.
class QuasiStaticFit {
public:
  QuasiStaticFit(const std::string& truth, const std::string& start, const std::vector<Record>& records,
                 const std::vector<std::string>& free, std::uint64_t seed = 3) {
    const Material material = MaterialFile::Parse("truth.toml", truth);
    WriteFile(Dir() + "/start.toml", start);
    std::string fit = "material = \"start.toml\"\n";
    for (const std::string& key : free) fit += "[[parameter]]\nkey = \"" + key + "\"\n";
    PortableNormal normal(seed);
    for (const Record& r : records) {
      LoadingHistory history(LoadingHistory::Loading{r.mode, r.response, -1}, r.name);
      for (double x : r.controls) history.Append(0.0, 0.0, &x);
      HistoryRunner runner(material, r.measure);
      const std::vector<double> stress = runner.RunComponent(history, TestModes::Recorded(r.mode)[0]);
      std::string csv = TestModes::ControlNames(r.mode)[0] + ",stress\n";
      char line[96];
      for (std::size_t i = 0; i < stress.size(); ++i) {
        std::snprintf(line, sizeof line, "%.17g,%.17g\n", r.controls[i], stress[i] + r.noise * normal());
        csv += line;
      }
      WriteFile(Dir() + "/" + r.name + ".csv", csv);
      std::snprintf(line, sizeof line, "%.17g", r.noise);
      fit += "[[experiment]]\ndata = \"" + r.name + ".csv\"\nmode = \"" + TestModes::Name(r.mode) +
             "\"\nresponse = \"" + TestModes::Name(r.response) + "\"\nmeasure = \"" + TestModes::Name(r.measure) +
             "\"\nnoise = " + line + "\n";
    }
    WriteFile(Dir() + "/fit.toml", fit);
  }
  FitSetup Setup() const { return FitFile::Read(Dir() + "/fit.toml"); }
  const std::string& Dir() const { return dir.Path(); }

private:
  testsupport::TempDir dir;
};

const char* const kHumphrey = "law = \"humphrey\"\n[equilibrium]\nc1 = 0.1\nc2 = 2.0\n";

// The nominal stress of the hyperelastic Humphrey law in a standard mode:
// 2 W1(I1) a(x), W1 = c1 c2 exp(c2 (I1 - 3)) (docs/model.md).
double HumphreyNominal(TestMode mode, double c1, double c2, double x) {
  double i1 = 3.0, a = 0.0;
  switch (mode) {
    case TestMode::Equibiaxial: i1 = 2 * x * x + std::pow(x, -4), a = x - std::pow(x, -5); break;
    case TestMode::PureShear: i1 = x * x + 1 + 1 / (x * x), a = x - std::pow(x, -3); break;
    case TestMode::SimpleShear: i1 = 3 + x * x, a = x; break;
    default: i1 = x * x + 2 / x, a = x - 1 / (x * x); break;
  }
  return 2 * c1 * c2 * std::exp(c2 * (i1 - 3)) * a;
}

// The band's standard error (half-width over Student's t of 6 degrees of
// freedom, 2.4469118511449692) against the standard deviation of the
// prediction over 2000 draws of (c1, c2) from N(estimate, covariance), at
// both ends and the middle of every mode's grid. The model is nearly linear
// in the parameters over their spread (relative standard errors near 1 %), so
// the two agree up to the Monte Carlo error of a standard deviation from 2000
// draws, 1/sqrt(2 * 1999) = 1.6 %: the tolerance is 5 %, three of those.
TEST(FitPredictions, DeltaMethodBandMatchesTheSpreadOverTheParametersSamplingDistribution) {
  QuasiStaticFit fit(kHumphrey, "law = \"humphrey\"\n[equilibrium]\nc1 = 0.2\nc2 = 1.5\n",
                     {{"uni", TestMode::Uniaxial, Response::Equilibrium, StressMeasure::Nominal, Steps(0.9, 1.6, 7), 0.002}},
                     {"equilibrium.c1", "equilibrium.c2"});
  const FitSetup setup = fit.Setup();
  const FitOutcome out = FitCommand::Fit(setup, 1);
  ASSERT_TRUE(out.result.ErrorBars()) << out.result.note;
  const LeastSquares::Statistics& s = out.result.statistics;
  ASSERT_EQ(s.dof, 6);
  const double t = 2.4469118511449692;
  const double c1 = out.result.estimates[0], c2 = out.result.estimates[1];
  const std::vector<double>& cov = s.covariance;
  const double l11 = std::sqrt(cov[0]), l21 = cov[2] / l11, l22 = std::sqrt(cov[3] - l21 * l21);

  // One equilibrium prediction per mode (hyperelastic: no instantaneous one),
  // over the stretches 0.9 to 1.6 and the shears 0.9 - 1/0.9 to 1.6 - 1/1.6.
  ASSERT_EQ(out.predictions.size(), 4u);
  std::vector<std::vector<double>> draws(out.predictions.size() * 3);
  PortableNormal normal(11);
  for (int d = 0; d < 2000; ++d) {
    const double z1 = normal(), z2 = normal();
    const double a = c1 + l11 * z1, b = c2 + l21 * z1 + l22 * z2;
    for (std::size_t k = 0; k < out.predictions.size(); ++k)
      for (int e = 0; e < 3; ++e) {
        const Prediction& p = out.predictions[k];
        draws[3 * k + e].push_back(HumphreyNominal(p.mode, a, b, p.grid[20 * e]));
      }
  }
  for (std::size_t k = 0; k < out.predictions.size(); ++k) {
    const Prediction& p = out.predictions[k];
    SCOPED_TRACE(TestModes::Name(p.mode));
    EXPECT_EQ(p.response, Response::Equilibrium);
    EXPECT_EQ(p.measure, StressMeasure::Nominal);
    ASSERT_EQ(p.grid.size(), 41u);
    const bool shear = p.mode == TestMode::SimpleShear;
    EXPECT_DOUBLE_EQ(p.grid.front(), shear ? 0.9 - 1 / 0.9 : 0.9);
    EXPECT_DOUBLE_EQ(p.grid.back(), shear ? 1.6 - 1 / 1.6 : 1.6);
    ASSERT_EQ(p.lower.size(), 41u);
    ASSERT_EQ(p.upper.size(), 41u);
    EXPECT_EQ(p.band, "");
    for (std::size_t i = 0; i < p.grid.size(); ++i) {
      const double y = HumphreyNominal(p.mode, c1, c2, p.grid[i]);
      EXPECT_NEAR(p.stress[i], y, 1e-12 * std::fabs(y) + 1e-15) << i;
      EXPECT_NEAR(p.upper[i] - p.stress[i], p.stress[i] - p.lower[i], 1e-12) << i;
    }
    for (int e = 0; e < 3; ++e) {
      const std::vector<double>& v = draws[3 * k + e];
      double mean = 0.0, ss = 0.0;
      for (double y : v) mean += y;
      mean /= v.size();
      for (double y : v) ss += (y - mean) * (y - mean);
      const double spread = std::sqrt(ss / (v.size() - 1.0));
      const std::size_t i = 20 * e;
      EXPECT_NEAR((p.upper[i] - p.stress[i]) / t / spread, 1.0, 0.05) << "at " << p.grid[i];
    }
  }
  const std::string text = FitReport::Text(setup, out, "out", FitReport::Files(setup, true));
  EXPECT_NE(text.find("95 % band +- t sqrt(g C g'), t = 2.447\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("no confidence band"), std::string::npos) << text;
  const std::string script = FitReport::OverviewScript(setup, out);
  EXPECT_NE(script.find("'predictions-1.tsv' index 0 using 1:3:4 with filledcurves"), std::string::npos) << script;
  EXPECT_EQ(script.find("no confidence band"), std::string::npos) << script;
}

// A viscous branch switched on only at rates: equilibrium records say
// nothing of viscous.c1, whose Jacobian column is zero. The fit has no error
// bars, and so no prediction has a band; the report, the JSON and the
// overview figure say why.
TEST(FitPredictions, NoBandWhereTheFitHasNoErrorBars) {
  const char* viscous = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n"
                        "[viscosity]\nform = \"constant\"\neta = 1.0\n";
  QuasiStaticFit fit(viscous, viscous,
                     {{"slow", TestMode::Uniaxial, Response::Equilibrium, StressMeasure::Cauchy, Steps(1.0, 1.5, 10), 0.01}},
                     {"equilibrium.c1", "viscous.c1"});
  const FitSetup setup = fit.Setup();
  const FitOutcome out = FitCommand::Fit(setup, 1);
  ASSERT_FALSE(out.result.ErrorBars());
  const std::string reason = "the fit did not converge, and the parameters are not all identifiable from these data";
  ASSERT_EQ(out.predictions.size(), 8u) << "both responses of the four modes";
  for (const Prediction& p : out.predictions) {
    EXPECT_TRUE(p.lower.empty() && p.upper.empty());
    EXPECT_EQ(p.band, reason);
  }
  const std::string text = FitReport::Text(setup, out, "out", FitReport::Files(setup, true));
  EXPECT_NE(text.find("no error bars: " + reason + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nno confidence band: " + reason + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("95 % band"), std::string::npos) << text;
  const nlohmann::json report = nlohmann::json::parse(FitReport::Json(setup, out));
  ASSERT_EQ(report["predictions"].size(), 8u);
  for (const auto& p : report["predictions"]) {
    EXPECT_TRUE(p["lower"].is_null());
    EXPECT_TRUE(p["upper"].is_null());
    EXPECT_EQ(p["band"], "no confidence band: " + reason);
  }
  const std::string script = FitReport::OverviewScript(setup, out);
  EXPECT_EQ(script.find("filledcurves"), std::string::npos) << script;
  EXPECT_NE(script.find("set label 1 'no confidence band: " + reason + "' at screen"), std::string::npos) << script;
}

// The overview's data as gnuplot gets them: a stand-in gnuplot keeps each
// mode's predictions file, whose blocks are the report's predictions of that
// mode in order, each row the grid point, the stress and the band's lower
// and upper limit, which the figure fills between (columns 3 and 4).
TEST(FitPredictions, TheOverviewBandLiesBetweenTheLowerAndTheUpperLimit) {
  QuasiStaticFit fit(kHumphrey, "law = \"humphrey\"\n[equilibrium]\nc1 = 0.2\nc2 = 1.5\n",
                     {{"uni", TestMode::Uniaxial, Response::Equilibrium, StressMeasure::Nominal, Steps(0.9, 1.6, 7), 0.002},
                      {"shear", TestMode::SimpleShear, Response::Equilibrium, StressMeasure::Nominal, Steps(0.1, 0.5, 4),
                       0.002}},
                     {"equilibrium.c1", "equilibrium.c2"});
  const std::string keep = fit.Dir() + "/keep", bin = fit.Dir() + "/bin";
  std::filesystem::create_directory(keep);
  std::filesystem::create_directory(bin);
  WriteFile(bin + "/gnuplot", "#!/bin/sh\ncp predictions-*.tsv '" + keep + "' 2>/dev/null\nprintf PNG > figure.png\n");
  ::chmod((bin + "/gnuplot").c_str(), 0755);
  testsupport::Launch launch;
  launch.workDir = fit.Dir();
  launch.environment.push_back({"PATH", bin + ":/usr/bin:/bin"});
  const testsupport::RunResult run = testsupport::Run(FNV_EXE, {"fit", "fit.toml", "-o", "out", "--quiet"}, launch);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(testsupport::Slurp(fit.Dir() + "/out/fit-report.json"));
  ASSERT_TRUE(report["statistics"]["error_bars"].get<bool>());
  const char* modes[] = {"uniaxial", "equibiaxial", "pure-shear", "simple-shear"};
  std::size_t drawn = 0;
  for (std::size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(modes[m]);
    const std::vector<std::vector<std::vector<double>>> blocks =
        testsupport::DataBlocks(testsupport::Slurp(keep + "/predictions-" + std::to_string(m + 1) + ".tsv"));
    std::size_t block = 0;
    for (const auto& p : report["predictions"]) {
      if (p["mode"] != modes[m]) continue;
      ASSERT_LT(block, blocks.size());
      const std::vector<double> grid = p["grid"], stress = p["stress"], lower = p["lower"], upper = p["upper"];
      const std::vector<std::vector<double>>& rows = blocks[block++];
      ASSERT_EQ(rows.size(), grid.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i], (std::vector<double>{grid[i], stress[i], lower[i], upper[i]})) << "row " << i;
        EXPECT_LE(rows[i][2], rows[i][3]) << "row " << i;
      }
      ++drawn;
    }
    EXPECT_EQ(block, blocks.size());
  }
  EXPECT_EQ(drawn, 4u) << "the equilibrium response of every mode";
}

// Tab-separated numbers of a result on standard output, '#' lines skipped.
std::vector<std::vector<double>> Rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<double> row;
    const char* p = line.c_str();
    for (char* end = nullptr;; p = end) {
      const double value = std::strtod(p, &end);
      if (end == p) break;
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

// Through the programs: each prediction of a viscous, softening material is,
// bit for bit, what `fnv drive` gives for the fitted material in that mode,
// response and measure on the prediction's points from the undeformed state
// outwards, each side a run of its own: the virgin curve, which one run
// through all the points in order would soften. Also the ranges and measures
// of the predictions: the stretches of the uniaxial record, the shears of the
// simple-shear one (0 included), each mode's first record's measure, else
// nominal.
TEST(FitPredictions, PredictionsAreWhatFnvDriveGivesForTheFittedMaterial) {
  const char* truth = "law = \"humphrey\"\n[equilibrium]\nc1 = 0.2\nc2 = 1.5\n[viscous]\nc1 = 0.3\nc2 = 1.5\n"
                      "[viscosity]\nform = \"constant\"\neta = 1.0\n[mullins]\nalpha = 1.0\nbeta = 2.0\ngamma = 0.5\n";
  // Tension, then compression: the rows in compression are softened.
  const std::vector<double> stretches = {1.05, 1.1, 1.15, 1.2, 1.25, 1.3, 1.35, 1.4, 1.45, 1.5, 0.95, 0.9, 0.85, 0.8};
  QuasiStaticFit fit(truth, truth,
                     {{"uni", TestMode::Uniaxial, Response::Equilibrium, StressMeasure::Cauchy, stretches, 0.01},
                      {"shear", TestMode::SimpleShear, Response::Instantaneous, StressMeasure::PK2,
                       {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 0.01}},
                     {"equilibrium.c1", "viscous.c1"});
  const std::string fnv = FNV_EXE;
  const testsupport::RunResult run = testsupport::RunCommand(fnv, fit.Dir(), {"fit", "fit.toml", "-o", "out", "--quiet"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(testsupport::Slurp(fit.Dir() + "/out/fit-report.json"));
  ASSERT_TRUE(report["statistics"]["error_bars"].get<bool>()) << report["solver"]["verdict"];
  const auto& predictions = report["predictions"];
  ASSERT_EQ(predictions.size(), 8u);
  const char* modes[] = {"uniaxial", "equibiaxial", "pure-shear", "simple-shear"};
  const char* measures[] = {"cauchy", "nominal", "nominal", "pk2"};
  for (std::size_t k = 0; k < predictions.size(); ++k) {
    const auto& p = predictions[k];
    const std::string mode = p["mode"], response = p["response"], measure = p["measure"];
    SCOPED_TRACE(mode + " " + response);
    EXPECT_EQ(mode, modes[k / 2]);
    EXPECT_EQ(response, k % 2 ? "instantaneous" : "equilibrium");
    EXPECT_EQ(measure, measures[k / 2]);
    const std::vector<double> grid = p["grid"], stress = p["stress"], lower = p["lower"], upper = p["upper"];
    ASSERT_EQ(grid.size(), 41u);
    const bool shear = mode == "simple-shear";
    EXPECT_EQ(grid.front(), shear ? 0.0 : 0.8);
    EXPECT_EQ(grid.back(), shear ? 0.6 : 1.5);
    for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_TRUE(lower[i] <= stress[i] && stress[i] <= upper[i]) << i;

    // Each side of the undeformed state as a history of its own, outwards.
    const double rest = shear ? 0.0 : 1.0;
    for (const bool up : {false, true}) {
      std::vector<std::size_t> leg;
      for (std::size_t i = 0; i < grid.size(); ++i)
        if ((grid[i] >= rest) == up) leg.insert(up ? leg.end() : leg.begin(), i);
      if (leg.empty()) continue;
      std::string history = shear ? "shear\n" : "stretch\n";
      char line[40];
      for (std::size_t i : leg) {
        std::snprintf(line, sizeof line, "%.17g\n", grid[i]);
        history += line;
      }
      WriteFile(fit.Dir() + "/leg.csv", history);
      const testsupport::RunResult drive = testsupport::RunCommand(
          fnv, fit.Dir(),
          {"drive", "out/fitted-material.toml", "leg.csv", "--mode", mode, "--response", response, "--measure", measure});
      ASSERT_EQ(drive.exitStatus, 0) << drive.err;
      const std::vector<std::vector<double>> rows = Rows(drive.out);
      ASSERT_EQ(rows.size(), leg.size());
      for (std::size_t r = 0; r < leg.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 2u);
        EXPECT_EQ(rows[r][0], grid[leg[r]]);
        EXPECT_EQ(rows[r][1], stress[leg[r]]) << "at " << grid[leg[r]];
      }
    }
  }
}

// A Yeoh law with a negative second coefficient loses stability at large
// stretches: data to a stretch of 3 reach beyond the uniaxial stable range,
// the predictions of the other modes beyond theirs. The report lists the
// stable range of each mode and warns; the neo-Hookean fit of the same data
// has no stability section.
TEST(FitPredictions, StabilitySectionWarnsWhereYeohDataReachBeyondTheStableRange) {
  const char* yeoh = "law = \"yeoh\"\n[equilibrium]\nc1 = 0.5\nc2 = -0.02\n";
  const std::vector<Record> records = {
      {"uni", TestMode::Uniaxial, Response::Equilibrium, StressMeasure::Nominal, Steps(1.0, 3.0, 10), 0.005}};
  QuasiStaticFit fit(yeoh, "law = \"yeoh\"\n[equilibrium]\nc1 = 0.4\nc2 = -0.01\n", records,
                     {"equilibrium.c1", "equilibrium.c2"});
  const FitSetup setup = fit.Setup();
  const FitOutcome out = FitCommand::Fit(setup, 1);
  ASSERT_TRUE(out.result.ErrorBars()) << out.result.note;
  ASSERT_TRUE(Stability::CanLose(out.fitted));
  const Stability::Range uniaxial = Stability::StableRange(out.fitted, TestMode::Uniaxial, Response::Equilibrium);
  ASSERT_TRUE(uniaxial.boundedAbove && uniaxial.upper < 3.0);
  const std::string warning = "the record uni and the prediction reach stretch 3, beyond the stable range of the "
                              "fitted material's response in uniaxial (" +
                              Stability::Describe(uniaxial, TestMode::Uniaxial) +
                              "): its nominal stress falls as the stretch grows there";

  const std::string text = FitReport::Text(setup, out, "out", FitReport::Files(setup, true));
  EXPECT_NE(text.find("\nstability: where the fitted material's nominal stress rises with the control\n"
                      "mode          response       stable range\n"
                      "uniaxial      equilibrium    " + Stability::Describe(uniaxial, TestMode::Uniaxial) + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nwarning: " + warning + "\n"), std::string::npos) << text;
  const nlohmann::json report = nlohmann::json::parse(FitReport::Json(setup, out));
  const auto& stability = report["stability"];
  ASSERT_EQ(stability.size(), 4u) << "the equilibrium response of each mode";
  EXPECT_EQ(stability[0]["mode"], "uniaxial");
  EXPECT_EQ(stability[0]["upper"].get<double>(), uniaxial.upper);
  EXPECT_EQ(stability[0]["records_beyond"], nlohmann::json::array({"uni"}));
  EXPECT_EQ(stability[0]["warning"], warning);
  // The prediction in equibiaxial tension leaves its (narrower) range too,
  // though no record of that mode exists.
  EXPECT_EQ(stability[1]["mode"], "equibiaxial");
  EXPECT_TRUE(stability[1]["records_beyond"].empty());
  EXPECT_TRUE(stability[1]["prediction_beyond"].get<bool>());
  EXPECT_EQ(stability[1]["warning"].get<std::string>().rfind("the prediction reaches stretch 3, beyond", 0), 0u);

  QuasiStaticFit neoHookean(yeoh, "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.4\n", records, {"equilibrium.c1"});
  const FitSetup plain = neoHookean.Setup();
  const FitOutcome stable = FitCommand::Fit(plain, 1);
  EXPECT_TRUE(stable.stability.empty());
  EXPECT_EQ(FitReport::Text(plain, stable, "out", FitReport::Files(plain, true)).find("stability"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::parse(FitReport::Json(plain, stable))["stability"].is_null());
}

}  // namespace
