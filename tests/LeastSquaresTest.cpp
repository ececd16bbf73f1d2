// The least-squares layer on problems with known answers: finite differences
// against analytic derivatives, ordinary least squares in closed form, a
// rank-deficient and a bounded problem, the sandwich covariance against the
// spread of estimates over noise seeds, independence of the thread count, and
// profile intervals against the exact t, z and likelihood-ratio intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LeastSquaresProblem.h"
#include "PortableNormal.h"

namespace {

using LeastSquares::LeastSquaresProblem;
using LeastSquares::Parameter;
using LeastSquares::Result;
using LeastSquares::Scale;
using LeastSquares::SolveOptions;

// r_i = y_i - f(x_i, theta), with f and its derivatives given as functions.
class Curve : public LeastSquares::ResidualBlock {
public:
  using F = std::function<double(double, const double*)>;
  Curve(std::vector<double> x, std::vector<double> y, F f) : x_(std::move(x)), y_(std::move(y)), f_(std::move(f)) {}
  int NumResiduals() const override { return static_cast<int>(x_.size()); }
  bool Evaluate(const double* theta, double* r) const override {
    for (std::size_t i = 0; i < x_.size(); ++i) r[i] = y_[i] - f_(x_[i], theta);
    return true;
  }

private:
  std::vector<double> x_, y_;
  F f_;
};

using Normal = PortableNormal;

Parameter Param(const char* name, double start, Scale scale = Scale::Linear,
                double lower = -std::numeric_limits<double>::infinity(),
                double upper = std::numeric_limits<double>::infinity()) {
  Parameter p;
  p.name = name;
  p.start = start;
  p.scale = scale;
  p.lower = lower;
  p.upper = upper;
  return p;
}

// r = (exp(-a x) + b x^2) at three x, with every evaluated theta recorded.
class Probe : public LeastSquares::ResidualBlock {
public:
  int NumResiduals() const override { return 3; }
  bool Evaluate(const double* t, double* r) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.emplace_back(t[0], t[1]);
    for (int i = 0; i < 3; ++i) r[i] = std::exp(-t[0] * x_[i]) + t[1] * x_[i] * x_[i];
    return true;
  }
  // d r_i / d theta_j.
  double Exact(const double* t, int i, int j) const {
    return j == 0 ? -x_[i] * std::exp(-t[0] * x_[i]) : x_[i] * x_[i];
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<double, double>> seen_;

private:
  const double x_[3] = {0.5, 1.0, 2.0};
};

struct JacobianCase {
  const char* what;
  Parameter a, b;
  double a_value, b_value;
};

TEST(NumericJacobian, MatchesDerivativesInsideAndAtBoundsWithoutLeavingThem) {
  const JacobianCase cases[] = {
      {"interior, linear", Param("a", 1.3), Param("b", -0.7), 1.3, -0.7},
      {"interior, log", Param("a", 1.3, Scale::Log), Param("b", 0.2, Scale::Log), 1.3, 0.2},
      {"on lower bounds", Param("a", 1.3, Scale::Linear, 1.3, 5.0), Param("b", 0.2, Scale::Log, 0.2), 1.3, 0.2},
      {"on upper bounds", Param("a", 1.3, Scale::Linear, 0.0, 1.3), Param("b", 0.2, Scale::Log, 0.0, 0.2), 1.3, 0.2},
      {"narrow interval", Param("a", 1.3, Scale::Linear, 1.3 - 1e-7, 1.3 + 2e-7), Param("b", -0.7), 1.3, -0.7},
  };
  for (const JacobianCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Parameter> params = {c.a, c.b};
    const LeastSquares::NumericJacobian numeric(params);
    const std::vector<double> u = {c.a.ToSolver(c.a_value), c.b.ToSolver(c.b_value)};
    Probe probe;
    const std::vector<double> theta = numeric.Natural(u);
    double r0[3], column[3];
    probe.Evaluate(theta.data(), r0);
    for (int j = 0; j < 2; ++j) {
      ASSERT_TRUE(numeric.Column(probe, u, r0, j, column));
      for (int i = 0; i < 3; ++i) {
        // Chain rule of the solver coordinates: d r / d u = d r / d theta * d theta / d u.
        const double exact = probe.Exact(theta.data(), i, j) * params[j].Derivative(u[j]);
        EXPECT_NEAR(column[i], exact, 1e-8 * std::max(1.0, std::fabs(exact))) << "i " << i << " j " << j;
      }
    }
    for (const auto& [ta, tb] : probe.seen_) {
      EXPECT_GE(ta, c.a.lower);
      EXPECT_LE(ta, c.a.upper);
      EXPECT_GE(tb, c.b.lower);
      EXPECT_LE(tb, c.b.upper);
    }
  }
}

// A block valid only for a < 1.3 + 1e-6 (no bound says so): just below its
// limit the column comes from the backward formula.
class LimitedProbe : public Probe {
public:
  bool Evaluate(const double* t, double* r) const override {
    return t[0] < 1.3 + 1e-6 && Probe::Evaluate(t, r);
  }
};

TEST(NumericJacobian, BlocksOwnLimitGivesTheOneSidedFormula) {
  const std::vector<Parameter> params = {Param("a", 1.3), Param("b", 0.4)};
  const LeastSquares::NumericJacobian numeric(params);
  const std::vector<double> u = {1.0, 1.0};
  LimitedProbe probe;
  const std::vector<double> theta = numeric.Natural(u);
  double r0[3], column[3];
  ASSERT_TRUE(probe.Evaluate(theta.data(), r0));
  ASSERT_TRUE(numeric.Column(probe, u, r0, 0, column));
  for (int i = 0; i < 3; ++i) {
    const double exact = probe.Exact(theta.data(), i, 0) * 1.3;
    EXPECT_NEAR(column[i], exact, 1e-8 * std::fabs(exact));
  }
}

TEST(NumericJacobian, CentralAndOneSidedFormulasAreSecondOrder) {
  // Halving the step quarters the error, inside and at a bound.
  for (double lower : {-std::numeric_limits<double>::infinity(), 0.9}) {
    SCOPED_TRACE(lower);
    const std::vector<Parameter> params = {Param("a", 0.9, Scale::Linear, lower), Param("b", 1.0)};
    Probe probe;
    const std::vector<double> u = {1.0, 1.0};  // typical 0.9: theta = 0.9, 1
    const std::vector<double> theta = LeastSquares::NumericJacobian(params).Natural(u);
    double r0[3], c1[3], c2[3];
    probe.Evaluate(theta.data(), r0);
    ASSERT_TRUE(LeastSquares::NumericJacobian(params, 1e-2).Column(probe, u, r0, 0, c1));
    ASSERT_TRUE(LeastSquares::NumericJacobian(params, 5e-3).Column(probe, u, r0, 0, c2));
    const double exact = probe.Exact(theta.data(), 2, 0) * params[0].Derivative(1.0);
    EXPECT_NEAR((c1[2] - exact) / (c2[2] - exact), 4.0, 0.05);
  }
}

// y = a + b x: estimates and standard errors are the textbook formulas.
TEST(LeastSquaresProblem, StraightLineEqualsOrdinaryLeastSquares) {
  std::vector<double> x, y;
  Normal noise(7);
  for (int i = 0; i < 40; ++i) {
    x.push_back(0.25 * i);
    y.push_back(1.5 - 0.8 * x.back() + 0.3 * noise());
  }
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double a = (sy - b * sx) / n;
  double ssr = 0;
  for (std::size_t i = 0; i < x.size(); ++i) ssr += std::pow(y[i] - a - b * x[i], 2);
  const double s2 = ssr / (n - 2);
  const double se_b = std::sqrt(s2 * n / (n * sxx - sx * sx));
  const double se_a = std::sqrt(s2 * sxx / (n * sxx - sx * sx));

  LeastSquaresProblem problem;
  problem.AddParameter(Param("a", 10.0));
  problem.AddParameter(Param("b", 3.0));
  problem.AddBlock(std::make_shared<Curve>(x, y, [](double xi, const double* t) { return t[0] + t[1] * xi; }));
  const Result result = problem.Solve(SolveOptions{});
  ASSERT_TRUE(result.ErrorBars()) << result.note << "; " << result.statistics.identifiability_note;
  const auto& e = result.statistics.estimates;
  EXPECT_NEAR(e[0].value, a, 1e-9 * std::fabs(a));
  EXPECT_NEAR(e[1].value, b, 1e-9 * std::fabs(b));
  EXPECT_NEAR(e[0].standard_error, se_a, 1e-7 * se_a);
  EXPECT_NEAR(e[1].standard_error, se_b, 1e-7 * se_b);
  EXPECT_NEAR(result.statistics.ssr, ssr, 1e-10 * ssr);
  // 95 % interval with Student's t of 38 degrees of freedom (2.02439416...).
  EXPECT_NEAR(e[1].ci_upper - e[1].value, 2.0243941639119702 * se_b, 1e-9 * se_b);
  const double r_ab = result.statistics.correlation[1];
  EXPECT_NEAR(r_ab, -sx / std::sqrt(n * sxx), 1e-7);
}

TEST(LeastSquaresProblem, ProductOfTwoParametersIsRankDeficientAndNamed) {
  std::vector<double> x = {1, 2, 3, 4, 5}, y = {2.1, 3.9, 6.2, 7.9, 10.1};
  LeastSquaresProblem problem;
  problem.AddParameter(Param("a", 1.0, Scale::Log));
  problem.AddParameter(Param("b", 1.5, Scale::Log));
  problem.AddParameter(Param("c", 0.1));
  problem.AddBlock(std::make_shared<Curve>(x, y, [](double xi, const double* t) { return t[0] * t[1] * xi + t[2]; }));
  const Result result = problem.Solve(SolveOptions{});
  const auto& s = result.statistics;
  EXPECT_FALSE(s.full_rank);
  EXPECT_EQ(s.rank, 2);
  EXPECT_EQ(s.unidentified, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(result.ErrorBars());
  EXPECT_FALSE(result.converged) << result.note;
}

TEST(LeastSquaresProblem, ParameterForcedOntoABoundIsFlaggedAndHeld) {
  std::vector<double> x = {1, 2, 3, 4}, y = {2.0, 4.1, 5.9, 8.0};
  LeastSquaresProblem problem;
  problem.AddParameter(Param("slope", 0.5, Scale::Log, 0.0, 1.0));  // the data want 2
  problem.AddParameter(Param("offset", 0.3));
  problem.AddBlock(std::make_shared<Curve>(x, y, [](double xi, const double* t) { return t[0] * xi + t[1]; }));
  const Result result = problem.Solve(SolveOptions{});
  const auto& e = result.statistics.estimates;
  EXPECT_TRUE(e[0].on_upper);
  EXPECT_FALSE(e[0].on_lower);
  EXPECT_EQ(e[0].value, 1.0);
  EXPECT_TRUE(std::isnan(e[0].standard_error));
  EXPECT_FALSE(e[1].on_lower || e[1].on_upper);
  // The offset is the least-squares offset with the slope held at 1: mean(y - x).
  EXPECT_NEAR(e[1].value, (1.0 + 2.1 + 2.9 + 4.0) / 4.0, 1e-9);
  EXPECT_EQ(result.statistics.dof, 3);
  EXPECT_TRUE(result.converged) << result.note;
}

// r_i = w (a + b x_i - y_i).
class WeightedLine : public LeastSquares::ResidualBlock {
public:
  WeightedLine(std::vector<double> x, std::vector<double> y, double w) : x_(std::move(x)), y_(std::move(y)), w_(w) {}
  int NumResiduals() const override { return static_cast<int>(x_.size()); }
  bool Evaluate(const double* t, double* r) const override {
    for (std::size_t i = 0; i < x_.size(); ++i) r[i] = w_ * ((t[0] + t[1] * x_[i]) - y_[i]);
    return true;
  }

private:
  std::vector<double> x_, y_;
  double w_;
};

// Two records of one line y = a + b x, one short and precise, one long and
// noisy, each weighted by 1 / sqrt(n_k) (not inverse variance): over many
// noise seeds the standard deviation of the estimates must equal the mean
// reported standard error (per-group variances, sandwich form) within 10 %,
// where the pooled s^2 would be off by far more.
TEST(LeastSquaresProblem, SandwichStandardErrorsMatchTheSpreadOverSeeds) {
  const int seeds = 400;
  const double truth[2] = {1.0, 2.0};
  std::vector<double> estimates[2], se_group[2], se_pooled[2];
  for (int seed = 1; seed <= seeds; ++seed) {
    Normal noise(static_cast<std::uint64_t>(seed));
    LeastSquaresProblem group, pooled;
    for (LeastSquaresProblem* p : {&group, &pooled}) {
      p->AddParameter(Param("a", 0.5));
      p->AddParameter(Param("b", 4.0));
    }
    struct Record { int n; double sd, x0; } records[2] = {{10, 0.01, 0.0}, {200, 0.5, 0.5}};
    for (const Record& rec : records) {
      std::vector<double> x, y;
      for (int i = 0; i < rec.n; ++i) {
        x.push_back(rec.x0 + static_cast<double>(i) / rec.n);
        y.push_back(truth[0] + truth[1] * x.back() + rec.sd * noise());
      }
      const double w = 1.0 / std::sqrt(static_cast<double>(rec.n));
      auto weighted = std::make_shared<WeightedLine>(x, y, w);
      group.AddBlock(weighted);
      pooled.AddBlock(weighted);
    }
    SolveOptions per_group;
    per_group.variance = LeastSquares::Variance::PerBlock;
    const Result rg = group.Solve(per_group);
    const Result rp = pooled.Solve(SolveOptions{});
    ASSERT_TRUE(rg.ErrorBars()) << rg.note;
    for (int j = 0; j < 2; ++j) {
      estimates[j].push_back(rg.estimates[j]);
      se_group[j].push_back(rg.statistics.estimates[j].standard_error);
      se_pooled[j].push_back(rp.statistics.estimates[j].standard_error);
    }
  }
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  };
  for (int j = 0; j < 2; ++j) {
    const double m = mean(estimates[j]);
    double ss = 0;
    for (double e : estimates[j]) ss += (e - m) * (e - m);
    const double spread = std::sqrt(ss / (seeds - 1));
    SCOPED_TRACE(j);
    EXPECT_NEAR(mean(se_group[j]) / spread, 1.0, 0.10);
    EXPECT_GT(std::fabs(mean(se_pooled[j]) / spread - 1.0), 0.25);
  }
}

TEST(LeastSquaresProblem, ResultsDoNotDependOnTheThreadCount) {
  // Rat43-like curve in three blocks.
  const auto f = [](double x, const double* b) { return b[0] / std::pow(1.0 + std::exp(b[1] - b[2] * x), 1.0 / b[3]); };
  const double truth[4] = {700, 5.3, 0.76, 1.3};
  LeastSquaresProblem problem;
  const char* names[4] = {"b1", "b2", "b3", "b4"};
  const double start[4] = {600, 4, 0.6, 1};
  for (int j = 0; j < 4; ++j) problem.AddParameter(Param(names[j], start[j], Scale::Log));
  Normal noise(3);
  for (int k = 0; k < 3; ++k) {
    std::vector<double> x, y;
    for (int i = 0; i < 9; ++i) {
      x.push_back(1.0 + 1.5 * (3 * i + k));
      y.push_back(f(x.back(), truth) + 5.0 * noise());
    }
    problem.AddBlock(std::make_shared<Curve>(x, y, f));
  }
  SolveOptions one, four;
  four.threads = 4;
  const Result r1 = problem.Solve(one), r4 = problem.Solve(four);
  ASSERT_TRUE(r1.ErrorBars()) << r1.note;
  EXPECT_EQ(r1.iterations, r4.iterations);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(r1.estimates[j], r4.estimates[j]);
    EXPECT_EQ(r1.statistics.estimates[j].standard_error, r4.statistics.estimates[j].standard_error);
  }
  EXPECT_EQ(r1.statistics.ssr, r4.statistics.ssr);
}

