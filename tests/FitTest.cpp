// The fit on the model itself: the closed form of a linear coefficient,
// recovery of known parameters from data the model made (noise-free and
// noisy), negative controls (unidentifiable viscous parameters, a parameter
// pushed onto a bound), the Jacobian against Ridders' extrapolation around
// the Mullins maximum, and independence of the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FitCommand.h"
#include "FitFile.h"
#include "FitReport.h"
#include "FitResiduals.h"
#include "HistoryRunner.h"
#include "LeastSquaresProblem.h"
#include "MaterialFile.h"
#include "PortableNormal.h"
#include "StepCheck.h"
#include "FitCase.h"
#include "TestSupport.h"

namespace {

using namespace fitcase;

const char* const kCyclicMaterial = R"(law = "humphrey"
[equilibrium]
c1 = 0.0001
c2 = 10.4027
[viscous]
c1 = 0.29269
c2 = 10.4027
[viscosity]
form = "panda"
mu = 41.19078
xi = 5.0975
tau_max = 0.83
tau_min = 0.3676
tau_q = 304.505
zeta = 2.9683
[mullins]
alpha = 4.4756
beta = 8.0
gamma = 0.1
)";

const char* const kRelaxationMaterial = R"(law = "humphrey"
[equilibrium]
c1 = 0.058
c2 = 2.95
[viscous]
c1 = 0.1373
c2 = 2.95
[viscosity]
form = "panda"
mu = 1.226
xi = 6.026
tau_max = 1.004
tau_min = 0.097
tau_q = 0.137
zeta = 0.01
)";

// Three cycles: to 1.35, back, to 1.25 (below the maximum: softened), back,
// to 1.4 (a new maximum), back; 0.2 s steps.
std::vector<Row> CyclicRows() {
  std::vector<Row> rows = {{0.0, 1.0}};
  for (double peak : {1.35, 1.25, 1.4}) {
    const int steps = static_cast<int>(std::lround((peak - 1.0) / 0.01));
    AddLeg(rows, peak, steps, 0.2);
    AddLeg(rows, 1.0, steps, 0.2);
  }
  return rows;
}

// Compression at 0.05/s to `depth`, held to 10 s, in 0.1 s steps (short
// enough for the relaxation material's tau_q = 0.137 s).
std::vector<Row> RelaxationRows(double depth) {
  std::vector<Row> rows = {{0.0, 1.0}};
  const int ramp = static_cast<int>(std::lround((1.0 - depth) / 0.005));
  AddLeg(rows, depth, ramp, 0.1);
  AddLeg(rows, depth, 99 - ramp, 0.1);
  return rows;
}

// ---------------------------------------------------------------------------

// Neo-Hookean, viscous branch off (C1oe = 0): the uniaxial Cauchy stress is
// C1e g(l) with g = 2 (l^2 - 1/l), linear in C1e, so the fit must give the
// ordinary least-squares slope sum(g y) / sum(g^2) and its standard error
// sqrt(s^2 / sum(g^2)), s^2 = SSR / (n - 1), in both solver forms.
TEST(FitClosedForm, NeoHookeanCoefficientIsTheLeastSquaresSlope) {
  const char* material = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.0\n"
                         "[viscosity]\nform = \"constant\"\neta = 3.0\n";
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, 1.5, 25, 0.1);
  AddLeg(rows, 0.8, 35, 0.1);
  for (const char* form : {"", "form = \"linear\"\nlower = 0.01\n"}) {
    SCOPED_TRACE(form);
    FitCase c(material, {{"ramp", rows, "cauchy", "", 0.02, false}}, {{"equilibrium.c1", form}},
              {{"equilibrium.c1", 2.0}});
    const FitExperiment& e = c.Setup().experiments[0];
    double sgy = 0, sgg = 0;
    std::vector<double> g;
    for (std::size_t i = 0; i < e.measured.size(); ++i) {
      const double l = e.history.Deformation(i)[0];
      g.push_back(2.0 * (l * l - 1.0 / l));
      sgy += g[i] * e.measured[i];
      sgg += g[i] * g[i];
    }
    const double slope = sgy / sgg;
    double ssr = 0;
    for (std::size_t i = 0; i < g.size(); ++i) ssr += std::pow(e.measured[i] - slope * g[i], 2);
    const double se = std::sqrt(ssr / (g.size() - 1.0) / sgg);

    const FitOutcome out = FitCommand::Fit(c.Setup(), 1);
    ASSERT_TRUE(out.result.ErrorBars()) << out.result.note;
    EXPECT_NEAR(out.result.estimates[0], slope, 1e-12 * slope);
    EXPECT_NEAR(out.result.statistics.estimates[0].standard_error, se, 1e-8 * se);
    EXPECT_NEAR(out.experiments[0].rms, std::sqrt(ssr / g.size()), 1e-9 * std::sqrt(ssr / g.size()));
  }
}

