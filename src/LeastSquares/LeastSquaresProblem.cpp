#include "LeastSquaresProblem.h"

#include <Eigen/Dense>
#include <ceres/ceres.h>
#include <glog/logging.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "ParallelFor.h"

namespace LeastSquares {

namespace {

// An overflowing model (exp of a large argument) is a point the solver must
// step back from, not a value.
bool AllFinite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Ceres logs through glog: why it stops (which the Result carries) and
// warnings, on standard error, with a line of its own when glog was never
// initialised. The programs report on standard error themselves, so all but
// fatal messages are dropped, once per process and whether or not the
// program initialised glog.
void SilenceSolverLog() {
  static std::once_flag once;
  std::call_once(once, [] { FLAGS_minloglevel = google::GLOG_FATAL; });
}

}  // namespace

int LeastSquaresProblem::AddParameter(const Parameter& parameter) {
  const std::string problem = parameter.Problem();
  if (!problem.empty()) throw std::invalid_argument("parameter " + parameter.name + ": " + problem);
  parameters_.push_back(parameter);
  return static_cast<int>(parameters_.size()) - 1;
}

void LeastSquaresProblem::AddBlock(std::shared_ptr<const ResidualBlock> block, double sd) {
  const int rows = block->NumResiduals();
  AddBlock(std::move(block), std::vector<VarianceGroup>{{rows, sd}});
}

void LeastSquaresProblem::AddBlock(std::shared_ptr<const ResidualBlock> block,
                                   std::vector<VarianceGroup> groups) {
  int rows = 0;
  for (const VarianceGroup& g : groups) rows += g.rows;
  if (rows != block->NumResiduals())
    throw std::invalid_argument("variance groups do not cover the block's residuals");
  blocks_.push_back(std::move(block));
  groups_.push_back(std::move(groups));
}

void EvaluationCounts::Add(const EvaluationCounts& other) {
  residual_points += other.residual_points;
  jacobian_points += other.jacobian_points;
  runs += other.runs;
  sensitivity_runs += other.sensitivity_runs;
  difference_runs += other.difference_runs;
}

bool LeastSquaresProblem::EvaluateAll(const std::vector<double>& u, int threads,
                                      double relative_step,
                                      std::vector<std::vector<double>>& residuals,
                                      std::vector<std::vector<double>>* jacobians, bool exact,
                                      EvaluationCounts* counts) const {
  const int nb = static_cast<int>(blocks_.size());
  const int p = static_cast<int>(parameters_.size());
  const NumericJacobian numeric(parameters_, relative_step);
  const std::vector<double> theta = numeric.Natural(u);
  std::vector<char> ok(static_cast<std::size_t>(nb) * (p + 1), 1);
  std::vector<int> runs(static_cast<std::size_t>(nb) * p, 0);
  auto analytic = [&](int k) { return jacobians != nullptr && exact && blocks_[k]->HasJacobian(); };

  // Residuals, and in the same run the Jacobian of a block that has one.
  residuals.resize(nb);
  if (jacobians != nullptr) {
    jacobians->resize(nb);
    for (int k = 0; k < nb; ++k) (*jacobians)[k].assign(static_cast<std::size_t>(blocks_[k]->NumResiduals()) * p, 0.0);
  }
  ParallelFor(nb, threads, [&](int k) {
    residuals[k].assign(blocks_[k]->NumResiduals(), 0.0);
    if (!analytic(k)) {
      ok[k] = blocks_[k]->Evaluate(theta.data(), residuals[k].data()) && AllFinite(residuals[k]);
      return;
    }
    std::vector<double>& jac = (*jacobians)[k];
    ok[k] = blocks_[k]->EvaluateWithJacobian(theta.data(), residuals[k].data(), jac.data()) &&
            AllFinite(residuals[k]) && AllFinite(jac);
    for (std::size_t i = 0; i < residuals[k].size(); ++i)
      for (int c = 0; c < p; ++c) jac[i * p + c] *= parameters_[c].Derivative(u[c]);
  });
  if (counts != nullptr) {
    ++(jacobians != nullptr ? counts->jacobian_points : counts->residual_points);
    for (int k = 0; k < nb; ++k) ++(analytic(k) ? counts->sensitivity_runs : counts->runs);
  }
  for (int k = 0; k < nb; ++k)
    if (!ok[k]) return false;
  if (jacobians == nullptr) return true;

  // Difference quotients for the others, one task per column.
  ParallelFor(nb * p, threads, [&](int task) {
    const int k = task / p, j = task % p;
    if (analytic(k)) return;
    const ResidualBlock& block = *blocks_[k];
    std::vector<double>& jac = (*jacobians)[k];
    const std::size_t rows = residuals[k].size();
    std::vector<double> column(rows);
    ok[nb + task] = numeric.Column(block, u, residuals[k].data(), j, column.data(), &runs[task]) &&
                    AllFinite(column);
    for (std::size_t i = 0; i < rows; ++i) jac[i * p + j] = column[i];
  });
  if (counts != nullptr)
    for (int r : runs) counts->difference_runs += r;
  for (std::size_t t = nb; t < ok.size(); ++t)
    if (!ok[t]) return false;
  return true;
}

namespace {

// Evaluates all blocks (and Jacobians) in parallel once per point, before
// ceres asks the blocks one by one; ceres then runs single-threaded and adds
// the blocks in order, so the result is the same for any thread count.
class CachedEvaluation : public ceres::EvaluationCallback {
public:
  CachedEvaluation(const LeastSquaresProblem& problem, const std::vector<double>& user_point,
                   int threads, double relative_step, bool exact, EvaluationCounts& counts)
      : problem_(problem), user_(user_point), threads_(threads), step_(relative_step), exact_(exact),
        counts_(counts) {}