TEST(LeastSquaresProblem, UnusableParameterDefinitionsAreRefused) {
  LeastSquaresProblem problem;
  EXPECT_THROW(problem.AddParameter(Param("a", 2.0, Scale::Linear, 3.0, 1.0)), std::invalid_argument);
  EXPECT_THROW(problem.AddParameter(Param("a", 5.0, Scale::Linear, 0.0, 1.0)), std::invalid_argument);
  EXPECT_THROW(problem.AddParameter(Param("a", -1.0, Scale::Log)), std::invalid_argument);
  EXPECT_EQ(Param("a", 5.0, Scale::Linear, 0.0, 1.0).Problem(), "start value 5 lies outside the bounds [0, 1]");
}

// r = (a - 1, a + 1); throws when evaluated on another thread than the one
// that made it (one that runs Solve) at a point other than `safe`.
class ThrowsOnAWorker : public LeastSquares::ResidualBlock {
public:
  explicit ThrowsOnAWorker(double safe) : caller_(std::this_thread::get_id()), safe_(safe) {}
  int NumResiduals() const override { return 2; }
  bool Evaluate(const double* t, double* r) const override {
    // Long enough that the workers take blocks before the calling thread is
    // through them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (std::this_thread::get_id() != caller_ && t[0] != safe_) throw std::runtime_error("block failed");
    r[0] = t[0] - 1.0;
    r[1] = t[0] + 1.0;
    return true;
  }

private:
  std::thread::id caller_;
  double safe_;
};