struct RecoveryCase {
  const char* what;
  const char* truth;
  std::vector<Record> records;
  std::vector<std::pair<std::string, std::string>> free;
  std::vector<std::pair<std::string, double>> start;  // half to twice the truth
};

std::vector<RecoveryCase> RecoveryCases(double scale) {
  return {
      {"cyclic with softening",
       kCyclicMaterial,
       {{"cyclic", CyclicRows(), "pk1", "", 0.03 * scale}},
       {{"equilibrium.c1", ""}, {"equilibrium.c2", ""}, {"viscous.c1", ""}, {"mullins.beta", ""}},
       {{"equilibrium.c1", 0.0002}, {"equilibrium.c2", 7.0}, {"viscous.c2", 7.0},
        {"viscous.c1", 0.5}, {"mullins.beta", 4.5}}},
      {"chain of relaxation runs",
       kRelaxationMaterial,
       {{"run1", RelaxationRows(0.9), "cauchy", "specimen", 0.0005 * scale},
        {"run2", RelaxationRows(0.85), "cauchy", "specimen", 0.0005 * scale},
        {"run3", RelaxationRows(0.8), "cauchy", "specimen", 0.0005 * scale}},
       {{"equilibrium.c1", ""}, {"viscous.c1", ""}, {"viscosity.mu", ""}, {"viscosity.tau_max", ""}},
       {{"equilibrium.c1", 0.1}, {"viscous.c1", 0.07}, {"viscosity.mu", 2.2}, {"viscosity.tau_max", 0.6}}},
  };
}

TEST(FitRecovery, NoiseFreeDataGiveTheTruthTo1e6) {
  for (const RecoveryCase& rc : RecoveryCases(0.0)) {
    SCOPED_TRACE(rc.what);
    FitCase c(rc.truth, rc.records, rc.free, rc.start);
    const FitOutcome out = FitCommand::Fit(c.Setup(), 2);
    EXPECT_TRUE(out.result.converged) << out.result.note;
    for (std::size_t j = 0; j < rc.free.size(); ++j) {
      const double truth = c.Truth().Get(rc.free[j].first);
      EXPECT_NEAR(out.result.estimates[j], truth, 1e-6 * truth) << rc.free[j].first;
    }
  }
}

TEST(FitRecovery, NoisyDataGiveTheTruthWithinThreeStandardErrors) {
  for (const RecoveryCase& rc : RecoveryCases(1.0)) {
    SCOPED_TRACE(rc.what);
    FitCase c(rc.truth, rc.records, rc.free, rc.start, 5);
    const FitOutcome out = FitCommand::Fit(c.Setup(), 2);
    ASSERT_TRUE(out.result.ErrorBars()) << out.result.note << "; " << out.result.statistics.identifiability_note;
    for (std::size_t j = 0; j < rc.free.size(); ++j) {
      const double truth = c.Truth().Get(rc.free[j].first);
      const double se = out.result.statistics.estimates[j].standard_error;
      EXPECT_LT(std::fabs(out.result.estimates[j] - truth), 3.0 * se) << rc.free[j].first;
      EXPECT_LT(se, 0.2 * truth) << rc.free[j].first;  // a real determination, not a wide one
    }
    // The chain is one residual block; the tied exponent moved as one.
    if (out.fitted.law == Material::Law::Humphrey) {
      EXPECT_EQ(out.fitted.Get("equilibrium.c2"), out.fitted.Get("viscous.c2"));
    }
  }
}

