// fnv fit on records of the test modes: a joint fit of uniaxial, equibiaxial
// and pure-shear records of a hyperelastic material against the closed-form
// weighted linear least squares it must be; a chain of a timed and an
// equilibrium record with a biaxial record of both stresses beside it; a
// wide data file read as the declared mode says; the hyperelastic example;
// the serial correlation of residuals, in the report and the JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BiaxialFigures.h"
#include "FitCase.h"
#include "FitCommand.h"
#include "FitFile.h"
#include "FitReport.h"
#include "FitResiduals.h"
#include "JointFitData.h"
#include "JointFitFolder.h"
#include "MaterialFile.h"
#include "NumericTable.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;
using jointfit::Ar1Records;
using jointfit::Examples;
using jointfit::HyperelasticFolder;

// The Yeoh nominal stress of the modes, N = 2 (c1 + 2 c2 (I1 - 3)) a, is
// x · (c1, c2) with x = (2 a, 4 (I1 - 3) a) (docs/model.md, closed forms).
void Regressors(TestMode mode, double l, double x[2]) {
  double i1 = 0.0, a = 0.0;
  switch (mode) {
    case TestMode::Uniaxial: i1 = l * l + 2.0 / l, a = l - 1.0 / (l * l); break;
    case TestMode::Equibiaxial: i1 = 2.0 * l * l + std::pow(l, -4.0), a = l - std::pow(l, -5.0); break;
    case TestMode::PureShear: i1 = l * l + 1.0 + 1.0 / (l * l), a = l - std::pow(l, -3.0); break;
    default: FAIL() << "no closed form for " << TestModes::Name(mode);
  }
  x[0] = 2.0 * a;
  x[1] = 4.0 * (i1 - 3.0) * a;
}

// Weighted linear least squares of y = x · beta in closed form, records of
// stated noise s_k and n_k rows.
struct LinearFit {
  double beta[2];
  double covariance[2][2];
  double ssr;  // sum of w (y - x · beta)^2
};

void Inverse(const double m[2][2], double inverse[2][2]) {
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  inverse[0][0] = m[1][1] / det, inverse[0][1] = -m[0][1] / det;
  inverse[1][0] = -m[1][0] / det, inverse[1][1] = m[0][0] / det;
}

// inverseVariance: the textbook fit, w = 1 / s_k^2 and covariance
// (X^T W X)^-1. Otherwise fnv fit's weighting, w = 1 / (s_k^2 n_k) (every
// record counts alike), and the covariance of that estimator under the
// stated noise, (X^T W X)^-1 (X^T W Σ W X) (X^T W X)^-1 with Σ = diag(s_k^2).
LinearFit ClosedForm(const FitSetup& setup, bool inverseVariance) {
  double xwx[2][2] = {{0, 0}, {0, 0}}, xwy[2] = {0, 0}, meat[2][2] = {{0, 0}, {0, 0}};
  for (const FitExperiment& e : setup.experiments) {
    const double n = static_cast<double>(e.measured.size());
    const double w = inverseVariance ? 1.0 / (e.noise * e.noise) : 1.0 / (e.noise * e.noise * n);
    for (std::size_t i = 0; i < e.measured.size(); ++i) {
      double x[2];
      Regressors(e.history.Mode(), e.history.Deformation(i)[0], x);
      for (int a = 0; a < 2; ++a) {
        xwy[a] += w * x[a] * e.measured[i];
        for (int b = 0; b < 2; ++b) {
          xwx[a][b] += w * x[a] * x[b];
          meat[a][b] += w * w * e.noise * e.noise * x[a] * x[b];
        }
      }
    }
  }
  LinearFit fit{};
  double bread[2][2];
  Inverse(xwx, bread);
  for (int a = 0; a < 2; ++a) fit.beta[a] = bread[a][0] * xwy[0] + bread[a][1] * xwy[1];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      fit.covariance[a][b] = bread[a][b];
      if (inverseVariance) continue;
      fit.covariance[a][b] = 0.0;
      for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d) fit.covariance[a][b] += bread[a][c] * meat[c][d] * bread[d][b];
    }
  for (const FitExperiment& e : setup.experiments) {
    const double n = static_cast<double>(e.measured.size());
    for (std::size_t i = 0; i < e.measured.size(); ++i) {
      double x[2];
      Regressors(e.history.Mode(), e.history.Deformation(i)[0], x);
      const double r = e.measured[i] - x[0] * fit.beta[0] - x[1] * fit.beta[1];
      fit.ssr += r * r / (e.noise * e.noise * n);
    }
  }
  return fit;
}