// An exception of a block on a worker thread, at the start or at a later
// point of the solve, reaches the caller of Solve: it is neither a failed
// evaluation nor a result.
TEST(LeastSquaresProblem, ExceptionOfABlockOnAWorkerReachesTheCaller) {
  const double nowhere = std::numeric_limits<double>::quiet_NaN();
  for (double safe : {nowhere, 0.5}) {
    SCOPED_TRACE(safe);
    LeastSquaresProblem problem;
    problem.AddParameter(Param("a", 0.5));
    for (int k = 0; k < 8; ++k) problem.AddBlock(std::make_shared<ThrowsOnAWorker>(safe));
    SolveOptions options;
    options.threads = 4;
    try {
      problem.Solve(options);
      ADD_FAILURE() << "Solve returned";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "block failed");
    }
  }
}

// r = a - 1 where a <= 2; no value elsewhere.
class ValidBelowTwo : public LeastSquares::ResidualBlock {
public:
  int NumResiduals() const override { return 1; }
  bool Evaluate(const double* t, double* r) const override {
    r[0] = t[0] - 1.0;
    return t[0] <= 2.0;
  }
};

// The solver logs its reasons (a start it cannot evaluate, steps that fail)
// through glog; none of that reaches standard error.
TEST(LeastSquaresProblem, SolverWritesNothingToStandardError) {
  for (double start : {3.0, 1.9}) {
    SCOPED_TRACE(start);
    LeastSquaresProblem problem;
    problem.AddParameter(Param("a", start));
    problem.AddBlock(std::make_shared<ValidBelowTwo>());
    problem.AddBlock(std::make_shared<ValidBelowTwo>());
    testing::internal::CaptureStderr();
    const Result result = problem.Solve(SolveOptions());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result.converged, start < 2.0) << result.note;
  }
}