  void PrepareForEvaluation(bool evaluate_jacobians, bool new_evaluation_point) override {
    // The residuals are a function of the point alone: a point that ceres
    // calls new but that holds the values evaluated last is not evaluated
    // again (it does so after each step, accepted or not).
    (void)new_evaluation_point;
    if (!evaluated_ || point_ != user_) {
      evaluated_ = true;
      point_ = user_;
      has_jacobians_ = false;
      ok_ = Evaluate(evaluate_jacobians);
      has_jacobians_ = ok_ && evaluate_jacobians;
    } else if (evaluate_jacobians && !has_jacobians_ && ok_) {
      ok_ = Evaluate(true);
      has_jacobians_ = ok_;
    }
  }

  // The residuals and Jacobians at u when they are the last evaluated, for
  // the evaluations after a solve (the gradient, the polish, the
  // statistics), which mostly revisit the solver's last point.
  bool Lookup(const std::vector<double>& u, std::vector<std::vector<double>>& residuals,
              std::vector<std::vector<double>>& jacobians) const {
    if (!evaluated_ || !ok_ || !has_jacobians_ || point_ != u || failure_) return false;
    residuals = residuals_;
    jacobians = jacobians_;
    return true;
  }
  void Store(const std::vector<double>& u, const std::vector<std::vector<double>>& residuals,
             const std::vector<std::vector<double>>& jacobians) {
    evaluated_ = ok_ = has_jacobians_ = true;
    point_ = u;
    residuals_ = residuals;
    jacobians_ = jacobians;
  }

  // An exception of a block (thrown on whichever thread evaluated it) is
  // kept from the solver, which fails the evaluation and stops; Solve throws
  // it once the solver has returned.
  const std::exception_ptr& Failure() const { return failure_; }