// Negative control: a ramp of 300 s, six hundred times slower than the
// viscous branch relaxes (eta / (4 C1oe) = 0.5 s), leaves an overstress
// (about eta |D| = 0.002) well below the noise (0.01), which C1oe only lets
// relax faster or slower: the viscous branch cannot be told from nothing.
// The fit must say so, name a viscous parameter (and not the equilibrium
// coefficient) and print no error bars. (Which one depends on where along
// the valley the solver stops: C1oe on its bound 0 leaves eta undetermined.)
TEST(FitNegativeControl, ViscousParametersOfSlowDataAreNamedUnidentifiable) {
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, 1.3, 300, 1.0);
  FitCase c(kNeoHookeanViscous, {{"slow", rows, "cauchy", "", 0.01}},
            {{"equilibrium.c1", ""}, {"viscous.c1", "upper = 5.0"}, {"viscosity.eta", ""}},
            {{"equilibrium.c1", 1.0}, {"viscous.c1", 1.0}, {"viscosity.eta", 2.0}}, 1,
            "[solver]\nmax_iterations = 25\n");
  const FitOutcome out = FitCommand::Fit(c.Setup(), 2);
  const LeastSquares::Statistics& s = out.result.statistics;
  EXPECT_FALSE(s.Identifiable()) << s.identifiability_note;
  EXPECT_FALSE(out.result.ErrorBars());
  const auto named = [&](const char* key) {
    return std::find(s.unidentified.begin(), s.unidentified.end(), key) != s.unidentified.end();
  };
  EXPECT_TRUE(named("viscous.c1") || named("viscosity.eta")) << s.identifiability_note;
  EXPECT_FALSE(named("equilibrium.c1"));
  const std::string text = FitReport::Text(c.Setup(), out, "out", FitReport::Files(c.Setup(), true));
  EXPECT_NE(text.find("no error bars"), std::string::npos) << text;
  EXPECT_EQ(text.find("std. error"), std::string::npos) << text;
  EXPECT_TRUE(text.find("parameters involved: ") != std::string::npos ||
              text.find("not determined by the data: ") != std::string::npos)
      << text;
}

// Negative control: an upper bound below the true coefficient holds it
// there; it is flagged, carries no standard error, and the other parameter
// is still estimated.
TEST(FitNegativeControl, ParameterPushedOntoABoundIsFlagged) {
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, 1.4, 40, 0.05);
  AddLeg(rows, 1.4, 40, 0.1);
  FitCase c(kNeoHookeanViscous, {{"ramp", rows, "cauchy", "", 0.005}},
            {{"equilibrium.c1", "upper = 0.5"}, {"viscous.c1", ""}},
            {{"equilibrium.c1", 0.3}, {"viscous.c1", 0.8}});
  const FitOutcome out = FitCommand::Fit(c.Setup(), 2);
  const auto& e = out.result.statistics.estimates;
  EXPECT_TRUE(e[0].on_upper);
  EXPECT_EQ(out.result.estimates[0], 0.5);
  EXPECT_TRUE(std::isnan(e[0].standard_error));
  EXPECT_FALSE(e[1].on_lower || e[1].on_upper);
  EXPECT_TRUE(out.result.ErrorBars()) << out.result.note;
  EXPECT_GT(e[1].standard_error, 0.0);
  const std::string text = FitReport::Text(c.Setup(), out, "out", FitReport::Files(c.Setup(), true));
  EXPECT_NE(text.find("on upper bound"), std::string::npos) << text;
}

// d r / d theta by Ridders' extrapolation of central differences (step
// shrunk by 1.4 per column of the tableau), each residual on its own.
std::vector<double> Ridders(const std::function<std::vector<double>(double)>& f, double x, double h) {
  const int ntab = 10;
  const double con = 1.4, con2 = con * con;
  const std::vector<double> first = f(x + h), second = f(x - h);
  const std::size_t n = first.size();
  std::vector<double> best(n), error(n, 1e300);
  std::vector<std::vector<std::vector<double>>> a(ntab, std::vector<std::vector<double>>(ntab, std::vector<double>(n)));
  for (std::size_t r = 0; r < n; ++r) a[0][0][r] = (first[r] - second[r]) / (2.0 * h);
  for (int i = 1; i < ntab; ++i) {
    h /= con;
    const std::vector<double> up = f(x + h), down = f(x - h);
    for (std::size_t r = 0; r < n; ++r) a[0][i][r] = (up[r] - down[r]) / (2.0 * h);
    double fac = con2;
    for (int j = 1; j <= i; ++j) {
      for (std::size_t r = 0; r < n; ++r) {
        a[j][i][r] = (a[j - 1][i][r] * fac - a[j - 1][i - 1][r]) / (fac - 1.0);
        const double err = std::max(std::fabs(a[j][i][r] - a[j - 1][i][r]), std::fabs(a[j][i][r] - a[j - 1][i - 1][r]));
        if (err <= error[r]) {
          error[r] = err;
          best[r] = a[j][i][r];
        }
      }
      fac *= con2;
    }
  }
  return best;
}