// Profiles of y = a + b x (Gaussian noise, fixed seed): the profile interval
// of a model linear in its parameters is the exact one, estimate +- t(n - p)
// se with the variance estimated, +- z se with it stated, whatever the
// parameters' solver form (the profile does not depend on it; the log form's
// covariance interval does).
TEST(LeastSquaresProfile, LinearModelGivesTheExactTAndZIntervals) {
  struct Case {
    const char* what;
    double sd;  // stated, 0: estimated (pooled)
    Scale scale;
    double quantile;
    // Of the half-width: exact for the linear form (the secant of sqrt(D) is
    // exact), the default tolerance of 1e-3 se for the log form, in which
    // sqrt(D) is not linear.
    double accuracy;
  } cases[] = {
      {"variance estimated", 0.0, Scale::Linear, 2.0243941639119702, 1e-6},  // t(38)
      {"variance stated", 0.3, Scale::Linear, 1.959963984540054, 1e-6},
      {"variance estimated, log form", 0.0, Scale::Log, 2.0243941639119702, 1e-3 / 2.0243941639119702},
  };
  std::vector<double> x, y;
  Normal noise(11);
  for (int i = 0; i < 40; ++i) {
    x.push_back(0.25 * i);
    y.push_back(1.5 + 0.8 * x.back() + 0.3 * noise());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LeastSquaresProblem problem;
    problem.AddParameter(Param("a", 1.0, c.scale));
    problem.AddParameter(Param("b", 1.0, c.scale));
    problem.AddBlock(std::make_shared<Curve>(x, y, [](double xi, const double* t) { return t[0] + t[1] * xi; }),
                     c.sd);
    const SolveOptions options;
    const Result fit = problem.Solve(options);
    ASSERT_TRUE(fit.ErrorBars()) << fit.note;
    for (int j = 0; j < 2; ++j) {
      SCOPED_TRACE(j);
      const LeastSquares::ParameterProfile profile = problem.Profile(fit, j, options);
      ASSERT_TRUE(profile.Computed()) << profile.note;
      EXPECT_EQ(profile.stated, c.sd > 0.0);
      EXPECT_NEAR(profile.threshold, c.quantile * c.quantile, 1e-13);
      const double se = fit.statistics.estimates[j].standard_error;
      ASSERT_TRUE(profile.lower.Closed()) << profile.lower.note;
      ASSERT_TRUE(profile.upper.Closed()) << profile.upper.note;
      EXPECT_NEAR((fit.estimates[j] - profile.lower.value) / (c.quantile * se), 1.0, c.accuracy);
      EXPECT_NEAR((profile.upper.value - fit.estimates[j]) / (c.quantile * se), 1.0, c.accuracy);
      EXPECT_FALSE(profile.lower_objective);
      // The curve: ascending, the fit on it, D = ((theta - estimate) / se)^2
      // at every point, the other parameter at its conditional optimum.
      ASSERT_GE(profile.points.size(), 5u);
      const double slope = fit.statistics.covariance[1] / fit.statistics.covariance[j * 3];  // cov(a,b) / var(theta_j)
      for (std::size_t k = 0; k < profile.points.size(); ++k) {
        const LeastSquares::ProfilePoint& point = profile.points[k];
        if (k > 0) {
          EXPECT_LT(profile.points[k - 1].value, point.value);
        }
        const double delta = point.value - fit.estimates[j];
        EXPECT_NEAR(point.statistic, delta * delta / (se * se), 1e-7 * std::max(1.0, point.statistic));
        EXPECT_EQ(point.estimates[j], point.value);
        EXPECT_NEAR(point.estimates[1 - j], fit.estimates[1 - j] + slope * delta, 1e-7);
      }
    }
  }
}

