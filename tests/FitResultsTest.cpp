// What a user reads of a fit, against values computed here from the data the
// fit read: the estimates in fitted-material.toml and model - measured in each
// table; a fresh model for every unchained experiment and one model along a
// chain; the weighting by stated noise and by weight, with the standard
// errors it gives; the error measures of each experiment in the report and
// the JSON; starts on a bound and a negative linear-form start. The closed
// forms come from elastic laws with the viscous branch off, whose uniaxial
// Cauchy stress is linear in the coefficients.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FNVModel.h"
#include "FitCase.h"
#include "FitCommand.h"
#include "DegenerateOptimum.h"
#include "FitReport.h"
#include "HistoryRunner.h"
#include "MaterialFile.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace fitcase;
using Json = nlohmann::json;

const double kFree = std::numeric_limits<double>::quiet_NaN();

// C1oe = 0: the uniaxial Cauchy stress is 2 (C1e + 2 C2e (I1 - 3)) (l^2 - 1/l)
// with I1 = l^2 + 2/l (neo-Hookean: no C2e).
const char* const kNeoHookeanElastic = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\n"
                                       "c1 = 0.0\n[viscosity]\nform = \"constant\"\neta = 3.0\n";
const char* const kYeohElastic = "law = \"yeoh\"\n[equilibrium]\nc1 = 0.4\nc2 = 0.3\n[viscous]\nc1 = 0.0\n"
                                 "c2 = 0.0\n[viscosity]\nform = \"constant\"\neta = 3.0\n";

// d stress / d (C1e, C2e) at the stretch l.
Eigen::Vector2d Regressors(double l) {
  const double b = l * l - 1.0 / l;
  return {2.0 * b, 4.0 * (l * l + 2.0 / l - 3.0) * b};
}

// An experiment's weighting as its fit-file table states it (0: not stated).
struct Weighting {
  double noise = 0.0;
  double weight = 0.0;
};

std::string Lines(const Weighting& w) {
  char text[80] = "";
  if (w.noise > 0.0) std::snprintf(text, sizeof text, "noise = %.17g\n", w.noise);
  if (w.weight > 0.0) std::snprintf(text, sizeof text, "weight = %.17g\n", w.weight);
  return text;
}

// The fit by the README's formulas, for a law linear in (C1e, C2e)
// (`held`: one value per free coefficient, in fit-file order; kFree, or the
// value it is held at). Record k of n_k rows weighs c_k = 1 / (s_k^2 n_k),
// s_k its noise or RMS(measured) / sqrt(weight); the covariance is
// A^-1 (sum_k c_k^2 v_k X_k'X_k) A^-1 with A = sum_k c_k X_k'X_k and v_k the
// stated noise^2 or (SSR_k / n_k) n / (n - p) of the stress.
struct LinearFit {
  std::vector<double> theta, se;  // se NaN when held
  std::vector<std::vector<double>> model;
  std::vector<double> rms, nrmse, r2, scale, factor;
  std::vector<double> lag1, durbin_watson, effective;  // of the residuals in row order
};

