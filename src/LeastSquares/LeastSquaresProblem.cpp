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

  // The residuals are a function of the point alone: a point that ceres
  // calls new but that holds the values evaluated last is not evaluated
  // again (it does so after each step, accepted or not).
  void PrepareForEvaluation(bool evaluate_jacobians, bool /*new_evaluation_point*/) override {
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

namespace LeastSquares {

namespace {

// A block with some parameters held at values: the others' residuals and
// Jacobian columns, the held values put back in their places for the block.
class HeldParameter : public ResidualBlock {
public:
  // held[c] says whether parameter c is held, at values[c].
  HeldParameter(std::shared_ptr<const ResidualBlock> block, std::vector<char> held, std::vector<double> values)
      : block_(std::move(block)), held_(std::move(held)), values_(std::move(values)),
        p_(static_cast<int>(held_.size())),
        free_(p_ - static_cast<int>(std::count(held_.begin(), held_.end(), 1))) {}
  int NumResiduals() const override { return block_->NumResiduals(); }
  bool Evaluate(const double* theta, double* residuals) const override {
    const std::vector<double> full = Full(theta);
    return block_->Evaluate(full.data(), residuals);
  }
  bool Jacobian(const double* theta, double* jacobian) const override {
    const std::vector<double> full = Full(theta);
    std::vector<double> all(static_cast<std::size_t>(NumResiduals()) * p_);
    if (!block_->Jacobian(full.data(), all.data())) return false;
    Columns(all, jacobian);
    return true;
  }
  bool EvaluateWithJacobian(const double* theta, double* residuals, double* jacobian) const override {
    const std::vector<double> full = Full(theta);
    std::vector<double> all(static_cast<std::size_t>(NumResiduals()) * p_);
    if (!block_->EvaluateWithJacobian(full.data(), residuals, all.data())) return false;
    Columns(all, jacobian);
    return true;
  }
  bool HasJacobian() const override { return block_->HasJacobian(); }

private:
  // The columns of the others from all p columns.
  void Columns(const std::vector<double>& all, double* jacobian) const {
    for (int i = 0; i < NumResiduals(); ++i)
      for (int c = 0, k = 0; c < p_; ++c)
        if (!held_[c]) jacobian[i * free_ + k++] = all[static_cast<std::size_t>(i) * p_ + c];
  }
  std::vector<double> Full(const double* theta) const {
    std::vector<double> full(p_);
    for (int c = 0, k = 0; c < p_; ++c) full[c] = held_[c] ? values_[c] : theta[k++];
    return full;
  }
  std::shared_ptr<const ResidualBlock> block_;
  std::vector<char> held_;
  std::vector<double> values_;
  int p_, free_;
};

// Of a rank-deficient fit, the parameters to hold, besides theta_j, so that
// the refits of its profile have full rank without changing its minimum.
// The flat directions that leave theta_j fixed (a basis of them: the near-
// null directions with the one that moves theta_j most eliminated, when its
// share exceeds `flat`) stay flat with theta_j held; one pivot of each (the
// largest remaining component, by elimination) is held, so that any refit
// can be moved along them at no cost to put the pivots back at their
// estimates. A flat direction that moves theta_j is not flat with it held.
std::vector<int> Pivots(const Statistics& s, int j, double flat) {
  std::vector<std::vector<double>> rows = s.null_directions;
  std::size_t lead = rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (std::fabs(rows[r][j]) > flat && (lead == rows.size() || std::fabs(rows[r][j]) > std::fabs(rows[lead][j])))
      lead = r;
  if (lead < rows.size()) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r == lead) continue;
      const double factor = rows[r][j] / rows[lead][j];
      for (std::size_t c = 0; c < rows[r].size(); ++c) rows[r][c] -= factor * rows[lead][c];
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(lead));
  }
  std::vector<int> pivots;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int pivot = -1;
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (static_cast<int>(c) != j && std::find(pivots.begin(), pivots.end(), static_cast<int>(c)) == pivots.end() &&
          (pivot < 0 || std::fabs(rows[r][c]) > std::fabs(rows[r][pivot])))
        pivot = static_cast<int>(c);
    pivots.push_back(pivot);
    for (std::size_t below = r + 1; below < rows.size(); ++below) {
      const double factor = rows[below][pivot] / rows[r][pivot];
      for (std::size_t c = 0; c < rows[r].size(); ++c) rows[below][c] -= factor * rows[r][c];
    }
  }
  std::sort(pivots.begin(), pivots.end());
  return pivots;
}