  // Copies block k's values; evaluates afresh if ceres asks at another point.
  bool Fill(int k, double const* const* parameters, double* residuals, double** jacobians) {
    const std::size_t p = user_.size();
    bool same = ok_;
    for (std::size_t j = 0; j < p && same; ++j) same = parameters[j][0] == point_[j];
    if (!same || (jacobians != nullptr && !has_jacobians_)) {
      std::vector<double> u(p);
      for (std::size_t j = 0; j < p; ++j) u[j] = parameters[j][0];
      point_ = u;
      evaluated_ = true;
      ok_ = Evaluate(true);
      has_jacobians_ = ok_;
      if (!ok_) return false;
    }
    const std::vector<double>& r = residuals_[k];
    for (std::size_t i = 0; i < r.size(); ++i) residuals[i] = r[i];
    if (jacobians == nullptr) return true;
    const std::vector<double>& jac = jacobians_[k];
    for (std::size_t j = 0; j < p; ++j) {
      if (jacobians[j] == nullptr) continue;
      for (std::size_t i = 0; i < r.size(); ++i) jacobians[j][i] = jac[i * p + j];
    }
    return true;
  }

private:
  bool Evaluate(bool jacobians) {
    if (failure_) return false;
    try {
      return problem_.EvaluateAll(point_, threads_, step_, residuals_, jacobians ? &jacobians_ : nullptr, exact_,
                                  &counts_);
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  const LeastSquaresProblem& problem_;
  const std::vector<double>& user_;
  int threads_;
  double step_;
  bool exact_;
  EvaluationCounts& counts_;
  std::vector<double> point_;
  std::vector<std::vector<double>> residuals_, jacobians_;
  bool evaluated_ = false;
  bool ok_ = false;
  bool has_jacobians_ = false;
  std::exception_ptr failure_;
};

class BlockCost : public ceres::CostFunction {
public:
  BlockCost(CachedEvaluation& cache, int k, int residuals, int p) : cache_(cache), k_(k) {
    set_num_residuals(residuals);
    for (int j = 0; j < p; ++j) mutable_parameter_block_sizes()->push_back(1);
  }
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    return cache_.Fill(k_, parameters, residuals, jacobians);
  }

private:
  CachedEvaluation& cache_;
  int k_;
};

// Ends the solve after an iteration in which a block threw.
class StopOnFailure : public ceres::IterationCallback {
public:
  explicit StopOnFailure(const CachedEvaluation& cache) : cache_(cache) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
    return cache_.Failure() ? ceres::SOLVER_ABORT : ceres::SOLVER_CONTINUE;
  }

private:
  const CachedEvaluation& cache_;
};

class ProgressReporter : public ceres::IterationCallback {
public:
  ProgressReporter(const std::function<void(const Progress&)>& report, const int& offset)
      : report_(report), offset_(offset) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
    if (offset_ > 0 && summary.iteration == 0) return ceres::SOLVER_CONTINUE;  // a restart
    Progress line;
    line.iteration = offset_ + summary.iteration;
    line.cost = summary.cost;
    const double before = summary.step_is_successful ? summary.cost + summary.cost_change : summary.cost;
    line.relative_decrease = before > 0.0 ? summary.cost_change / before : 0.0;
    line.step_quality = summary.relative_decrease;
    line.accepted = summary.step_is_successful;
    line.step_norm = summary.step_norm;
    line.trust_region_radius = summary.trust_region_radius;
    line.seconds = summary.cumulative_time_in_seconds;
    report_(line);
    return ceres::SOLVER_CONTINUE;
  }

private:
  const std::function<void(const Progress&)>& report_;
  const int& offset_;
};

// Relative size of a change of the summed squares that their rounding can
// hide (n ε with n up to some 10⁴ residuals).
constexpr double kUnresolvedDecrease = 1e-12;

}  // namespace