LinearFit SolveLinear(const FitSetup& setup, const std::vector<Weighting>& weighting,
                      const std::vector<double>& held) {
  const std::size_t p = held.size();
  std::vector<std::size_t> free;
  for (std::size_t j = 0; j < p; ++j)
    if (std::isnan(held[j])) free.push_back(j);
  const Eigen::Index q = static_cast<Eigen::Index>(free.size());
  struct Data {
    Eigen::MatrixXd x;   // free columns
    Eigen::VectorXd y;   // measured less the held coefficients' part
    double c;
  };
  std::vector<Data> data;
  LinearFit fit;
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(q, q);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(q);
  int n = 0;
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const Eigen::Index rows = static_cast<Eigen::Index>(e.measured.size());
    Data d{Eigen::MatrixXd(rows, q), Eigen::VectorXd(rows), 0.0};
    double squares = 0.0;
    for (Eigen::Index i = 0; i < rows; ++i) {
      const Eigen::Vector2d x = Regressors(e.history.Deformation(static_cast<std::size_t>(i))[0]);
      d.y(i) = e.measured[static_cast<std::size_t>(i)];
      squares += d.y(i) * d.y(i);
      for (std::size_t j = 0; j < p; ++j)
        if (!std::isnan(held[j])) d.y(i) -= held[j] * x(static_cast<Eigen::Index>(j));
      for (Eigen::Index c = 0; c < q; ++c) d.x(i, c) = x(static_cast<Eigen::Index>(free[c]));
    }
    fit.scale.push_back(std::sqrt(squares / rows));
    const Weighting& w = weighting[k];
    const double s = w.noise > 0.0 ? w.noise : fit.scale.back() / std::sqrt(w.weight > 0.0 ? w.weight : 1.0);
    d.c = 1.0 / (s * s * rows);
    fit.factor.push_back(1.0 / (s * std::sqrt(static_cast<double>(rows))));
    a += d.c * d.x.transpose() * d.x;
    b += d.c * d.x.transpose() * d.y;
    n += static_cast<int>(rows);
    data.push_back(d);
  }
  const Eigen::MatrixXd inverse = a.inverse();
  const Eigen::VectorXd estimate = inverse * b;
  fit.theta = held;
  for (Eigen::Index c = 0; c < q; ++c) fit.theta[free[c]] = estimate(c);

  Eigen::MatrixXd meat = Eigen::MatrixXd::Zero(q, q);
  for (std::size_t k = 0; k < data.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const Eigen::VectorXd residual = data[k].x * estimate - data[k].y;
    const double rows = static_cast<double>(e.measured.size());
    const double ssr = residual.squaredNorm();
    double lo = e.measured[0], hi = e.measured[0], mean = 0.0;
    for (double y : e.measured) {
      lo = std::min(lo, y);
      hi = std::max(hi, y);
      mean += y / rows;
    }
    double total = 0.0;
    for (double y : e.measured) total += (y - mean) * (y - mean);
    fit.model.emplace_back();
    for (std::size_t i = 0; i < e.measured.size(); ++i)
      fit.model.back().push_back(e.measured[i] + residual(static_cast<Eigen::Index>(i)));
    fit.rms.push_back(std::sqrt(ssr / rows));
    fit.nrmse.push_back(fit.rms.back() / (hi - lo));
    fit.r2.push_back(1.0 - ssr / total);
    const Eigen::Index m = residual.size() - 1;
    fit.lag1.push_back(residual.head(m).dot(residual.tail(m)) / ssr);
    fit.durbin_watson.push_back((residual.tail(m) - residual.head(m)).squaredNorm() / ssr);
    const double r1 = fit.lag1.back();
    fit.effective.push_back(std::min(rows, std::max(1.0, rows * (1.0 - r1) / (1.0 + r1))));
    const double v = weighting[k].noise > 0.0 ? weighting[k].noise * weighting[k].noise
                                              : ssr / rows * n / static_cast<double>(n - q);
    meat += data[k].c * data[k].c * v * data[k].x.transpose() * data[k].x;
  }
  const Eigen::MatrixXd covariance = inverse * meat * inverse;
  fit.se.assign(p, std::nan(""));
  for (Eigen::Index c = 0; c < q; ++c) fit.se[free[c]] = std::sqrt(covariance(c, c));
  return fit;
}

// The report's numbers, as it prints them.
std::string G(double value, int digits = 6) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// The line of the report that begins with `first`, its fields joined by one blank.
std::string ReportLine(const std::string& report, const std::string& first) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, joined;
    if (!(words >> word) || word != first) continue;
    for (joined = word; words >> word;) joined += " " + word;
    return joined;
  }
  return "(no line for " + first + ")";
}

// The numbers of a result table, without its '#' lines.
std::vector<std::vector<double>> TableRows(const std::string& path) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : testsupport::ReadLines(path)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    rows.emplace_back();
    for (std::string field; std::getline(fields, field, '\t');) rows.back().push_back(std::stod(field));
  }
  return rows;
}