// The two Yeoh coefficients from quasi-static uniaxial, equibiaxial and
// pure-shear records (no time anywhere), each of stated noise: the nominal
// stress is linear in c1 and c2, both solved in their linear form, so the
// fit must be the closed-form weighted linear least squares. With records of
// equal length that is the textbook inverse-variance fit, estimates and
// covariance (X^T Σ^-1 X)^-1; with records of 40, 24 and 16 points it is the
// sandwich covariance of fnv fit's per-record weighting under the stated
// noise, which the textbook form then misses (by 9 % here). Measured
// agreement, relative: estimates 6e-14, standard errors and the covariance
// 2e-11 (the finite-difference Jacobian of a linear residual, exact but for
// rounding), weighted residual sum of squares 2e-15; tolerances 1e-12, 1e-9
// and 1e-13.
TEST(FitHyperelasticJoint, IsTheClosedFormWeightedLinearLeastSquares) {
  struct Case {
    const char* what;
    std::vector<jointfit::ModeRecord> records;
    bool textbook;
  };
  const Case cases[] = {
      {"the example: 30 points per mode", jointfit::ExampleRecords(), true},
      {"records of 40, 24 and 16 points",
       {{TestMode::Uniaxial, 1.05, 0.075, 40, 0.01},
        {TestMode::Equibiaxial, 1.1, 0.0625, 24, 0.03},
        {TestMode::PureShear, 1.2, 0.2, 16, 0.005}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HyperelasticFolder(dir.Path(), c.records);
    const FitSetup setup = FitFile::Read(dir.Path() + "/fit-hyperelastic.toml");
    ASSERT_EQ(setup.experiments.size(), 3u);
    const FitOutcome out = FitCommand::Fit(setup, 2);
    ASSERT_TRUE(out.result.ErrorBars()) << out.result.note;
    const LeastSquares::Statistics& s = out.result.statistics;
    EXPECT_EQ(s.sandwich, !c.textbook);

    // The residuals the statistics use are those at the end point (the
    // polish moves it after the solver's last evaluation).
    const std::vector<std::vector<const FitExperiment*>> chains = FitFile::Chains(setup);
    ASSERT_EQ(out.result.block_residuals.size(), chains.size());
    for (std::size_t k = 0; k < chains.size(); ++k) {
      std::vector<double> r(out.result.block_residuals[k].size());
      ASSERT_TRUE(FitResiduals(setup, chains[k]).Evaluate(out.result.estimates.data(), r.data()));
      EXPECT_EQ(r, out.result.block_residuals[k]) << "block " << k;
    }

    const LinearFit closed = ClosedForm(setup, c.textbook);
    for (int a = 0; a < 2; ++a) {
      SCOPED_TRACE(setup.parameters[a].key);
      EXPECT_NEAR(out.result.estimates[a], closed.beta[a], 1e-12 * std::fabs(closed.beta[a]));
      const double se = std::sqrt(closed.covariance[a][a]);
      EXPECT_NEAR(s.estimates[a].standard_error, se, 1e-9 * se);
    }
    const double scale = std::sqrt(closed.covariance[0][0] * closed.covariance[1][1]);
    EXPECT_NEAR(s.covariance[1], closed.covariance[0][1], 1e-9 * scale);
    EXPECT_NEAR(s.ssr, closed.ssr, 1e-13 * closed.ssr);
    EXPECT_EQ(s.dof, static_cast<int>(setup.experiments[0].measured.size() + setup.experiments[1].measured.size() +
                                      setup.experiments[2].measured.size()) - 2);
    if (!c.textbook) {
      // The textbook standard error is not what these weights give.
      const LinearFit naive = ClosedForm(setup, true);
      EXPECT_GT(std::fabs(s.estimates[1].standard_error / std::sqrt(naive.covariance[1][1]) - 1.0), 0.05);
    }
    // The truth within three standard errors.
    const Material truth = MaterialFile::Read(dir.Path() + "/yeoh-rubber.toml");
    for (int a = 0; a < 2; ++a)
      EXPECT_LT(std::fabs(out.result.estimates[a] - truth.Get(setup.parameters[a].key)),
                3.0 * s.estimates[a].standard_error);
  }
}

const char* const kSoftViscous = R"(law = "humphrey"
[equilibrium]
c1 = 0.05
c2 = 2.0
[viscous]
c1 = 0.2
c2 = 2.0
[viscosity]
form = "constant"
eta = 2.0
[mullins]
alpha = 2.0
beta = 1.5
gamma = 0.5
)";

// One problem of three kinds of record: a chain of a timed uniaxial record
// (load to 1.4, hold, unload: the viscous branch and the Mullins maximum)
// and an equilibrium record after it (softened below that maximum, a new
// one above it), and beside them a timed biaxial record of both stresses,
// fitted as two series of one run, each weighted by its own RMS (no noise
// stated). The five parameters come back within three standard errors; the
// series are named NAME-11 and NAME-22 in the report, the JSON and the
// tables, each with its own weighting and variance.
TEST(FitMixedRecords, ChainAndBiaxialSeriesRecoverTheTruthEachSeriesWeightedAlone) {
  using fitcase::Row;
  std::vector<Row> ramp = {{0.0, 1.0}};
  fitcase::AddLeg(ramp, 1.4, 40, 0.05);
  fitcase::AddLeg(ramp, 1.4, 40, 0.05);
  fitcase::AddLeg(ramp, 1.0, 40, 0.05);
  std::vector<std::vector<double>> relaxed, biaxial;
  for (int i = 1; i <= 25; ++i) relaxed.push_back({1.0 + 0.02 * i});
  for (int i = 0; i <= 60; ++i) {
    const double f = std::min(i, 30) / 30.0;
    biaxial.push_back({0.05 * i, 1.0 + 0.3 * f, 1.0 + 0.15 * f});
  }
  std::vector<fitcase::Record> records = {
      {"ramp", ramp, "cauchy", "specimen", 0.002},
      {"relaxed", {}, "cauchy", "specimen", 0.002, true, "response = \"equilibrium\"\n", relaxed},
      {"biax", {}, "nominal", "", 0.004, false, "mode = \"biaxial\"\n", biaxial, 2},
  };
  const fitcase::FitCase c(kSoftViscous, records,
                           {{"equilibrium.c1", ""}, {"equilibrium.c2", ""}, {"viscous.c1", ""},
                            {"viscosity.eta", ""}, {"mullins.beta", ""}},
                           {{"equilibrium.c1", 0.1}, {"equilibrium.c2", 1.5}, {"viscous.c2", 1.5},
                            {"viscous.c1", 0.1}, {"viscosity.eta", 4.0}, {"mullins.beta", 3.0}},
                           3);
  const FitSetup& setup = c.Setup();
  ASSERT_EQ(setup.experiments.size(), 4u);
  const auto chains = FitFile::Chains(setup);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].size(), 2u);  // ramp, relaxed
  EXPECT_EQ(chains[1].size(), 2u);  // biax-11, biax-22: one run

  const FitOutcome out = FitCommand::Fit(setup, 2);
  ASSERT_TRUE(out.result.ErrorBars()) << out.result.note << "; " << out.result.statistics.identifiability_note;
  const LeastSquares::Statistics& s = out.result.statistics;
  for (std::size_t j = 0; j < setup.parameters.size(); ++j) {
    SCOPED_TRACE(setup.parameters[j].key);
    const double truth = c.Truth().Get(setup.parameters[j].key);
    EXPECT_LT(std::fabs(out.result.estimates[j] - truth), 3.0 * s.estimates[j].standard_error);
    EXPECT_LT(s.estimates[j].standard_error, 0.2 * truth);
  }
  // Every series its own variance: stated for the chain, estimated for each
  // biaxial series on its own.
  ASSERT_EQ(s.group_variance.size(), 4u);
  EXPECT_EQ(s.group_variance[0], 1.0 / setup.experiments[0].measured.size());
  EXPECT_NE(s.group_variance[2], s.group_variance[3]);

  // The biaxial series: the data file's fourth and fifth columns, each
  // weighted by its own RMS.
  const std::vector<std::vector<double>> data = [&] {
    std::vector<std::vector<double>> rows;
    const NumericTable file = NumericTable::Read(c.Dir() + "/biax.csv");
    for (const auto& row : file.Rows()) {
      rows.emplace_back();
      for (const auto& field : row.fields) rows.back().push_back(field.value);
    }
    return rows;
  }();
  const nlohmann::json json = nlohmann::json::parse(FitReport::Json(setup, out));
  const std::string text = FitReport::Text(setup, out, "out", FitReport::Files(setup, true));
  std::vector<double> factors;
  for (std::size_t k = 2; k < 4; ++k) {
    const FitExperiment& e = setup.experiments[k];
    const std::string ij = k == 2 ? "11" : "22";
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, "biax-" + ij);
    double squares = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      EXPECT_EQ(e.measured[i], data[i][k + 1]);
      squares += data[i][k + 1] * data[i][k + 1];
    }
    const double rms = std::sqrt(squares / data.size());
    factors.push_back(1.0 / (rms * std::sqrt(static_cast<double>(data.size()))));
    EXPECT_NEAR(e.factor, factors.back(), 1e-15 * factors.back());

    const nlohmann::json& entry = json["experiments"][k];
    EXPECT_EQ(entry["name"], e.name);
    EXPECT_EQ(entry["mode"], "biaxial");
    EXPECT_EQ(entry["response"], "full");
    EXPECT_EQ(entry["component"], ij);
    EXPECT_EQ(entry["points"], 61);
    EXPECT_EQ(entry["weight"], 1.0);
    EXPECT_EQ(entry["residual_factor"].get<double>(), e.factor);
    EXPECT_EQ(entry["table"], e.name + ".tsv");

    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", rms);
    const std::size_t line = text.find("\n" + e.name + " ");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string row = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
    EXPECT_NE(row.find(" 61 "), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - std::string("weight 1, scale ").size() - std::strlen(scale)),
              std::string("weight 1, scale ") + scale) << row;

    const std::vector<std::string> table = [&] {
      std::vector<std::string> lines;
      std::string all = FitReport::Table(e, out.experiments[k]);
      for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\n', at);
        lines.push_back(all.substr(at, end - at));
      }
      return lines;
    }();
    ASSERT_EQ(table.size(), 2 + data.size());
    EXPECT_EQ(table[0], "# fnv fit: experiment " + e.name + ", data " + c.Dir() +
                            "/biax.csv, biaxial record, full response, stress " + ij + ", stress measure nominal");
    EXPECT_EQ(table[1], "# time [s]\tstretch_1 [1]\tstretch_2 [1]\tmeasured [stress]\tmodel [stress]\t"
                        "residual (model - measured) [stress]");
  }
  EXPECT_GT(std::fabs(factors[0] / factors[1] - 1.0), 0.1) << "each series its own scale";
  // One record's figures, both series in each, and the overview of the
  // biaxial records.
  EXPECT_NE(text.find(" biax-11.tsv biax.png biax-stretch.png biax-22.tsv "), std::string::npos) << text;
  EXPECT_NE(text.find(" fit-overview.png fit-biaxial.png"), std::string::npos) << text;
  // The overview draws every fitted mode: each record by name, the chain's
  // uniaxial ones in the uniaxial panel, the biaxial series in a panel of
  // their own.
  const std::string overview = FitReport::OverviewScript(setup, out);
  for (const FitExperiment& e : setup.experiments)
    EXPECT_NE(overview.find("title '" + e.name + " (" + HistoryRunner::MeasureName(e.measure) + ")'"),
              std::string::npos) << e.name << "\n" << overview;
  EXPECT_NE(overview.find("set title 'biaxial: records and the fitted model along them'"), std::string::npos);
  // The equilibrium record of the chain has no time column in its table.
  EXPECT_NE(FitReport::Table(setup.experiments[1], out.experiments[1]).find("\n# stretch [1]\tmeasured [stress]\t"),
            std::string::npos);
}