void LeastSquaresProblem::Polish(std::vector<double>& u, const std::vector<char>& held, bool exact,
                                 const Evaluator& evaluate) const {
  // The solver stops on a relative cost change of 1e-14, which leaves the
  // estimates some 1e-8 standard errors short of the minimum. Full
  // Gauss-Newton steps (least-squares solution of J du = -r over the
  // parameters not held) close that gap while they lower the cost.
  const int p = static_cast<int>(u.size());
  std::vector<int> free;
  for (int j = 0; j < p; ++j)
    if (!held[j]) free.push_back(j);
  if (free.empty()) return;
  bool analytic = exact;
  for (const auto& block : blocks_) analytic = analytic && block->HasJacobian();
  std::vector<std::vector<double>> r, jac;
  if (!evaluate(u, r, &jac)) return;
  auto ssr = [](const std::vector<std::vector<double>>& res) {
    double sum = 0.0;
    for (const std::vector<double>& block : res)
      for (double v : block) sum += v * v;
    return sum;
  };
  double cost = ssr(r);
  for (int step = 0; step < 3; ++step) {
    Eigen::Index n = 0;
    for (const std::vector<double>& block : r) n += static_cast<Eigen::Index>(block.size());
    Eigen::MatrixXd J(n, static_cast<Eigen::Index>(free.size()));
    Eigen::VectorXd minus_r(n);
    Eigen::Index row = 0;
    for (std::size_t k = 0; k < r.size(); ++k)
      for (std::size_t i = 0; i < r[k].size(); ++i, ++row) {
        minus_r(row) = -r[k][i];
        for (std::size_t c = 0; c < free.size(); ++c) J(row, static_cast<Eigen::Index>(c)) = jac[k][i * p + free[c]];
      }
    const Eigen::VectorXd du = J.colPivHouseholderQr().solve(minus_r);
    // The decrease the step predicts, |J du|²; below the rounding of the
    // summed squares the computed costs cannot rank the two points. With
    // exact Jacobians the step (the minimum of the linearised residuals) is
    // then taken unless it raises the cost beyond that rounding, and is the
    // last; a difference quotient's own error (some 1e-10) would only move
    // the point about.
    const double predicted = (J * du).squaredNorm();
    const bool unresolved = analytic && predicted <= kUnresolvedDecrease * cost;
    std::vector<double> trial = u;
    for (std::size_t c = 0; c < free.size(); ++c) {
      const int j = free[c];
      trial[j] = std::min(std::max(u[j] + du(static_cast<Eigen::Index>(c)), parameters_[j].SolverLower()),
                          parameters_[j].SolverUpper());
    }
    std::vector<std::vector<double>> r_trial;
    if (!evaluate(trial, r_trial, nullptr)) return;
    const double trial_cost = ssr(r_trial);
    if (!(trial_cost < cost) && !(unresolved && trial_cost <= cost * (1.0 + kUnresolvedDecrease))) return;
    u = trial;
    cost = trial_cost;
    if (unresolved || step == 2 || !evaluate(u, r, &jac)) return;
  }
}