// ---------------------------------------------------------------------------

// The program on one record of a two-coefficient law: fitted-material.toml
// holds the estimates (and the start's value of every other key), the JSON
// the very same numbers, and the table the fitted stress with the residual
// model - measured, as its header says.
TEST(FitResults, FilesHoldTheEstimatesAndTheResidualModelMinusMeasured) {
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, 1.5, 50, 0.1);
  FitCase c(kYeohElastic, {{"ramp", rows, "cauchy", "", 0.02, false}},
            {{"equilibrium.c1", ""}, {"equilibrium.c2", ""}},
            {{"equilibrium.c1", 1.0}, {"equilibrium.c2", 0.05}});
  const LinearFit expected = SolveLinear(c.Setup(), {{}}, {kFree, kFree});
  const testsupport::RunResult run =
      testsupport::RunCommand(FNV_EXE, c.Dir(), {"fit", "fit.toml", "-o", "out", "--quiet"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  const Material& start = c.Setup().material;
  const Material fitted = MaterialFile::Read(c.Dir() + "/out/fitted-material.toml");
  const Json report = Json::parse(testsupport::Slurp(c.Dir() + "/out/fit-report.json"));
  const std::vector<std::string> keys = {"equilibrium.c1", "equilibrium.c2"};
  for (const std::string& key : start.Keys()) {
    SCOPED_TRACE(key);
    const std::size_t j = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (j == keys.size()) {
      EXPECT_EQ(fitted.Get(key), start.Get(key));
      continue;
    }
    EXPECT_NEAR(fitted.Get(key), expected.theta[j], 1e-9 * std::fabs(expected.theta[j]));
    EXPECT_EQ(report["parameters"][j]["estimate"].get<double>(), fitted.Get(key));
  }

  const std::vector<std::vector<double>> table = TableRows(c.Dir() + "/out/ramp.tsv");
  const FitExperiment& e = c.Setup().experiments[0];
  ASSERT_EQ(table.size(), e.measured.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_EQ(table[i].size(), 5u);
    EXPECT_EQ(table[i][2], e.measured[i]);
    EXPECT_NEAR(table[i][3], expected.model[0][i], 1e-9);
    EXPECT_EQ(table[i][4], table[i][3] - table[i][2]);
  }
}

// Four records of one history: two unchained, each from a fresh model, and a
// chain of two through one model, whose second record starts from the first
// one's Mullins maximum or viscosity variable. Every model column is the
// stress the model gives at the fitted material, run so.
TEST(FitResults, UnchainedRecordsStartFromAFreshModelAndAChainCarriesOver) {
  const struct {
    const char* what;
    const char* material;
    double start;  // of equilibrium.c1, 1.5 times the material's
  } cases[] = {
      {"softening",
       "law = \"humphrey\"\n[equilibrium]\nc1 = 0.0001\nc2 = 10.4027\n[viscous]\nc1 = 0.29269\n"
       "c2 = 10.4027\n[viscosity]\nform = \"constant\"\neta = 1.0\n[mullins]\nalpha = 4.4756\n"
       "beta = 8.0\ngamma = 0.1\n",
       0.00015},
      {"nonlinear viscosity",
       "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n[viscosity]\n"
       "form = \"panda\"\nmu = 1.226\nxi = 6.026\ntau_max = 1.004\ntau_min = 0.097\ntau_q = 30.0\n"
       "zeta = 3.0\n",
       1.05},
  };
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, 1.3, 30, 0.1);
  AddLeg(rows, 1.0, 30, 0.1);
  for (const auto& m : cases) {
    SCOPED_TRACE(m.what);
    FitCase c(m.material,
              {{"a", rows, "cauchy", "", 0.01, false}, {"b", rows, "cauchy", "", 0.01, false},
               {"c", rows, "cauchy", "specimen", 0.01, false}, {"d", rows, "cauchy", "specimen", 0.01, false}},
              {{"equilibrium.c1", ""}}, {{"equilibrium.c1", m.start}});
    const FitOutcome out = FitCommand::Fit(c.Setup(), 2);
    ASSERT_EQ(out.experiments.size(), 4u);

    const LoadingHistory& history = c.Setup().experiments[0].history;
    const std::vector<double> alone = HistoryRunner(out.fitted, HistoryRunner::Measure::Cauchy).RunAxial(history);
    HistoryRunner runner(out.fitted, HistoryRunner::Measure::Cauchy);
    const std::vector<double> first = runner.RunAxial(history), second = runner.RunAxial(history);
    EXPECT_EQ(out.experiments[0].model, alone);
    EXPECT_EQ(out.experiments[1].model, alone);
    EXPECT_EQ(out.experiments[2].model, first);
    EXPECT_EQ(out.experiments[3].model, second);
    double change = 0.0, size = 0.0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      change = std::max(change, std::fabs(second[i] - alone[i]));
      size = std::max(size, std::fabs(alone[i]));
    }
    EXPECT_GT(change, 0.01 * size) << "the chain's second record must differ from a fresh one";
  }
}