// A data file of eleven columns, the time, F of a pure-shear test row by
// row and the stress: read as a general record with face 3 free, or, with
// columns = [1, 2, 11], as the pure-shear record that the same test is (the
// same model stress to rounding), or, with the default mode, as a uniaxial
// record of that stretch, which it is not (another stress): the declared
// mode decides, never the file.
TEST(FitFileModes, AWideFileIsReadAsTheDeclaredModeSays) {
  TempDir dir;
  std::string data = "time,F11,F12,F13,F21,F22,F23,F31,F32,F33,stress\n";
  for (int i = 0; i <= 10; ++i) {
    char row[160];
    const double l = 1.0 + 0.05 * i;
    std::snprintf(row, sizeof row, "%.2f,%.17g,0,0,0,1,0,0,0,%.17g,%.3f\n", 0.1 * i, l, 1.0 / l, 0.2 * i);
    data += row;
  }
  WriteFile(dir.Path() + "/wide.csv", data);
  WriteFile(dir.Path() + "/start.toml", fitcase::kNeoHookeanViscous);
  const std::string experiment = "[[experiment]]\ndata = \"wide.csv\"\nmeasure = \"cauchy\"\n";
  WriteFile(dir.Path() + "/fit.toml",
            "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\n" + experiment +
                "name = \"general\"\nmode = \"general\"\nfree_face = 3\n" + experiment +
                "name = \"pure-shear\"\nmode = \"pure-shear\"\ncolumns = [1, 2, 11]\n" + experiment +
                "name = \"default\"\ncolumns = [\"time\", \"F11\", \"stress\"]\n");
  const FitSetup setup = FitFile::Read(dir.Path() + "/fit.toml");
  ASSERT_EQ(setup.experiments.size(), 3u);
  const FitExperiment &general = setup.experiments[0], &shear = setup.experiments[1], &uniaxial = setup.experiments[2];
  EXPECT_EQ(general.history.Mode(), TestMode::General);
  EXPECT_EQ(shear.history.Mode(), TestMode::PureShear);
  EXPECT_EQ(uniaxial.history.Mode(), TestMode::Uniaxial);
  for (const FitExperiment* e : {&general, &shear, &uniaxial}) {
    EXPECT_EQ(e->measured, general.measured);
    EXPECT_EQ(e->measured[10], 2.0);
  }
  std::vector<std::vector<double>> a, b, u;
  ASSERT_TRUE(FitResiduals::ModelStress(setup.material, {&general}, a));
  ASSERT_TRUE(FitResiduals::ModelStress(setup.material, {&shear}, b));
  ASSERT_TRUE(FitResiduals::ModelStress(setup.material, {&uniaxial}, u));
  for (std::size_t i = 1; i < a[0].size(); ++i) {
    EXPECT_EQ(shear.history.Deformation(i)[0], general.history.Deformation(i)[0]);
    EXPECT_NEAR(b[0][i], a[0][i], 1e-13 * std::fabs(a[0][i])) << "row " << i;
    EXPECT_GT(std::fabs(u[0][i] / a[0][i] - 1.0), 0.05) << "row " << i;
  }
}