// The chi-square threshold only when every variance is stated: two records
// of a line, one of stated noise and one without, in either order, take
// F(1, n - p) = t(38)^2; both stated, chi-square(1) = z^2.
TEST(LeastSquaresProfile, TheChiSquareThresholdNeedsEveryVarianceStated) {
  const struct {
    double first, second;  // stated sd of each record, 0: estimated
    bool stated;
  } cases[] = {{0.3, 0.0, false}, {0.0, 0.3, false}, {0.3, 0.3, true}};
  const double z = 1.959963984540054, t = 2.0243941639119702;
  std::vector<double> x[2], y[2];
  Normal noise(13);
  for (int i = 0; i < 40; ++i) {
    x[i % 2].push_back(0.25 * i);
    y[i % 2].push_back(1.5 + 0.8 * x[i % 2].back() + 0.3 * noise());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second));
    LeastSquaresProblem problem;
    problem.AddParameter(Param("a", 1.0));
    problem.AddParameter(Param("b", 1.0));
    const double sd[2] = {c.first, c.second};
    for (int k = 0; k < 2; ++k)
      problem.AddBlock(std::make_shared<Curve>(x[k], y[k], [](double xi, const double* p) { return p[0] + p[1] * xi; }),
                       sd[k]);
    const SolveOptions options;
    const Result fit = problem.Solve(options);
    const LeastSquares::ParameterProfile profile = problem.Profile(fit, 0, options);
    EXPECT_EQ(profile.stated, c.stated);
    EXPECT_NEAR(profile.threshold, c.stated ? z * z : t * t, 1e-13);
  }
}