// Weighting and bounds on the linear laws, each against the closed form:
// estimates, standard errors, bound flags, and per record the RMS error,
// the normalised RMS error (RMS over the range of the measured stress), R²
// and the residual factor, in the JSON and in the report.
struct FreeParameter {
  std::string key;
  std::string lines;  // bounds, form
  double start;
  int ends_on = 0;    // -1 / +1: the lower / upper bound, which is its start
};

struct Experiment {
  const char* name;
  std::vector<Row> rows;
  double scatter;  // standard deviation of the noise in the data
  Weighting weighting;
};

struct WeightingCase {
  const char* what;
  const char* truth;
  std::vector<Experiment> experiments;
  std::vector<FreeParameter> free;
};

std::vector<Row> Ramp(double to, int steps) {
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, to, steps, 0.1);
  return rows;
}

std::vector<Row> TensionAndCompression() {
  std::vector<Row> rows = Ramp(1.5, 25);
  AddLeg(rows, 0.8, 35, 0.1);
  return rows;
}

TEST(FitResults, WeightingAndBoundsGiveTheClosedFormAndItsErrorMeasures) {
  const FreeParameter c1{"equilibrium.c1", "", 1.0}, c2{"equilibrium.c2", "", 0.1};
  const WeightingCase cases[] = {
      {"a weight of 4 (its square root in the residuals) beside a stated noise",
       kNeoHookeanElastic,
       {{"tension", Ramp(1.4, 30), 0.01, {0.01, 0.0}}, {"compression", Ramp(0.8, 25), 0.03, {0.0, 4.0}}},
       {{"equilibrium.c1", "", 2.0}}},
      {"a stated noise ten times the scatter (the standard errors from the noise)",
       kYeohElastic,
       {{"ramp", TensionAndCompression(), 0.005, {0.05, 0.0}}},
       {c1, c2}},
      {"a linear-form parameter with a negative start and finite bounds",
       kYeohElastic,
       {{"ramp", TensionAndCompression(), 0.01, {}}},
       {c1, {"equilibrium.c2", "lower = -2.0\nupper = 2.0\n", -0.5}}},
      {"a start on the upper bound, where the data hold it",
       kYeohElastic,
       {{"ramp", TensionAndCompression(), 0.01, {}}},
       {{"equilibrium.c1", "upper = 0.35\n", 0.35, +1}, c2}},
      {"a start on the lower bound, which the fit leaves",
       kYeohElastic,
       {{"ramp", TensionAndCompression(), 0.01, {}}},
       {{"equilibrium.c1", "lower = 0.25\n", 0.25}, {"equilibrium.c2", "lower = 0.1\n", 0.1}}},
  };
  for (const WeightingCase& wc : cases) {
    SCOPED_TRACE(wc.what);
    std::vector<Record> records;
    std::vector<Weighting> weighting;
    for (const Experiment& e : wc.experiments) {
      records.push_back({e.name, e.rows, "cauchy", "", e.scatter, false, Lines(e.weighting)});
      weighting.push_back(e.weighting);
    }
    std::vector<std::pair<std::string, std::string>> free;
    std::vector<std::pair<std::string, double>> start;
    std::vector<double> held;
    for (const FreeParameter& f : wc.free) {
      free.emplace_back(f.key, f.lines);
      start.emplace_back(f.key, f.start);
      held.push_back(f.ends_on != 0 ? f.start : kFree);
    }
    std::unique_ptr<FitCase> c;
    ASSERT_NO_THROW(c = std::make_unique<FitCase>(wc.truth, records, free, start));
    const FitSetup& setup = c->Setup();
    const LinearFit expected = SolveLinear(setup, weighting, held);
    const FitOutcome out = FitCommand::Fit(setup, 2);
    ASSERT_TRUE(out.result.ErrorBars())
        << out.result.note << "; " << out.result.statistics.identifiability_note;
    const Json json = Json::parse(FitReport::Json(setup, out));
    const std::string report = FitReport::Text(setup, out, "out", FitReport::Files(setup, true));

    for (std::size_t j = 0; j < wc.free.size(); ++j) {
      const FreeParameter& f = wc.free[j];
      SCOPED_TRACE(f.key);
      const Json& p = json["parameters"][j];
      EXPECT_EQ(p["start"].get<double>(), f.start);
      EXPECT_EQ(p["on_lower_bound"].get<bool>(), f.ends_on < 0);
      EXPECT_EQ(p["on_upper_bound"].get<bool>(), f.ends_on > 0);
      if (f.ends_on != 0) {
        EXPECT_EQ(p["estimate"].get<double>(), f.start);
        EXPECT_TRUE(p["standard_error"].is_null());
        EXPECT_EQ(ReportLine(report, f.key), f.key + " " + G(f.start) + " - - - - - " +
                                                (f.ends_on > 0 ? "on upper bound" : "on lower bound"));
      } else {
        EXPECT_NEAR(p["estimate"].get<double>(), expected.theta[j], 1e-9 * std::fabs(expected.theta[j]));
        EXPECT_NEAR(p["standard_error"].get<double>(), expected.se[j], 1e-8 * expected.se[j]);
        // The uncorrected error first, or after the corrected interval when
        // correlated residuals put the corrected errors first.
        const std::string line = ReportLine(report, f.key), se = " " + G(expected.se[j], 3) + " ";
        EXPECT_EQ(line.rfind(f.key + " " + G(expected.theta[j]) + " ", 0), 0u) << report;
        EXPECT_EQ(line.find(se) == line.find(' ', f.key.size() + 1) ? "first" : line.find("] " + se.substr(1)) !=
                  std::string::npos ? "after" : "missing",
                  std::string(json["statistics"]["headline_errors"] == "corrected" ? "after" : "first")) << report;
      }
    }
    for (std::size_t k = 0; k < wc.experiments.size(); ++k) {
      const Experiment& e = wc.experiments[k];
      SCOPED_TRACE(e.name);
      const Json& x = json["experiments"][k];
      EXPECT_NEAR(x["residual_factor"].get<double>(), expected.factor[k], 1e-14 * expected.factor[k]);
      EXPECT_NEAR(x["rms_error"].get<double>(), expected.rms[k], 1e-10 * expected.rms[k]);
      EXPECT_NEAR(x["nrmse"].get<double>(), expected.nrmse[k], 1e-10 * expected.nrmse[k]);
      EXPECT_NEAR(x["r2"].get<double>(), expected.r2[k], 1e-10);
      EXPECT_NEAR(x["lag1_autocorrelation"].get<double>(), expected.lag1[k], 1e-9);
      EXPECT_NEAR(x["durbin_watson"].get<double>(), expected.durbin_watson[k], 1e-9);
      EXPECT_NEAR(x["effective_points"].get<double>(), expected.effective[k], 1e-8 * expected.effective[k]);
      const std::string weighted = e.weighting.noise > 0.0
                                       ? "noise " + G(e.weighting.noise)
                                       : "weight " + G(e.weighting.weight > 0.0 ? e.weighting.weight : 1.0) +
                                             ", scale " + G(expected.scale[k]);
      EXPECT_EQ(ReportLine(report, e.name), std::string(e.name) + " " + std::to_string(e.rows.size()) + " " +
                                                G(expected.rms[k], 4) + " " + G(expected.nrmse[k], 4) + " " +
                                                G(expected.r2[k]) + " " + G(expected.lag1[k], 3) + " " +
                                                G(expected.durbin_watson[k], 3) + " " + G(expected.effective[k], 4) +
                                                " " + weighted);
    }
  }
}

}  // namespace