// The layer's Jacobian of a cyclic record with softening (rows just below
// and above the Mullins maximum included: the second cycle stays below it,
// the third passes it) against Ridders' extrapolation, column by column.
TEST(FitJacobian, AgreesWithRiddersExtrapolationAcrossTheMullinsMaximum) {
  FitCase c(kCyclicMaterial, {{"cyclic", CyclicRows(), "pk1", "", 0.03}},
            {{"equilibrium.c1", ""}, {"equilibrium.c2", ""}, {"viscous.c1", ""}, {"viscosity.mu", ""},
             {"mullins.alpha", ""}, {"mullins.beta", ""}, {"mullins.gamma", ""}},
            {});
  const FitSetup& setup = c.Setup();
  LeastSquares::LeastSquaresProblem problem;
  for (const FitParameter& p : setup.parameters) problem.AddParameter(p.solver);
  const auto chains = FitFile::Chains(setup);
  auto block = std::make_shared<FitResiduals>(setup, chains[0]);
  problem.AddBlock(block);
  std::vector<double> u, theta;
  for (const FitParameter& p : setup.parameters) {
    u.push_back(p.solver.ToSolver(p.solver.start));
    theta.push_back(p.solver.ToNatural(u.back()));
  }
  std::vector<std::vector<double>> r, jac;
  ASSERT_TRUE(problem.EvaluateAll(u, 2, LeastSquares::NumericJacobian::kDefaultRelativeStep, r, &jac));

  // The history passes the maximum of |B|: at the first peak and again in the third loading.
  const FitExperiment& e = setup.experiments[0];
  int below = 0, above = 0;
  for (std::size_t i = 80; i < e.history.Size(); ++i) {  // after the first peak (row 35)
    const double l = e.history.Deformation(i)[0];
    below += l > 1.335 && l < 1.349;
    above += l > 1.351 && l < 1.365;
  }
  ASSERT_GE(below, 2);
  ASSERT_GE(above, 2);

  const std::size_t p = setup.parameters.size(), n = r[0].size();
  for (std::size_t j = 0; j < p; ++j) {
    SCOPED_TRACE(setup.parameters[j].key);
    const auto f = [&](double value) {
      std::vector<double> t = theta;
      t[j] = value;
      std::vector<double> out(n);
      EXPECT_TRUE(block->Evaluate(t.data(), out.data()));
      return out;
    };
    const std::vector<double> exact = Ridders(f, theta[j], 0.05 * std::fabs(theta[j]));
    const double chain = setup.parameters[j].solver.Derivative(u[j]);
    double scale = 0.0;
    for (double v : exact) scale = std::max(scale, std::fabs(v * chain));
    ASSERT_GT(scale, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(jac[0][i * p + j], exact[i] * chain, 2e-7 * scale) << "row " << i;
  }
}

// The same fit on 1 and on 4 threads, two blocks (a chain and a single
// record): every number equal.
TEST(FitThreads, ResultsAreIdenticalForAnyThreadCount) {
  std::vector<Row> fast = {{0.0, 1.0}};
  AddLeg(fast, 1.3, 20, 0.05);
  AddLeg(fast, 1.3, 30, 0.1);
  std::vector<Row> back = {{0.0, 1.0}};
  AddLeg(back, 0.85, 15, 0.1);
  AddLeg(back, 0.85, 20, 0.2);
  FitCase c(kNeoHookeanViscous,
            {{"a", fast, "cauchy", "chain", 0.004}, {"b", back, "pk1", "chain", 0.004}, {"c", fast, "pk2", "", 0.01, false}},
            {{"equilibrium.c1", ""}, {"viscous.c1", ""}, {"viscosity.eta", ""}},
            {{"equilibrium.c1", 1.0}, {"viscous.c1", 0.3}, {"viscosity.eta", 1.6}});
  const FitOutcome one = FitCommand::Fit(c.Setup(), 1), four = FitCommand::Fit(c.Setup(), 4);
  ASSERT_TRUE(one.result.ErrorBars()) << one.result.note;
  EXPECT_TRUE(one.result.statistics.sandwich);
  EXPECT_EQ(one.result.iterations, four.result.iterations);
  EXPECT_EQ(one.result.statistics.ssr, four.result.statistics.ssr);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(one.result.estimates[j], four.result.estimates[j]);
    EXPECT_EQ(one.result.statistics.estimates[j].standard_error, four.result.statistics.estimates[j].standard_error);
  }
  EXPECT_EQ(FitReport::Json(c.Setup(), one).substr(0, 200), FitReport::Json(c.Setup(), four).substr(0, 200));
}

