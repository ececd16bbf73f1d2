#ifndef LEASTSQUARESPROBLEM_H
#define LEASTSQUARESPROBLEM_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FitStatistics.h"
#include "NumericJacobian.h"
#include "ParameterProfile.h"
#include "Parameter.h"
#include "ResidualBlock.h"

namespace LeastSquares {

// One line of solver progress, after each iteration.
struct Progress {
  int iteration = 0;
  double cost = 0.0;               // half the weighted residual sum of squares
  // Decrease of the cost by the step, relative to the cost before it
  // (negative for a rejected step, which would have raised it).
  double relative_decrease = 0.0;
  double step_quality = 0.0;       // actual over predicted decrease of the step
  bool accepted = false;
  double step_norm = 0.0;          // |step| in solver coordinates
  double trust_region_radius = 0.0;
  double seconds = 0.0;            // since the start of the solve
};

// How often the solve evaluated the model: points (residuals alone, or with
// a Jacobian) and block runs (plain, with analytic sensitivities, or for
// difference quotients), so that a change in cost shows in the report.
struct EvaluationCounts {
  long residual_points = 0;   // points evaluated without a Jacobian
  long jacobian_points = 0;   // points evaluated with one
  long runs = 0;              // block evaluations of residuals alone
  long sensitivity_runs = 0;  // block evaluations with their analytic Jacobian
  long difference_runs = 0;   // block evaluations for difference quotients
  void Add(const EvaluationCounts& other);
};

struct SolveOptions {
  // Threads for evaluating residual blocks and Jacobian columns. Results do
  // not depend on it: every block and column is computed by one thread and
  // the solver sums them in block order.
  int threads = 1;
  int max_iterations = 200;
  double function_tolerance = 1e-14;
  double gradient_tolerance = 1e-16;
  double parameter_tolerance = 1e-14;
  double relative_step = NumericJacobian::kDefaultRelativeStep;
  // Analytic Jacobians of the blocks that have them; false: central
  // differences for every block.
  bool exact_jacobians = true;
  Variance variance = Variance::Pooled;
  StatisticsRules rules;
  std::function<void(const Progress&)> progress;  // none when empty
};

struct Result {
  std::vector<double> solver_point;  // u at the end
  std::vector<double> estimates;     // theta at the end
  Statistics statistics;
  std::vector<std::vector<double>> block_residuals;
  // The solver stopped on a convergence test AND the end point is a
  // least-squares minimum by the relative-offset test of the statistics.
  bool converged = false;
  std::string termination;  // the solver's reason, as it says it
  std::string note;         // why the result is (not) usable, in one sentence
  int iterations = 0;
  double seconds = 0.0;
  std::string solver_report;  // the solver's full summary
  double initial_cost = 0.0;
  double final_cost = 0.0;
  EvaluationCounts evaluations;  // of the solve, polish and statistics
  // Estimates with standard errors, intervals and correlations are meaningful
  // only when the fit converged and the parameters are identifiable.
  bool ErrorBars() const { return converged && statistics.Identifiable(); }
};

// Parameters and residual blocks, solved with bounded trust-region
// Levenberg-Marquardt (ceres), one residual block per ResidualBlock and one
// parameter block per parameter, in solver coordinates (Parameter::Scale).
class LeastSquaresProblem {
public:
  // Throws std::invalid_argument naming the parameter when its definition is
  // unusable (Parameter::Problem). Returns its index.
  int AddParameter(const Parameter& parameter);
  // `sd`: stated standard deviation of each residual of the block, 0 when
  // unknown. With groups: consecutive residuals of the block that share a
  // variance, their rows adding up to the block's residuals.
  void AddBlock(std::shared_ptr<const ResidualBlock> block, double sd = 0.0);
  void AddBlock(std::shared_ptr<const ResidualBlock> block, std::vector<VarianceGroup> groups);

  const std::vector<Parameter>& Parameters() const { return parameters_; }

  // Residuals and Jacobian (solver coordinates, row-major) of every block at
  // u, on `threads` threads; false when a block rejects u or a nearby point.
  // A block with an analytic Jacobian gives residuals and Jacobian in one
  // run unless `exact` is false; `counts`, when given, adds up the runs.
  bool EvaluateAll(const std::vector<double>& u, int threads, double relative_step,
                   std::vector<std::vector<double>>& residuals,
                   std::vector<std::vector<double>>* jacobians, bool exact = true,
                   EvaluationCounts* counts = nullptr) const;

  // A block that returns false rejects the point (a failed step); one that
  // throws, on whichever thread, ends the solve, and Solve throws that
  // exception. The solver library's log goes nowhere.
  Result Solve(const SolveOptions& options) const;

  // The profile of parameter j about `fit` (Solve's result with `options`):
  // each refit is a Solve with `options` of the others, theta_j held. A
  // block's exception ends it as it ends Solve.
  ParameterProfile Profile(const Result& fit, int j, const SolveOptions& options,
                           const ProfileOptions& profile = {}) const;

private:
  using Evaluator = std::function<bool(const std::vector<double>& u, std::vector<std::vector<double>>& residuals,
                                       std::vector<std::vector<double>>* jacobians)>;
  void Polish(std::vector<double>& u, const std::vector<char>& held, bool exact, const Evaluator& evaluate) const;
  // [(J'J)^-1]_jj at the fit, solver coordinates; 0 when there is none.
  double UnscaledVariance(const Result& fit, int j, const SolveOptions& options) const;

  std::vector<Parameter> parameters_;
  std::vector<std::shared_ptr<const ResidualBlock>> blocks_;
  std::vector<std::vector<VarianceGroup>> groups_;
};

}  // namespace LeastSquares

#endif