// The table of a record of several controls, a biaxial record of both
// stresses (two series) and a general one: one field per column the header
// names, every control under its name as the data file gives it, then the
// measured stress.
TEST(FitFileModes, ATableCarriesEveryControlUnderItsName) {
  TempDir dir;
  std::string biaxial = "time,stretch_1,stretch_2,s11,s22\n", general = "time,F11,F12,F13,F21,F22,F23,F31,F32,F33,s\n";
  for (int i = 0; i <= 10; ++i) {
    char row[200];
    const double l1 = 1.0 + 0.03 * i, l2 = 1.0 + 0.01 * i, g = 0.02 * i;
    std::snprintf(row, sizeof row, "%.2f,%.17g,%.17g,%.3f,%.3f\n", 0.1 * i, l1, l2, 0.3 * i, 0.1 * i);
    biaxial += row;
    // F = [[l1, g, 0], [0, 1/l1, 0], [0, 0, 1]]: every entry of its own size.
    std::snprintf(row, sizeof row, "%.2f,%.17g,%.17g,0,0,%.17g,0,0,0,1,%.3f\n", 0.1 * i, l1, g, 1.0 / l1, 0.2 * i);
    general += row;
  }
  WriteFile(dir.Path() + "/biax.csv", biaxial);
  WriteFile(dir.Path() + "/general.csv", general);
  WriteFile(dir.Path() + "/start.toml", fitcase::kNeoHookeanViscous);
  WriteFile(dir.Path() + "/fit.toml",
            "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\n"
            "[[experiment]]\ndata = \"biax.csv\"\nname = \"biax\"\nmode = \"biaxial\"\nmeasure = \"cauchy\"\n"
            "[[experiment]]\ndata = \"general.csv\"\nname = \"general\"\nmode = \"general\"\nfree_face = 3\n"
            "measure = \"cauchy\"\n");
  const FitSetup setup = FitFile::Read(dir.Path() + "/fit.toml");
  ASSERT_EQ(setup.experiments.size(), 3u);  // biax-11, biax-22, general
  const auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0, end; at <= line.size(); at = end + 1) {
      end = std::min(line.find('\t', at), line.size());
      fields.push_back(line.substr(at, end - at));
    }
    return fields;
  };
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    SCOPED_TRACE(e.name);
    const NumericTable data = NumericTable::Read(dir.Path() + (k < 2 ? "/biax.csv" : "/general.csv"));
    const std::string table = FitReport::Table(e, ExperimentFit{});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < table.size(); at = end + 1) {
      end = table.find('\n', at);
      lines.push_back(table.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 2 + data.Rows().size());
    const std::vector<std::string> header = split(lines[1].substr(2));
    const std::vector<std::string> controls = TestModes::ControlNames(e.history.Mode());
    ASSERT_EQ(header.size(), 1 + controls.size() + 3);
    for (std::size_t c = 0; c < controls.size(); ++c) EXPECT_EQ(header[1 + c], controls[c] + " [1]");
    for (std::size_t i = 0; i < data.Rows().size(); ++i) {
      const std::vector<std::string> fields = split(lines[2 + i]);
      ASSERT_EQ(fields.size(), header.size()) << lines[2 + i];
      const auto& row = data.Rows()[i].fields;
      for (std::size_t c = 0; c <= controls.size(); ++c)
        EXPECT_EQ(std::strtod(fields[c].c_str(), nullptr), row[c].value) << "row " << i << ", " << header[c];
      EXPECT_EQ(std::strtod(fields[1 + controls.size()].c_str(), nullptr), e.measured[i]) << "row " << i;
    }
  }
}

// examples/fit-hyperelastic.toml as a user runs it: its data are what
// make-hyperelastic-example writes from examples/yeoh-rubber.toml, and fnv
// fit reports the fit of the in-process solve, the three records by name
// with their noise, and writes its files.
TEST(FitHyperelasticExample, DataAreReproducedFromTheYeohRubber) {
  TempDir dir;
  WriteFile(dir.Path() + "/yeoh-rubber.toml", Slurp(Examples() + "/yeoh-rubber.toml"));
  ASSERT_EQ(testsupport::RunCommand(MAKE_HYPERELASTIC_EXAMPLE, dir.Path(), {dir.Path()}).exitStatus, 0);
  for (const jointfit::ModeRecord& record : jointfit::ExampleRecords()) {
    const std::string name = jointfit::FileName(record.mode);
    EXPECT_EQ(Slurp(dir.Path() + "/" + name), Slurp(Examples() + "/" + name)) << name;
  }
}