Result LeastSquaresProblem::Solve(const SolveOptions& options) const {
  SilenceSolverLog();
  const auto start = std::chrono::steady_clock::now();
  const int p = static_cast<int>(parameters_.size());
  const int threads = options.threads < 1 ? 1 : options.threads;
  Result result;
  std::vector<double> u(p);
  for (int j = 0; j < p; ++j) u[j] = parameters_[j].ToSolver(parameters_[j].start);

  CachedEvaluation cache(*this, u, threads, options.relative_step, options.exact_jacobians, result.evaluations);
  ceres::Solver::Options solver;
  solver.minimizer_type = ceres::TRUST_REGION;
  solver.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  solver.linear_solver_type = ceres::DENSE_QR;
  solver.num_threads = 1;
  solver.max_num_iterations = options.max_iterations;
  solver.function_tolerance = options.function_tolerance;
  solver.gradient_tolerance = options.gradient_tolerance;
  solver.parameter_tolerance = options.parameter_tolerance;
  // With bounds the solver searches along the projected step; by bisection
  // it needs the cost at the trial points only, not their Jacobians.
  solver.line_search_interpolation_type = ceres::BISECTION;
  solver.logging_type = ceres::SILENT;
  solver.minimizer_progress_to_stdout = false;
  int iterations_before = 0;
  ProgressReporter reporter(options.progress, iterations_before);
  StopOnFailure stop(cache);
  solver.callbacks.push_back(&stop);
  if (options.progress) solver.callbacks.push_back(&reporter);

  // The solver projects its steps onto the bounds, which can stall next to
  // an active bound. So: solve; hold the parameters that ended on a bound
  // with the gradient pushing outwards, solve the others again; release a
  // held one whose gradient turns inwards; until the held set settles.
  auto bound_side = [&](int j) {
    const double lo = parameters_[j].SolverLower(), hi = parameters_[j].SolverUpper();
    const double tol = options.rules.bound_tolerance;
    if (std::isfinite(lo) && u[j] - lo <= tol * std::max(1.0, std::fabs(lo))) return -1;
    if (std::isfinite(hi) && hi - u[j] <= tol * std::max(1.0, std::fabs(hi))) return 1;
    return 0;
  };
  // Evaluations after a solve: at the cache's last point from the cache.
  const Evaluator evaluate = [&](const std::vector<double>& at, std::vector<std::vector<double>>& r,
                                 std::vector<std::vector<double>>* jac) {
    if (jac != nullptr && cache.Lookup(at, r, *jac)) return true;
    const bool ok = EvaluateAll(at, threads, options.relative_step, r, jac, options.exact_jacobians,
                                &result.evaluations);
    if (ok && jac != nullptr) cache.Store(at, r, *jac);
    return ok;
  };
  std::vector<char> held(p, 0);
  ceres::Solver::Summary summary;
  result.initial_cost = -1.0;
  for (int round = 0; round < 2 * p + 1; ++round) {
    ceres::Problem::Options problem_options;
    problem_options.evaluation_callback = &cache;
    problem_options.cost_function_ownership = ceres::TAKE_OWNERSHIP;
    ceres::Problem problem(problem_options);
    std::vector<double*> blocks;
    for (int j = 0; j < p; ++j) blocks.push_back(&u[j]);
    for (std::size_t k = 0; k < blocks_.size(); ++k)
      problem.AddResidualBlock(
          new BlockCost(cache, static_cast<int>(k), blocks_[k]->NumResiduals(), p), nullptr, blocks);
    for (int j = 0; j < p && !blocks_.empty(); ++j) {
      if (std::isfinite(parameters_[j].SolverLower()))
        problem.SetParameterLowerBound(blocks[j], 0, parameters_[j].SolverLower());
      if (std::isfinite(parameters_[j].SolverUpper()))
        problem.SetParameterUpperBound(blocks[j], 0, parameters_[j].SolverUpper());
      if (held[j]) problem.SetParameterBlockConstant(blocks[j]);
    }
    ceres::Solve(solver, &problem, &summary);
    if (cache.Failure()) std::rethrow_exception(cache.Failure());
    if (result.initial_cost < 0.0) result.initial_cost = summary.initial_cost;
    iterations_before += static_cast<int>(summary.iterations.size()) - 1;
    if (summary.termination_type != ceres::CONVERGENCE) break;

    // Gradient of the cost in solver coordinates, blocks and rows in order.
    std::vector<std::vector<double>> r, jac;
    if (!evaluate(u, r, &jac)) break;
    std::vector<double> gradient(p, 0.0);
    for (std::size_t k = 0; k < r.size(); ++k)
      for (std::size_t i = 0; i < r[k].size(); ++i)
        for (int c = 0; c < p; ++c) gradient[c] += jac[k][i * p + c] * r[k][i];
    std::vector<char> next(p, 0);
    for (int j = 0; j < p; ++j) {
      const int side = bound_side(j);
      next[j] = (side < 0 && gradient[j] >= 0.0) || (side > 0 && gradient[j] <= 0.0);
    }
    if (next == held) break;
    held = next;
  }
  if (summary.termination_type == ceres::CONVERGENCE)
    Polish(u, held, options.exact_jacobians, evaluate);

  result.solver_point = u;
  result.estimates = NumericJacobian(parameters_).Natural(u);
  result.termination = summary.message;
  result.iterations = iterations_before;
  result.solver_report = summary.FullReport();
  result.final_cost = summary.final_cost;

  std::vector<std::vector<double>> jacobians;
  const bool evaluated =
      evaluate(u, result.block_residuals, &jacobians);
  if (evaluated) {
    std::vector<BlockData> data(blocks_.size());
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
      data[k].residuals = result.block_residuals[k];
      data[k].jacobian = jacobians[k];
      data[k].groups = groups_[k];
    }
    result.statistics = FitStatistics::Compute(parameters_, u, data, options.variance, options.rules);
  }

  std::ostringstream note;
  const bool solver_converged = summary.termination_type == ceres::CONVERGENCE;
  if (!evaluated) {
    note << "the residuals cannot be evaluated at the end point";
  } else if (!solver_converged) {
    note << "the solver did not converge: " << summary.message;
  } else if (!result.statistics.full_rank) {
    // A flat direction: the end point may lie anywhere along it (a plateau
    // far from the minimum looks the same), so no minimum is confirmed.
    note << "the solver stopped (" << summary.message << ") where the Jacobian is rank deficient, "
         << "so no minimum is confirmed";
  } else if (!result.statistics.stationary) {
    note << "the solver stopped (" << summary.message << ") at a point that is not a least-squares "
         << "minimum: relative offset " << result.statistics.relative_offset << " > "
         << options.rules.max_relative_offset;
  } else {
    result.converged = true;
    note << "converged: " << summary.message;
  }
  result.note = note.str();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace LeastSquares