// A chain runs its records through one model, as fnv drive runs several
// histories: the Mullins maximum of the first record softens the second,
// which a fresh model would not.
TEST(FitResidualsChain, RecordsOfAChainShareOneModelAsFnvDriveRunsThem) {
  std::vector<Row> first = {{0.0, 1.0}}, second = {{0.0, 1.0}};
  AddLeg(first, 1.3, 30, 0.1);
  AddLeg(second, 1.2, 20, 0.1);
  FitCase c(kCyclicMaterial, {{"first", first, "pk1", "specimen"}, {"second", second, "pk1", "specimen"}},
            {{"equilibrium.c1", ""}}, {});
  const FitSetup& setup = c.Setup();
  std::vector<std::vector<double>> chained, alone;
  ASSERT_TRUE(FitResiduals::ModelStress(setup.material, FitFile::Chains(setup)[0], chained));
  ASSERT_TRUE(FitResiduals::ModelStress(setup.material, {&setup.experiments[1]}, alone));

  HistoryRunner runner(setup.material, HistoryRunner::Measure::PK1);
  const std::vector<double> driven1 = runner.RunAxial(setup.experiments[0].history);
  const std::vector<double> driven2 = runner.RunAxial(setup.experiments[1].history);
  EXPECT_EQ(chained[0], driven1);
  EXPECT_EQ(chained[1], driven2);
  EXPECT_LT(chained[1].back(), 0.97 * alone[0].back()) << "the second record is softened";
}

// A residual block that counts the points it cannot evaluate.
class CountedResiduals : public LeastSquares::ResidualBlock {
public:
  CountedResiduals(const FitSetup& setup, std::vector<const FitExperiment*> chain) : inner_(setup, std::move(chain)) {}
  int NumResiduals() const override { return inner_.NumResiduals(); }
  bool Evaluate(const double* theta, double* residuals) const override {
    const bool ok = inner_.Evaluate(theta, residuals);
    if (!ok) ++failures;
    return ok;
  }
  mutable std::atomic<int> failures{0};

private:
  FitResiduals inner_;
};

// A point at which the model cannot compute a row is a failed evaluation,
// and the fit goes on: the true C1oe of 6.9 lies one per cent below the
// limit of the Runge-Kutta step of 0.1 s (dt 4 C1oe / eta <= 2.785 up to
// C1oe = 6.963 with eta = 1), and on the way there from 4 the solver and
// its differences evaluate points beyond it.
TEST(FitFailedSteps, PointsTheModelCannotComputeAreFailedEvaluations) {
  std::vector<Row> rows = {{0.0, 1.0}};
  AddLeg(rows, 1.2, 4, 0.1);
  AddLeg(rows, 1.2, 20, 0.1);
  FitCase c("law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 6.9\n[viscosity]\n"
            "form = \"constant\"\neta = 1.0\n",
            {{"hold", rows, "cauchy", "", 0.0}}, {{"viscous.c1", ""}}, {{"viscous.c1", 4.0}});
  const FitSetup& setup = c.Setup();
  LeastSquares::LeastSquaresProblem problem;
  problem.AddParameter(setup.parameters[0].solver);
  const auto block = std::make_shared<CountedResiduals>(setup, FitFile::Chains(setup)[0]);
  problem.AddBlock(block);
  LeastSquares::SolveOptions options;
  options.threads = 2;
  const LeastSquares::Result result = problem.Solve(options);
  EXPECT_GT(block->failures, 0);
  EXPECT_TRUE(result.converged) << result.note;
  EXPECT_NEAR(result.estimates[0], 6.9, 1e-9);
  EXPECT_LE(4 * result.estimates[0] * 0.1, StepCheck::kRungeKuttaLimit);
}

}  // namespace