// The residual sum of squares, blocks and rows in order.
double Squares(const std::vector<std::vector<double>>& residuals) {
  double sum = 0.0;
  for (const std::vector<double>& block : residuals)
    for (double r : block) sum += r * r;
  return sum;
}

std::string Value(double value) {
  std::ostringstream text;
  text.precision(6);
  text << value;
  return text.str();
}

}  // namespace

double LeastSquaresProblem::UnscaledVariance(const Result& fit, int j, const SolveOptions& options) const {
  // [(J'J)^-1]_jj in solver coordinates, over the parameters not on a bound.
  std::vector<std::vector<double>> r, jac;
  if (!EvaluateAll(fit.solver_point, std::max(1, options.threads), options.relative_step, r, &jac,
                   options.exact_jacobians))
    return 0.0;
  const int p = static_cast<int>(parameters_.size());
  std::vector<int> free;
  int column = -1;
  for (int c = 0; c < p; ++c) {
    const ParameterEstimate& e = fit.statistics.estimates[c];
    if (e.on_lower || e.on_upper) continue;
    if (c == j) column = static_cast<int>(free.size());
    free.push_back(c);
  }
  if (column < 0) return 0.0;
  Eigen::Index n = 0;
  for (const std::vector<double>& block : r) n += static_cast<Eigen::Index>(block.size());
  Eigen::MatrixXd J(n, static_cast<Eigen::Index>(free.size()));
  Eigen::Index row = 0;
  for (std::size_t k = 0; k < r.size(); ++k)
    for (std::size_t i = 0; i < r[k].size(); ++i, ++row)
      for (std::size_t c = 0; c < free.size(); ++c) J(row, static_cast<Eigen::Index>(c)) = jac[k][i * p + free[c]];
  const Eigen::MatrixXd inverse = (J.transpose() * J).inverse();
  return inverse(column, column);
}