TEST(FitHyperelasticExample, TheProgramReportsTheJointFit) {
  TempDir dir;
  const std::string fit = Examples() + "/fit-hyperelastic.toml";
  const testsupport::RunResult run =
      testsupport::RunCommand(FNV_EXE, dir.Path(), {"fit", fit, "-o", "out", "--quiet", "--threads", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("fnv fit " + fit + ": 2 free parameters, 3 experiments, 90 points\nsolver: converged", 0), 0u)
      << run.out;
  for (const char* line : {"\nuniaxial            30 ", "\nequibiaxial         30 ", "\npure-shear          30 "})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  for (const char* weighting : {"  noise 0.01\n", "  noise 0.02\n", "  noise 0.015\n"})
    EXPECT_NE(run.out.find(weighting), std::string::npos) << weighting << run.out;
  // Each fitted mode's prediction over its own records' stretches, the
  // simple shear's (no record) over all of them.
  for (const char* range : {"\nuniaxial      equilibrium    nominal  stretch 1 to 4 ",
                            "\nequibiaxial   equilibrium    nominal  stretch 1 to 2.5 ",
                            "\npure-shear    equilibrium    nominal  stretch 1 to 4 ",
                            "\nsimple-shear  equilibrium    nominal  shear 0 to 3.75 "})
    EXPECT_NE(run.out.find(range), std::string::npos) << range << run.out;
  EXPECT_NE(run.out.find("\nfiles in out: fitted-material.toml fit-report.json uniaxial.tsv uniaxial-stretch.png "
                         "equibiaxial.tsv equibiaxial-stretch.png pure-shear.tsv pure-shear-stretch.png fit-overview.png\n"),
            std::string::npos) << run.out;
  for (const char* png : {"uniaxial-stretch.png", "equibiaxial-stretch.png", "pure-shear-stretch.png"})
    EXPECT_EQ(Slurp(dir.Path() + "/out/" + png).substr(1, 3), "PNG") << png;

  // The program's estimates are those of the solve in process, to the bit.
  const FitOutcome out = FitCommand::Fit(FitFile::Read(fit), 1);
  const Material fitted = MaterialFile::Read(dir.Path() + "/out/fitted-material.toml");
  EXPECT_EQ(fitted.Get("equilibrium.c1"), out.result.estimates[0]);
  EXPECT_EQ(fitted.Get("equilibrium.c2"), out.result.estimates[1]);
  const std::vector<std::string> table = testsupport::ReadLines(dir.Path() + "/out/pure-shear.tsv");
  ASSERT_EQ(table.size(), 32u);
  EXPECT_EQ(table[1], "# stretch [1]\tmeasured [stress]\tmodel [stress]\tresidual (model - measured) [stress]");
}

// fnv fit --profile on the hyperelastic example, linear in c1 and c2 with
// every noise stated: each profile interval is the exact z interval,
// estimate +- 1.959963984540054 se with the covariance's se (the covariance
// intervals take Student's t of 88 degrees of freedom), in the JSON and to
// the report's digits; the JSON has the curves, the figure is drawn, a line
// per refit goes to standard error. Without --profile nothing of it is
// there and the other results are the same.
TEST(FitHyperelasticExample, ProfileIntervalsAreTheExactZIntervals) {
  TempDir dir;
  const std::string fit = Examples() + "/fit-hyperelastic.toml";
  const testsupport::RunResult run =
      testsupport::RunCommand(FNV_EXE, dir.Path(), {"fit", fit, "-o", "profiled", "--profile", "--threads", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const testsupport::RunResult plain =
      testsupport::RunCommand(FNV_EXE, dir.Path(), {"fit", fit, "-o", "plain", "--quiet", "--threads", "2"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const double z = 1.959963984540054;
  const nlohmann::json report = nlohmann::json::parse(Slurp(dir.Path() + "/profiled/fit-report.json"));
  const nlohmann::json& profile = report.at("profile");
  EXPECT_NEAR(profile.at("threshold").get<double>(), 3.841458820694124, 1e-14);
  EXPECT_EQ(profile.at("threshold_form"), "chi-square(1)");
  ASSERT_EQ(profile.at("parameters").size(), 2u);
  for (std::size_t j = 0; j < 2; ++j) {
    const nlohmann::json& parameter = report.at("parameters")[j];
    const nlohmann::json& entry = profile.at("parameters")[j];
    const std::string key = parameter.at("key");
    SCOPED_TRACE(key);
    EXPECT_EQ(entry.at("key"), key);
    const double estimate = parameter.at("estimate"), se = parameter.at("standard_error");
    const double lower = estimate - z * se, upper = estimate + z * se;
    EXPECT_NEAR(entry.at("interval")[0].get<double>(), lower, 1e-6 * z * se);
    EXPECT_NEAR(entry.at("interval")[1].get<double>(), upper, 1e-6 * z * se);
    EXPECT_EQ(entry.at("lower").at("end"), "closed");
    EXPECT_EQ(entry.at("upper").at("end"), "closed");
    // The covariance interval's half-width at t(88), scaled to z.
    const double t = report.at("statistics").at("t_quantile_95");
    EXPECT_NEAR(upper - estimate, (parameter.at("ci95")[1].get<double>() - estimate) * z / t, 1e-9 * se);
    char line[160];
    std::snprintf(line, sizeof line, "\n%-20s%-14.6g[%.6g, %.6g]", key.c_str(), estimate, lower, upper);
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    // The curves: ascending values through the estimate (D = 0), D beyond
    // the threshold at both ends, the other parameter refitted at each point.
    const std::vector<double> values = entry.at("curve").at("value"), d = entry.at("curve").at("D");
    const std::vector<double> other = entry.at("curve").at("others").at(report.at("parameters")[1 - j].at("key"));
    ASSERT_EQ(d.size(), values.size());
    ASSERT_EQ(other.size(), values.size());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_NE(std::find(values.begin(), values.end(), estimate), values.end());
    EXPECT_GT(d.front(), 3.85);
    EXPECT_GT(d.back(), 3.85);
    EXPECT_GT(other.front(), other.back()) << "c1 and c2 are negatively correlated";
    EXPECT_EQ(entry.at("refits"), 8) << "three steps and one secant on each side";
  }
  EXPECT_NE(run.out.find("\ninterval: D <= 3.84146, the chi-square quantile of 1 degree of freedom (every "
                         "experiment's noise stated)"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" fit-overview.png fit-profile.png\n"), std::string::npos) << run.out;
  EXPECT_EQ(Slurp(dir.Path() + "/profiled/fit-profile.png").substr(1, 3), "PNG");
  EXPECT_NE(run.err.find("\nprofile equilibrium.c2: refit 8 above the estimate at "), std::string::npos) << run.err;

  // Without --profile: no section, no key, no figure, no line; the rest alike.
  EXPECT_EQ(plain.out.find("profile interval"), std::string::npos) << plain.out;
  EXPECT_FALSE(testsupport::Exists(dir.Path() + "/plain/fit-profile.png"));
  nlohmann::json without = nlohmann::json::parse(Slurp(dir.Path() + "/plain/fit-report.json"));
  nlohmann::json with = report;
  EXPECT_FALSE(without.contains("profile"));
  with.erase("profile");
  for (nlohmann::json* r : {&with, &without})
    for (const char* timing : {"seconds", "summary"}) r->at("solver").erase(timing);
  EXPECT_EQ(with, without);
  for (const char* name : {"fitted-material.toml", "uniaxial.tsv", "equibiaxial.tsv", "pure-shear.tsv"})
    EXPECT_EQ(Slurp(dir.Path() + "/profiled/" + name), Slurp(dir.Path() + "/plain/" + name)) << name;
}

// The example with an upper bound on c1 inside its profile interval: that
// side is open, reported as such with D at the bound, the other closed; in
// the JSON the open end is null with its reason.
TEST(FitHyperelasticExample, ABoundInsideTheIntervalLeavesThatSideOpen) {
  TempDir dir;
  std::string fit = Slurp(Examples() + "/fit-hyperelastic.toml");
  const std::string lower = "lower = 0.001\n";
  ASSERT_NE(fit.find(lower), std::string::npos);
  fit.replace(fit.find(lower), lower.size(), lower + "upper = 0.301\n");
  for (const std::string name : {"material = \"", "data = \""})
    for (std::size_t at = fit.find(name); at != std::string::npos; at = fit.find(name, at + 1))
      fit.insert(at + name.size(), Examples() + "/");
  WriteFile(dir.Path() + "/bounded.toml", fit);
  const testsupport::RunResult run = testsupport::RunCommand(
      FNV_EXE, dir.Path(), {"fit", "bounded.toml", "-o", "out", "--quiet", "--no-figures", "--profile"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(Slurp(dir.Path() + "/out/fit-report.json"));
  const nlohmann::json& c1 = report.at("profile").at("parameters")[0];
  const double estimate = report.at("parameters")[0].at("estimate");
  const double se = report.at("parameters")[0].at("standard_error");
  const double z = 1.959963984540054, d = std::pow((0.301 - estimate) / se, 2);
  EXPECT_TRUE(c1.at("interval")[1].is_null());
  EXPECT_NEAR(c1.at("interval")[0].get<double>(), estimate - z * se, 1e-6 * se);
  EXPECT_EQ(c1.at("upper").at("end"), "bound");
  EXPECT_EQ(c1.at("upper").at("value"), 0.301);
  EXPECT_NEAR(c1.at("upper").at("D").get<double>(), d, 1e-6);
  char line[200];
  std::snprintf(line, sizeof line, "\nequilibrium.c1      %-14.6g[%.6g, -]%*sclosed               open (bound)",
                estimate, estimate - z * se, static_cast<int>(28 - std::snprintf(nullptr, 0, "[%.6g, -]", estimate - z * se)), "");
  EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  std::snprintf(line, sizeof line, "\nequilibrium.c1 above: open, the upper bound 0.301 is reached with D %.6g\n", d);
  EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  EXPECT_EQ(report.at("profile").at("parameters")[1].at("upper").at("end"), "closed");
}

// Serial correlation of residuals on fixtures worked by hand: r1 = sum r_i
// r_(i+1) / sum r_i^2, DW = sum (r_(i+1) - r_i)^2 / sum r_i^2, n_eff =
// n (1 - r1) / (1 + r1) clamped to [1, n].
TEST(ResidualDiagnostics, LagOneAutocorrelationDurbinWatsonAndEffectivePointsByHand) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<double> residuals;
    double lag1, durbinWatson, effective;
    bool strong;
  };
  const Case cases[] = {
      // 15 squares, products 2 + 4 + 2 - 1 + 2 = 9, differences 1 + 0 + 1 + 4 + 1 = 7.
      {"positive", {1, 2, 2, 1, -1, -2}, 9.0 / 15.0, 7.0 / 15.0, 6 * 0.4 / 1.6, true},
      // 10.25 squares, products -1.5, differences 18.5: n_eff 6.7 held at n.
      {"negative, held at n", {1, 2, -1, 0.5, -2}, -1.5 / 10.25, 18.5 / 10.25, 5, false},
      {"alternating", {1, -1, 1, -1}, -0.75, 3.0, 4, true},
      // r1 = 3/4: n_eff 4/7 raised to 1.
      {"one sign, raised to 1", {1, 1, 1, 1}, 0.75, 0.0, 1, true},
      {"one row", {3}, nan, nan, 1, false},
      {"no misfit", {0, 0, 0}, nan, nan, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LeastSquares::ResidualDiagnostics d =
        LeastSquares::FitStatistics::Diagnose(c.residuals.data(), static_cast<int>(c.residuals.size()));
    EXPECT_EQ(d.rows, static_cast<int>(c.residuals.size()));
    if (std::isnan(c.lag1)) {
      EXPECT_TRUE(std::isnan(d.lag1) && std::isnan(d.durbin_watson));
    } else {
      EXPECT_NEAR(d.lag1, c.lag1, 1e-15);
      EXPECT_NEAR(d.durbin_watson, c.durbinWatson, 1e-15);
    }
    EXPECT_NEAR(d.effective_rows, c.effective, 1e-14);
    EXPECT_EQ(d.strongly_correlated, c.strong);
  }
}

// What a user reads of one fit to AR(1) records: the diagnostics in the
// experiment table and the JSON, the warning, the corrected columns.
TEST(FitCorrelatedResiduals, ReportAndJsonStateTheDiagnosticsAndTheWarning) {
  Ar1Records records;
  const FitSetup& setup = records.Draw(0.8, 1);
  const FitOutcome out = FitCommand::Fit(setup, 1);
  ASSERT_TRUE(out.result.ErrorBars()) << out.result.note;
  const std::string text = FitReport::Text(setup, out, "", {});
  for (const char* line :
       {"\nparameter           estimate      corr. s.e.  rel.     corrected 95 % interval     std. error  "
        "95 % interval\n"
        "equilibrium.c1      0.299328      0.00142     0.47 %   [0.296539, 0.302116]        0.000491    "
        "[0.298362, 0.300294]\n",
        "\ncorrected errors first: residuals strongly correlated (warning below), so each experiment's residual "
        "variance is taken times n / n_eff; the uncorrected errors follow\n",
        "\nexperiment          points  RMS error   NRMSE     R^2       lag-1 r  DW      n_eff    weighting\n"
        "uniaxial            100     0.01101     0.00387   0.999806  0.816    0.348   10.15    noise 0.01\n",
        // One warning for the three records.
        "\nwarning: the residuals of uniaxial (lag-1 r 0.82, 100 points worth 10.1), equibiaxial (lag-1 r 0.78, "
        "100 points worth 12.2) and pure-shear (lag-1 r 0.69, 100 points worth 18.5) are strongly correlated: their "
        "uncorrected standard errors are too small by about a factor 3.1, 2.9 and 2.3 (sqrt(n / n_eff)); the "
        "parameter table leads with the corrected ones\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  const nlohmann::json json = nlohmann::json::parse(FitReport::Json(setup, out));
  for (std::size_t k = 0; k < 3; ++k) {
    const LeastSquares::ResidualDiagnostics& d = out.experiments[k].diagnostics;
    const nlohmann::json& x = json["experiments"][k];
    EXPECT_EQ(x["lag1_autocorrelation"].get<double>(), d.lag1);
    EXPECT_EQ(x["durbin_watson"].get<double>(), d.durbin_watson);
    EXPECT_EQ(x["effective_points"].get<double>(), d.effective_rows);
    EXPECT_NE(x["correlation_warning"].get<std::string>().find("strongly correlated"), std::string::npos);
  }
  EXPECT_EQ(json["statistics"]["headline_errors"], "corrected");
  ASSERT_EQ(json["statistics"]["correlation_warnings"].size(), 1u);
  EXPECT_NE(text.find("\nwarning: " + json["statistics"]["correlation_warnings"][0].get<std::string>() + "\n"),
            std::string::npos);
  for (std::size_t a = 0; a < 2; ++a) {
    const LeastSquares::ParameterEstimate& e = out.result.statistics.estimates[a];
    const nlohmann::json& p = json["parameters"][a];
    EXPECT_EQ(p["standard_error"].get<double>(), e.standard_error);
    EXPECT_EQ(p["corrected_standard_error"].get<double>(), e.corrected_standard_error);
    EXPECT_EQ(p["corrected_ci95"][0].get<double>(), e.corrected_ci_lower);
    EXPECT_EQ(p["corrected_ci95"][1].get<double>(), e.corrected_ci_upper);
    EXPECT_EQ(json["corrected_covariance"][a][a].get<double>(), out.result.statistics.corrected_covariance[a * 3]);
  }
}

}  // namespace

namespace {

using testsupport::DataBlocks;

// Numbers of a comma- or tab-separated file, '#' lines and a header skipped.
std::vector<std::vector<double>> Numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-'))
      continue;
    std::replace(line.begin(), line.end(), ',', '\t');
    rows.push_back(DataBlocks(line).at(0).at(0));
  }
  return rows;
}

}  // namespace

// examples/fit-biaxial.toml as a user runs it: its data are what
// make-biaxial-example writes from examples/biaxial-tissue.toml; a stand-in
// gnuplot keeps every figure's script and data. Each protocol is one figure
// of both stresses, S11 against stretch_1 and S22 against stretch_2, measured
// and fitted (the series tables' model); fit-biaxial.png has a panel per
// protocol with the same data; fit-overview.png a biaxial panel with every
// series, the points drawn after (over) the lines; the predictions are in the
// fit file's measure over the records' stretches.
TEST(FitBiaxialExample, EachProtocolIsOneFigureOfBothStresses) {
  TempDir dir;
  WriteFile(dir.Path() + "/biaxial-tissue.toml", Slurp(Examples() + "/biaxial-tissue.toml"));
  ASSERT_EQ(testsupport::RunCommand(MAKE_BIAXIAL_EXAMPLE, dir.Path(), {dir.Path()}).exitStatus, 0);
  const char* const protocols[] = {"equal", "axis-1", "axis-2"};
  for (const char* p : protocols) {
    const std::string name = std::string("fit-biaxial-") + p + ".csv";
    EXPECT_EQ(Slurp(dir.Path() + "/" + name), Slurp(Examples() + "/" + name)) << name;
  }
  const testsupport::FiguresKept kept = testsupport::RunKeepingFigures(
      FNV_EXE, dir.Path(), {"fit", Examples() + "/fit-biaxial.toml", "-o", "out", "--quiet"});
  const testsupport::RunResult& run = kept.run;
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find(" fit-report.json equal-11.tsv equal-stretch.png equal-22.tsv axis-1-11.tsv "
                         "axis-1-stretch.png axis-1-22.tsv axis-2-11.tsv axis-2-stretch.png axis-2-22.tsv "
                         "fit-overview.png fit-biaxial.png\n"),
            std::string::npos) << run.out;
  const std::map<std::string, std::string>& figures = kept.figures;
  ASSERT_EQ(figures.size(), 5u);
  const std::string overview = figures.at("records and the quasi-static responses of the fitted material");
  const std::string all = figures.at("biaxial records: measured and fitted");
  const std::string all_script = Slurp(all + "/plot.gp");
  EXPECT_NE(all_script.find("set multiplot layout 1,3 "), std::string::npos) << all_script;
  for (std::size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(protocols[r]);
    const std::string folder = figures.at(std::string(protocols[r]) + ": measured and fitted, biaxial");
    const std::string script = Slurp(folder + "/plot.gp");
    for (const char* clause : {"'data.tsv' index 0 using 1:3 with lines", "'data.tsv' index 1 using 1:3 with lines",
                               "'data.tsv' index 0 using 1:2 with points", "'data.tsv' index 1 using 1:2 with points",
                               "title 'measured S_{22}'", "set ylabel 'S_{11}, S_{22} [stress]'"})
      EXPECT_NE(script.find(clause), std::string::npos) << clause << "\n" << script;
    const std::string data = Slurp(folder + "/data.tsv");
    EXPECT_EQ(Slurp(all + "/record-" + std::to_string(r + 1) + ".tsv"), data);
    const auto blocks = DataBlocks(data);
    ASSERT_EQ(blocks.size(), 2u);
    const auto csv = Numbers(Slurp(Examples() + "/fit-biaxial-" + protocols[r] + ".csv"));
    for (std::size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(k ? "22" : "11");
      // stretch_1, stretch_2, measured, model, residual.
      const auto table = Numbers(Slurp(dir.Path() + "/out/" + protocols[r] + (k ? "-22" : "-11") + ".tsv"));
      ASSERT_EQ(blocks[k].size(), csv.size());
      ASSERT_EQ(table.size(), csv.size());
      for (std::size_t i = 0; i < csv.size(); ++i)
        EXPECT_EQ(blocks[k][i], (std::vector<double>{csv[i][k], csv[i][2 + k], table[i][3]})) << "row " << i;
    }
  }
  // The overview: a panel of the biaxial records, each series' line, then
  // its points over all the lines.
  const std::string script = Slurp(overview + "/plot.gp");
  EXPECT_NE(script.find("set multiplot layout 2,3 "), std::string::npos) << script;
  const std::size_t panel = script.find("set title 'biaxial: records and the fitted model along them'");
  ASSERT_NE(panel, std::string::npos) << script;
  const std::size_t lastLine = script.rfind("'records-5.tsv' index 5 using 1:3 with lines");
  for (const char* series : {"equal-11", "equal-22", "axis-1-11", "axis-1-22", "axis-2-11", "axis-2-22"})
    EXPECT_GT(script.find(std::string("title '") + series + " (pk2)'", panel), lastLine) << series << "\n" << script;
  EXPECT_EQ(DataBlocks(Slurp(overview + "/records-5.tsv")).size(), 6u);
  const nlohmann::json report = nlohmann::json::parse(Slurp(dir.Path() + "/out/fit-report.json"));
  ASSERT_EQ(report["predictions"].size(), 4u);
  for (const auto& p : report["predictions"]) {
    EXPECT_EQ(p["measure"], "pk2");
    EXPECT_EQ(p["grid"].front(), p["mode"] == "simple-shear" ? 0.0 : 1.0);
    EXPECT_EQ(p["grid"].back(), p["mode"] == "simple-shear" ? 1.25 - 1 / 1.25 : 1.25);
  }
}

// The biaxial example with its stress and time units stated and the first five rows
// of the protocol "equal" left out: every biaxial figure and the overview's
// biaxial panel label the stress in kPa, and the overview draws the rows
// left out (both series of the record) apart from the fitted ones, as open
// grey circles, one legend entry for them.
TEST(FitBiaxialExample, UnitsAndRowsLeftOutInTheFigures) {
  TempDir dir;
  std::string fit = Slurp(Examples() + "/fit-biaxial.toml");
  for (const std::string name : {"\"fit-biaxial-start.toml\"", "\"fit-biaxial-equal.csv\"", "\"fit-biaxial-axis-1.csv\"",
                                 "\"fit-biaxial-axis-2.csv\""})
    fit.replace(fit.find(name), name.size(), "\"" + Examples() + "/" + name.substr(1));
  fit.insert(fit.find("[predictions]"), "[units]\nstress = \"kPa\"\ntime = \"min\"\n");
  fit.insert(fit.find('\n', fit.find("noise = 0.2")) + 1, "leave_out_rows = [1, 5]\n");
  WriteFile(dir.Path() + "/fit.toml", fit);
  const testsupport::FiguresKept kept =
      testsupport::RunKeepingFigures(FNV_EXE, dir.Path(), {"fit", "fit.toml", "-o", "out", "--quiet"});
  ASSERT_EQ(kept.run.exitStatus, 0) << kept.run.err << "\n" << fit;
  for (const char* figure : {"equal: measured and fitted, biaxial", "axis-1: measured and fitted, biaxial",
                             "biaxial records: measured and fitted"}) {
    const std::string script = Slurp(kept.figures.at(figure) + "/plot.gp");
    EXPECT_NE(script.find("set ylabel 'S_{11}, S_{22} [kPa]'"), std::string::npos) << script;
    EXPECT_EQ(script.find("[stress]"), std::string::npos) << script;
  }
  const std::string overview = kept.figures.at("records and the quasi-static responses of the fitted material");
  const std::string script = Slurp(overview + "/plot.gp");
  const std::size_t panel = script.find("set title 'biaxial: records and the fitted model along them'");
  ASSERT_NE(panel, std::string::npos) << script;
  EXPECT_EQ(script.find("set ylabel 'stress [kPa]'", panel), script.find("set ylabel", panel)) << script;
  EXPECT_EQ(script.find("set ylabel 'stress'"), std::string::npos) << script;
  for (const char* clause : {"'records-5.tsv' index 0 using 1:($4 > 0 ? $2 : NaN) with points pt 7",
                             "'records-5.tsv' index 0 using 1:($4 > 0 ? NaN : $2) with points pt 6 ps 0.7 lc rgb "
                             "'#7f7f7f' title 'left out of the fit'",
                             "'records-5.tsv' index 1 using 1:($4 > 0 ? NaN : $2) with points pt 6 ps 0.7 lc rgb "
                             "'#7f7f7f' notitle",
                             "'records-5.tsv' index 2 using 1:2 with points pt 7"})
    EXPECT_NE(script.find(clause, panel), std::string::npos) << clause << "\n" << script;
  const auto blocks = DataBlocks(Slurp(overview + "/records-5.tsv"));
  ASSERT_EQ(blocks.size(), 6u);
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t i = 0; i < blocks[b].size(); ++i) {
      ASSERT_EQ(blocks[b][i].size(), b < 2 ? 4u : 3u) << "block " << b << " row " << i;
      if (b < 2) {
        EXPECT_EQ(blocks[b][i][3], i < 5 ? 0.0 : 1.0) << "block " << b << " row " << i;
      }
    }
  // A record's figure against time (one with time) labels the time unit.
  const FitSetup setup = FitFile::Read(dir.Path() + "/fit.toml");
  const std::string timed = BiaxialFigures::Script(setup, BiaxialFigures::Records(setup).at(0), true);
  EXPECT_NE(timed.find("set xlabel 'time [min]'"), std::string::npos) << timed;
}