// Two records of one line weighted alike, variances estimated per record
// (PerBlock, the sandwich covariance): D scales S - S_min by se_j^2 /
// [(J'J)^-1]_jj, so that the interval is the covariance interval estimate
// +- t(n - p) se_j (the pooled variance would give another).
TEST(LeastSquaresProfile, UnequalVariancesGiveTheSandwichInterval) {
  Normal noise(9);
  LeastSquaresProblem problem;
  problem.AddParameter(Param("a", 0.5));
  problem.AddParameter(Param("b", 4.0));
  struct Record { int n; double sd, x0; } records[2] = {{10, 0.02, 0.0}, {50, 0.5, 0.5}};
  for (const Record& rec : records) {
    std::vector<double> x, y;
    for (int i = 0; i < rec.n; ++i) {
      x.push_back(rec.x0 + static_cast<double>(i) / rec.n);
      y.push_back(1.0 + 2.0 * x.back() + rec.sd * noise());
    }
    problem.AddBlock(std::make_shared<WeightedLine>(x, y, 1.0));
  }
  SolveOptions options;
  options.variance = LeastSquares::Variance::PerBlock;
  const Result fit = problem.Solve(options);
  ASSERT_TRUE(fit.ErrorBars()) << fit.note;
  ASSERT_TRUE(fit.statistics.sandwich);
  const double t = LeastSquares::FitStatistics::TQuantile(0.95, 58);
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const LeastSquares::ParameterEstimate& e = fit.statistics.estimates[j];
    const LeastSquares::ParameterProfile profile = problem.Profile(fit, j, options);
    ASSERT_TRUE(profile.lower.Closed() && profile.upper.Closed());
    EXPECT_TRUE(profile.sandwich);
    // The precise record's residuals follow the line the noisy one sets, a
    // misfit that keeps its sign: strongly correlated, so the threshold and
    // the interval are the corrected ones.
    ASSERT_TRUE(fit.statistics.CorrectedLeads());
    EXPECT_TRUE(profile.corrected);
    const double ratio = e.corrected_standard_error / e.standard_error;
    EXPECT_NEAR(profile.threshold, t * t * ratio * ratio, 1e-12);
    EXPECT_NEAR((profile.upper.value - e.value) / (e.corrected_ci_upper - e.value), 1.0, 1e-6);
    EXPECT_NEAR((e.value - profile.lower.value) / (e.value - e.corrected_ci_lower), 1.0, 1e-6);
    EXPECT_GT(std::fabs(profile.variance / fit.statistics.s2 - 1.0), 0.1);
  }
}

// A line through AR(1) noise (phi = 0.9), one record, variance estimated: the
// residuals are strongly correlated, the corrected covariance leads, and the
// profile's threshold is t^2 times n / n_eff of the record, so that its
// interval is the corrected covariance interval estimate +- t corr. se (the
// uncorrected one is about sqrt(19) times narrower). White noise: no
// correction, the plain interval.
TEST(LeastSquaresProfile, CorrelatedResidualsGiveTheCorrectedInterval) {
  for (const double phi : {0.9, 0.0}) {
    SCOPED_TRACE(phi);
    Normal noise(21);
    std::vector<double> x, y;
    double e = 0.0;
    for (int i = 0; i < 200; ++i) {
      e = phi * e + 0.1 * noise();
      x.push_back(0.01 * i);
      y.push_back(0.5 + 2.0 * x.back() + e);
    }
    LeastSquaresProblem problem;
    problem.AddParameter(Param("a", 1.0));
    problem.AddParameter(Param("b", 1.0));
    problem.AddBlock(std::make_shared<Curve>(x, y, [](double xi, const double* p) { return p[0] + p[1] * xi; }));
    const SolveOptions options;
    const Result fit = problem.Solve(options);
    ASSERT_TRUE(fit.ErrorBars()) << fit.note;
    const LeastSquares::ResidualDiagnostics& d = fit.statistics.group_diagnostics.at(0);
    ASSERT_EQ(fit.statistics.CorrectedLeads(), phi > 0.0) << d.lag1;
    const double t = LeastSquares::FitStatistics::TQuantile(0.95, 198);
    for (int j = 0; j < 2; ++j) {
      SCOPED_TRACE(j);
      const LeastSquares::ParameterEstimate& est = fit.statistics.estimates[j];
      const LeastSquares::ParameterProfile profile = problem.Profile(fit, j, options);
      ASSERT_TRUE(profile.lower.Closed() && profile.upper.Closed());
      EXPECT_EQ(profile.corrected, phi > 0.0);
      EXPECT_NEAR(profile.threshold, t * t * (phi > 0.0 ? d.Inflation() : 1.0), 1e-9);
      const double lower = phi > 0.0 ? est.corrected_ci_lower : est.ci_lower;
      const double upper = phi > 0.0 ? est.corrected_ci_upper : est.ci_upper;
      EXPECT_NEAR((profile.upper.value - est.value) / (upper - est.value), 1.0, 1e-6);
      EXPECT_NEAR((est.value - profile.lower.value) / (est.value - lower), 1.0, 1e-6);
      if (phi > 0.0) {
        EXPECT_GT(est.corrected_standard_error, 3.0 * est.standard_error);
      }
    }
  }
}