namespace {

// The degenerate optima of a Panda material at given estimates and
// covariance of the free parameters (the others at the material's values).
TEST(FitResults, DegenerateOptimaNameTheTermWithinOneStandardError) {
  const std::string panda = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n[viscosity]\n"
                            "form = \"panda\"\nmu = 1.2\nxi = 0.8\ntau_max = 10.28\ntau_min = 10\ntau_q = 30\n"
                            "zeta = 3\n";
  struct Free {
    const char* key;
    double variance;
    bool on_lower = false;
  };
  const struct Case {
    const char* what;
    std::vector<Free> free;
    double covariance;  // of the first two
    std::vector<std::pair<std::string, double>> set;
    std::string found;  // the named degeneracy; empty: none
  } cases[] = {
      {"tau_max free, tau_min fixed: 0.28 within se 0.5", {{"viscosity.tau_max", 0.25}}, 0.0, {},
       "viscosity.tau_max = viscosity.tau_min"},
      {"tau_max free, tau_min fixed: 0.28 beyond se 0.1", {{"viscosity.tau_max", 0.01}}, 0.0, {}, ""},
      // se of the difference sqrt(0.04 + 0.04 - 2 c): 0.283 for c = 0, 0.1 for c = 0.035.
      {"both free, uncorrelated", {{"viscosity.tau_max", 0.04}, {"viscosity.tau_min", 0.04}}, 0.0, {},
       "viscosity.tau_max = viscosity.tau_min"},
      {"both free, correlated", {{"viscosity.tau_max", 0.04}, {"viscosity.tau_min", 0.04}}, 0.035, {}, ""},
      {"xi slightly negative", {{"viscosity.xi", 0.0025}}, 0.0, {{"viscosity.xi", -0.01}}, "viscosity.xi = 0"},
      {"zeta held on its lower bound 0", {{"viscosity.zeta", std::nan(""), true}}, 0.0, {{"viscosity.zeta", 0.0}},
       "viscosity.zeta = 0"},
      {"the viscous branch at c1 = 0.5 +- 0.1", {{"viscous.c1", 0.01}}, 0.0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FitSetup setup;
    FitOutcome out;
    out.fitted = MaterialFile::Parse("m.toml", panda);
    for (const auto& [key, value] : c.set) out.fitted.Set(key, value);
    const std::size_t p = c.free.size();
    LeastSquares::Statistics& s = out.result.statistics;
    s.covariance.assign(p * p, 0.0);
    s.covariance_ok = true;
    for (std::size_t j = 0; j < p; ++j) {
      FitParameter parameter;
      parameter.key = c.free[j].key;
      setup.parameters.push_back(parameter);
      LeastSquares::ParameterEstimate e;
      e.on_lower = c.free[j].on_lower;
      s.estimates.push_back(e);
      s.covariance[j * p + j] = c.free[j].variance;
    }
    if (p == 2) s.covariance[1] = s.covariance[2] = c.covariance;
    const std::vector<DegenerateOptimum> found = DegenerateOptimum::Find(setup, out);
    ASSERT_EQ(found.size(), c.found.empty() ? 0u : 1u);
    if (c.found.empty()) continue;
    EXPECT_EQ(found[0].what, c.found);
    EXPECT_EQ(found[0].Warning().rfind("the optimum lies at " + c.found + ", ", 0), 0u) << found[0].Warning();
  }
}

}  // namespace