ParameterProfile LeastSquaresProblem::Profile(const Result& fit, int j, const SolveOptions& options,
                                              const ProfileOptions& po) const {
  const int p = static_cast<int>(parameters_.size());
  if (j < 0 || j >= p) throw std::invalid_argument("no parameter " + std::to_string(j) + " to profile");
  const Parameter& held = parameters_[j];
  const Statistics& s = fit.statistics;
  ParameterProfile profile;
  profile.parameter = j;
  profile.name = held.name;
  profile.estimate = fit.estimates[j];
  profile.dof = s.dof;
  profile.stated = true;
  for (const std::vector<VarianceGroup>& groups : groups_)
    for (const VarianceGroup& g : groups) profile.stated = profile.stated && g.sd > 0.0;
  const double confidence = options.rules.confidence;
  if (profile.stated) {
    const double z = FitStatistics::TQuantile(confidence, std::numeric_limits<double>::infinity());
    profile.threshold = z * z;
  } else if (s.dof > 0) {
    const double t = FitStatistics::TQuantile(confidence, s.dof);
    profile.threshold = t * t;
  }
  if (fit.block_residuals.size() != blocks_.size()) {
    profile.note = "the residuals cannot be evaluated at the fit's end point";
    return profile;
  }
  if (!(profile.threshold > 0.0)) {
    profile.note = "no residual variance to scale the statistic: " + std::to_string(s.dof) + " degrees of freedom";
    return profile;
  }
  // A rank-deficient fit: refits of all the others would stop on its flat
  // directions unconfirmed. A pivot of each flat direction that leaves
  // theta_j fixed is held at its estimate (Pivots), which leaves the profile
  // as it is.
  std::vector<char> hold(p, 0);
  hold[j] = 1;
  for (int c : Pivots(s, j, po.flat_share)) {
    hold[c] = 1;
    profile.held.push_back(parameters_[c].name);
  }
  const int refitted = p - static_cast<int>(std::count(hold.begin(), hold.end(), 1));

  // The step unit: the standard error in solver coordinates where it exists.
  const double u0 = fit.solver_point[j];
  const double se = s.estimates.empty() ? std::numeric_limits<double>::quiet_NaN() : s.estimates[j].standard_error;
  const double se_u = se / held.Derivative(u0);
  const bool has_se = fit.ErrorBars() && std::isfinite(se_u) && se_u > 0.0;
  // Correlated residuals: the threshold scaled as the corrected covariance
  // scales the variance of theta_j, and the steps by the corrected error.
  double step_se = se_u;
  if (has_se && s.CorrectedLeads()) {
    const double ratio = s.estimates[j].corrected_standard_error / se;
    if (std::isfinite(ratio) && ratio > 0.0) {
      profile.corrected = true;
      profile.inflation = ratio * ratio;
      profile.threshold *= profile.inflation;
      step_se *= ratio;
    }
  }
  const double unit = has_se ? step_se : po.scale_step;
  const double first = std::min(has_se ? po.first_step * step_se : po.scale_step, po.max_step);

  // The variance that scales S - S_min: the groups' common one; for groups
  // of unequal variances (the sandwich covariance) se_j^2 / [(J'J)^-1]_jj,
  // so that a linear model's profile gives the covariance interval, and
  // without a covariance the pooled SSR / (n - p).
  const std::vector<double>& variance = s.group_variance;
  bool usable = !variance.empty();
  for (double v : variance) usable = usable && v > 0.0 && std::isfinite(v);
  if (!usable) {
    profile.note = "the fit leaves no residual scatter to scale the statistic";
    return profile;
  }
  profile.variance = variance[0];
  for (std::size_t g = 0, k = 0; k < groups_.size(); ++k)
    for (const VarianceGroup& group : groups_[k]) {
      if (group.rows > 0 && variance[g] != variance[0]) profile.sandwich = true;
      ++g;
    }
  if (profile.sandwich) {
    const double unscaled = UnscaledVariance(fit, j, options);
    profile.variance = std::isfinite(se_u) && unscaled > 0.0 ? se_u * se_u / unscaled : s.s2;
  }
  if (!(profile.variance > 0.0 && std::isfinite(profile.variance))) {
    profile.note = "the fit leaves no residual scatter to scale the statistic";
    return profile;
  }
  const double best = Squares(fit.block_residuals);
  const double threshold = profile.threshold;

  ProfilePoint centre;
  centre.value = fit.estimates[j];
  centre.solver = u0;
  centre.statistic = 0.0;
  centre.estimates = fit.estimates;
  std::vector<ProfilePoint> points = {centre};

  // The others refitted with theta_j held at u, from `warm`.
  auto refit = [&](int side, double u, const std::vector<double>& warm, ProfilePoint& point, std::string& why) {
    point.solver = u;
    point.value = held.ToNatural(u);
    LeastSquaresProblem others;
    for (int c = 0; c < p; ++c) {
      if (hold[c]) continue;
      Parameter other = parameters_[c];
      other.typical = parameters_[c].Typical();
      if (other.scale == Scale::Linear || warm[c] > 0.0) other.start = warm[c];
      others.AddParameter(other);
    }
    std::vector<double> values = fit.estimates;
    values[j] = point.value;
    for (std::size_t k = 0; k < blocks_.size(); ++k)
      others.AddBlock(std::make_shared<HeldParameter>(blocks_[k], hold, values), groups_[k]);
    std::vector<std::vector<double>> residuals;
    std::vector<double> estimates;
    bool ok = false;
    if (refitted == 0) {
      ok = others.EvaluateAll({}, 1, options.relative_step, residuals, nullptr);
      if (!ok) why = "the model cannot be evaluated";
    } else {
      const Result result = others.Solve(options);
      ok = result.converged;
      if (!ok) why = result.note;
      residuals = result.block_residuals;
      estimates = result.estimates;
    }
    point.estimates = values;
    for (int c = 0, k = 0; c < p; ++c)
      if (!hold[c]) point.estimates[c] = estimates.empty() ? warm[c] : estimates[k++];
    point.statistic = ok ? (Squares(residuals) - best) / profile.variance
                         : std::numeric_limits<double>::quiet_NaN();
    ++profile.refits;
    if (po.progress) {
      ProfileStep step;
      step.parameter = j;
      step.side = side;
      step.refit = profile.refits;
      step.value = point.value;
      step.statistic = point.statistic;
      step.converged = ok;
      po.progress(step);
    }
    if (ok) points.push_back(point);
    return ok;
  };

  // The signed root of D, linear in u for a linear model: the crossing is
  // found by regula falsi on it (Illinois form), bisection when a secant
  // leaves the bracket's inner 98 %.
  const double root = std::sqrt(threshold);
  auto excess = [&](double d) { return std::sqrt(std::max(d, 0.0)) - root; };
  auto locate = [&](int side, ProfilePoint inside, ProfilePoint outside, ProfileLimit& limit) {
    double fa = excess(inside.statistic), fb = excess(outside.statistic);
    int last = 0;  // which end the previous refit replaced
    ProfilePoint best_point = std::fabs(fa) < std::fabs(fb) ? inside : outside;
    for (int r = 0; r < po.max_refinements; ++r) {
      if (std::fabs(excess(best_point.statistic)) <= po.tolerance) break;
      if (std::fabs(outside.solver - inside.solver) <= po.tolerance * unit) break;
      double u = inside.solver + fa * (inside.solver - outside.solver) / (fb - fa);
      const double width = outside.solver - inside.solver;
      const double t = (u - inside.solver) / width;
      if (!(t > 0.01 && t < 0.99)) u = inside.solver + 0.5 * width;
      ProfilePoint point;
      std::string why;
      if (!refit(side, u, inside.estimates, point, why)) break;
      const double f = excess(point.statistic);
      if (std::fabs(f) < std::fabs(excess(best_point.statistic))) best_point = point;
      if (f < 0.0) {
        inside = point;
        fa = f;
        if (last < 0) fb *= 0.5;
        last = -1;
      } else {
        outside = point;
        fb = f;
        if (last > 0) fa *= 0.5;
        last = 1;
      }
    }
    limit.end = ProfileEnd::Closed;
    if (std::fabs(excess(best_point.statistic)) <= po.tolerance) {
      limit.value = best_point.value;
      limit.statistic = best_point.statistic;
    } else {
      // The bracket narrow enough, or the refits used up: the secant of the
      // root between its ends.
      const double ea = excess(inside.statistic), eb = excess(outside.statistic);
      const double u = inside.solver + ea * (inside.solver - outside.solver) / (eb - ea);
      limit.value = held.ToNatural(std::min(std::max(u, std::min(inside.solver, outside.solver)),
                                            std::max(inside.solver, outside.solver)));
      limit.statistic = threshold;
    }
  };

  for (int side : {-1, 1}) {
    ProfileLimit& limit = side < 0 ? profile.lower : profile.upper;
    const double bound = side < 0 ? held.SolverLower() : held.SolverUpper();
    const double natural_bound = side < 0 ? held.lower : held.upper;
    const double tol = options.rules.bound_tolerance * std::max(1.0, std::fabs(bound));
    ProfilePoint previous = centre;
    double step = first;
    if (std::isfinite(bound) && side * (bound - u0) <= tol) {
      limit = {ProfileEnd::Bound, natural_bound, 0.0,
               std::string(side < 0 ? "the lower" : "the upper") + " bound " + Value(natural_bound) +
                   " is the estimate"};
      continue;
    }
    bool done = false;
    for (int k = 0; k < po.max_steps && !done; ++k) {
      double u = previous.solver + side * step;
      const bool at_bound = std::isfinite(bound) && side * (u - bound) >= 0.0;
      if (at_bound) u = bound;
      ProfilePoint point;
      std::string why;
      if (!refit(side, u, previous.estimates, point, why)) {
        limit = {ProfileEnd::RefitFailed, previous.value, previous.statistic,
                 "the refit at " + Value(point.value) + " failed: " + why};
        done = true;
      } else if (point.statistic >= threshold) {
        locate(side, previous, point, limit);
        done = true;
      } else if (at_bound) {
        limit = {ProfileEnd::Bound, point.value, point.statistic,
                 std::string(side < 0 ? "the lower" : "the upper") + " bound " + Value(natural_bound) +
                     " is reached with D " + Value(point.statistic)};
        done = true;
      } else {
        if (point.statistic - previous.statistic < 0.1 * threshold) step = std::min(step * po.growth, po.max_step);
        previous = point;
      }
    }
    if (!done)
      limit = {ProfileEnd::Range, previous.value, previous.statistic,
               std::to_string(po.max_steps) + " steps reach " + Value(previous.value) + " with D " +
                   Value(previous.statistic)};
  }

  std::sort(points.begin(), points.end(),
            [](const ProfilePoint& a, const ProfilePoint& b) { return a.solver < b.solver; });
  profile.points = points;
  for (const ProfilePoint& point : points)
    if (point.statistic < profile.lowest) {
      profile.lowest = point.statistic;
      profile.lowest_at = point.value;
    }
  profile.lower_objective = profile.lowest < -po.tolerance * threshold;
  return profile;
}

}  // namespace LeastSquares