// y = exp(-k t), one parameter, variance estimated: the profile interval is
// the likelihood-ratio interval S(k) - S_min = t^2(n - 1) s^2, found here
// independently by bisection of S.
TEST(LeastSquaresProfile, NonlinearDecayGivesTheLikelihoodRatioInterval) {
  std::vector<double> t, y;
  Normal noise(5);
  for (int i = 0; i < 12; ++i) {
    t.push_back(0.2 * (i + 1));
    y.push_back(std::exp(-0.7 * t.back()) + 0.05 * noise());
  }
  const auto f = [](double ti, const double* k) { return std::exp(-k[0] * ti); };
  auto ssr = [&](double k) {
    double sum = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) sum += std::pow(y[i] - f(t[i], &k), 2);
    return sum;
  };
  LeastSquaresProblem problem;
  problem.AddParameter(Param("k", 1.0, Scale::Log));
  problem.AddBlock(std::make_shared<Curve>(t, y, f));
  const SolveOptions options;
  const Result fit = problem.Solve(options);
  ASSERT_TRUE(fit.ErrorBars()) << fit.note;
  const double k_hat = fit.estimates[0];
  const double s2 = ssr(k_hat) / 11.0;
  const double t11 = 2.200985160082949;  // t(11), 97.5 %
  auto crossing = [&](double inside, double outside) {
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (inside + outside);
      (ssr(mid) - ssr(k_hat) < t11 * t11 * s2 ? inside : outside) = mid;
    }
    return 0.5 * (inside + outside);
  };
  const double lower = crossing(k_hat, 0.01), upper = crossing(k_hat, 10.0);
  LeastSquares::ProfileOptions tight;
  tight.tolerance = 1e-10;
  const LeastSquares::ParameterProfile profile = problem.Profile(fit, 0, options, tight);
  ASSERT_TRUE(profile.lower.Closed() && profile.upper.Closed()) << profile.lower.note << profile.upper.note;
  EXPECT_NEAR(profile.lower.value, lower, 1e-9 * lower);
  EXPECT_NEAR(profile.upper.value, upper, 1e-9 * upper);
  // Not the covariance interval: the likelihood is skewed in k.
  EXPECT_GT(std::fabs(profile.upper.value - fit.statistics.estimates[0].ci_upper), 1e-3 * upper);
  // With the default tolerance, within about 1e-3 of a standard error.
  const LeastSquares::ParameterProfile coarse = problem.Profile(fit, 0, options);
  const double se = fit.statistics.estimates[0].standard_error;
  EXPECT_NEAR(coarse.lower.value, lower, 2e-3 * se);
  EXPECT_NEAR(coarse.upper.value, upper, 2e-3 * se);
  EXPECT_LT(coarse.refits, profile.refits);
}

// y = A exp(-k t) sampled from t = 1 where a rate of 50 has decayed
// completely: the data bound k from below only. The upper side is open,
// by the search range or by the parameter's upper bound; the lower side is
// closed. A fit stopped after one iteration is below its minimum: the
// profile finds a lower objective and says so.
TEST(LeastSquaresProfile, OpenSidesAreReportedWithTheirReason) {
  std::vector<double> t, y;
  Normal noise(3);
  for (int i = 0; i < 10; ++i) {
    t.push_back(1.0 + i);
    y.push_back(2.0 * std::exp(-50.0 * t.back()) + 0.01 * noise());
  }
  const auto f = [](double ti, const double* k) { return std::exp(-k[0] * ti); };
  struct Case {
    const char* what;
    double upper;
    LeastSquares::ProfileEnd end;
    const char* note;
  } cases[] = {
      {"no upper bound", std::numeric_limits<double>::infinity(), LeastSquares::ProfileEnd::Range, "30 steps reach "},
      {"upper bound 1000", 1000.0, LeastSquares::ProfileEnd::Bound, "the upper bound 1000 is reached with D "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LeastSquaresProblem problem;
    problem.AddParameter(Param("k", 50.0, Scale::Log, 0.0, c.upper));
    problem.AddBlock(std::make_shared<Curve>(t, y, f), 0.01);
    const SolveOptions options;
    const Result fit = problem.Solve(options);
    const LeastSquares::ParameterProfile profile = problem.Profile(fit, 0, options);
    ASSERT_TRUE(profile.Computed()) << profile.note;
    EXPECT_TRUE(profile.lower.Closed()) << profile.lower.note;
    EXPECT_GT(profile.lower.value, 0.0);
    EXPECT_LT(profile.lower.value, fit.estimates[0]);
    EXPECT_NEAR(profile.lower.statistic, profile.threshold, 1e-3 * profile.threshold);
    EXPECT_EQ(profile.upper.end, c.end);
    EXPECT_EQ(profile.upper.note.rfind(c.note, 0), 0u) << profile.upper.note;
    EXPECT_LT(profile.upper.statistic, profile.threshold);
    if (std::isfinite(c.upper)) EXPECT_EQ(profile.upper.value, c.upper);
    else EXPECT_GT(profile.upper.value, 1e6 * fit.estimates[0]);
  }

  // A model that cannot be evaluated above 2, with a noise so large that D
  // stays small there: the upper side ends at the failed refit.
  LeastSquaresProblem limited;
  limited.AddParameter(Param("a", 1.5));
  limited.AddBlock(std::make_shared<ValidBelowTwo>(), 10.0);
  const Result at_one = limited.Solve(SolveOptions{});
  const LeastSquares::ParameterProfile failed = limited.Profile(at_one, 0, SolveOptions{});
  EXPECT_TRUE(failed.lower.Closed()) << failed.lower.note;
  EXPECT_EQ(failed.upper.end, LeastSquares::ProfileEnd::RefitFailed);
  EXPECT_LE(failed.upper.value, 2.0);
  EXPECT_EQ(failed.upper.note.rfind("the refit at ", 0), 0u) << failed.upper.note;
  EXPECT_NE(failed.upper.note.find(" failed: the model cannot be evaluated"), std::string::npos) << failed.upper.note;

  LeastSquaresProblem two;
  two.AddParameter(Param("A", 5.0));
  two.AddParameter(Param("k", 0.05, Scale::Log));
  std::vector<double> y2;
  for (double ti : t) y2.push_back(1.0 * std::exp(-0.3 * ti) + 0.01 * noise());
  two.AddBlock(std::make_shared<Curve>(t, y2, [](double ti, const double* p) { return p[0] * std::exp(-p[1] * ti); }),
               0.01);
  SolveOptions one_step;
  one_step.max_iterations = 1;
  const Result stopped = two.Solve(one_step);
  EXPECT_FALSE(stopped.converged);
  const LeastSquares::ParameterProfile lower = two.Profile(stopped, 1, SolveOptions{});
  EXPECT_TRUE(lower.lower_objective);
  EXPECT_LT(lower.lowest, -1.0);
}

}  // namespace

namespace {

// Parameters the data do not determine: of y = a + b x with two more
// parameters of no effect, or with a and c entering only as their sum. The
// profile of b holds one parameter of each flat direction that leaves b
// fixed, refits the others and gives the interval of the determined model
// y = a + b x; the profile of a, which moves with c at no cost, stays open.
TEST(LeastSquaresProfile, UndeterminedParametersAreHeldWhereTheyLeaveTheProfileAsItIs) {
  std::vector<double> x, y;
  Normal noise(7);
  for (int i = 0; i < 10; ++i) {
    x.push_back(i);
    y.push_back(2.0 + 0.5 * i + 0.01 * noise());
  }
  const auto profileOf = [&](int count, const Curve::F& f, int j) {
    LeastSquaresProblem problem;
    const char* names[] = {"a", "b", "c", "d"};
    const double starts[] = {1.0, 1.0, 0.3, 0.7};
    for (int k = 0; k < count; ++k) problem.AddParameter(Param(names[k], starts[k]));
    problem.AddBlock(std::make_shared<Curve>(x, y, f), 0.01);
    const SolveOptions options;
    const Result fit = problem.Solve(options);
    return problem.Profile(fit, j, options);
  };
  const LeastSquares::ParameterProfile reference =
      profileOf(2, [](double xi, const double* t) { return t[0] + t[1] * xi; }, 1);
  ASSERT_TRUE(reference.lower.Closed() && reference.upper.Closed());
  ASSERT_TRUE(reference.held.empty());
  const double width = reference.upper.value - reference.lower.value;
  struct Case {
    const char* what;
    int count;
    Curve::F f;
    std::vector<std::string> held;
  } cases[] = {
      {"c and d of no effect", 4, [](double xi, const double* t) { return t[0] + t[1] * xi; }, {"c", "d"}},
      {"a and c as their sum", 3, [](double xi, const double* t) { return (t[0] + t[2]) + t[1] * xi; }, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LeastSquares::ParameterProfile profile = profileOf(c.count, c.f, 1);
    ASSERT_TRUE(profile.Computed()) << profile.note;
    EXPECT_EQ(profile.held, c.held);
    EXPECT_TRUE(profile.lower.Closed()) << profile.lower.note;
    EXPECT_TRUE(profile.upper.Closed()) << profile.upper.note;
    EXPECT_NEAR(profile.lower.value, reference.lower.value, 1e-3 * width);
    EXPECT_NEAR(profile.upper.value, reference.upper.value, 1e-3 * width);
  }
  // a goes with c: its profile is flat, open on both sides by the range.
  const LeastSquares::ParameterProfile flat =
      profileOf(3, [](double xi, const double* t) { return (t[0] + t[2]) + t[1] * xi; }, 0);
  ASSERT_TRUE(flat.Computed()) << flat.note;
  EXPECT_TRUE(flat.held.empty());
  EXPECT_EQ(flat.lower.end, LeastSquares::ProfileEnd::Range) << flat.lower.note;
  EXPECT_EQ(flat.upper.end, LeastSquares::ProfileEnd::Range) << flat.upper.note;
  EXPECT_LT(std::fabs(flat.upper.statistic), 1e-6);
}

}  // namespace
