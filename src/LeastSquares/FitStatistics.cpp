/*
 * Turns the residuals and Jacobian of a least-squares fit into standard errors, confidence
 * intervals, correlations and a verdict on which parameters the data determine. Compute fills one
 * Statistics object in stages: residual sums and group variances, then the rank of the
 * column-scaled Jacobian, then the covariance, then the results for each parameter. It returns
 * early when no parameter is free or the rank is too low, and the covariance-based values then
 * stay NaN. The linear algebra runs in scaled solver coordinates, and the covariance is mapped
 * back to natural parameters near the end.
 */
#include "FitStatistics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <ceres/ceres.h>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

namespace LeastSquares {
namespace {

// Marks a statistic that could not be formed. NaN fails every ordered comparison, so a negated
// test such as !(x <= limit) catches it where x > limit would let it pass.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A residual block whose Jacobian is a fixed matrix (rows of one block, one
// parameter block of size one per column): the final Jacobian handed to
// ceres' covariance.
class FixedJacobianCost : public ceres::CostFunction {
public:
  FixedJacobianCost(const Eigen::MatrixXd& jacobian) : jacobian_(jacobian) {
    set_num_residuals(static_cast<int>(jacobian.rows()));
    for (Eigen::Index c = 0; c < jacobian.cols(); ++c) mutable_parameter_block_sizes()->push_back(1);
  }
  bool Evaluate(double const* const* /*parameters*/, double* residuals,
                double** jacobians) const override {
    // The covariance depends on the Jacobian alone, so zero residuals serve, and the parameter
    // values are not looked at.
    for (Eigen::Index i = 0; i < jacobian_.rows(); ++i) residuals[i] = 0.0;
    // Ceres passes null when it wants residuals only, and a null entry for a single parameter
    // block whose derivatives it does not need.
    if (jacobians == nullptr) return true;
    for (Eigen::Index c = 0; c < jacobian_.cols(); ++c) {
      if (jacobians[c] == nullptr) continue;
      // With parameter blocks of size one, jacobians[c] is a plain array with one entry per row,
      // so column c is copied straight down.
      for (Eigen::Index i = 0; i < jacobian_.rows(); ++i) jacobians[c][i] = jacobian_(i, c);
    }
    return true;
  }

private:
  Eigen::MatrixXd jacobian_;
};

// (Js^T Js)^-1 by ceres::Covariance with DENSE_SVD; false when ceres finds
// the Jacobian rank deficient.
bool CeresInverse(const std::vector<Eigen::MatrixXd>& scaled_blocks, int p, Eigen::MatrixXd& inverse) {
  // The point is arbitrary because the Jacobian is constant. Ceres identifies parameter blocks by
  // address, so this vector must not be resized once blocks points into it.
  std::vector<double> point(p, 0.0);
  ceres::Problem::Options problem_options;
  ceres::Problem problem(problem_options);
  std::vector<double*> blocks;
  for (int c = 0; c < p; ++c) blocks.push_back(&point[c]);
  for (const Eigen::MatrixXd& js : scaled_blocks) {
    if (js.rows() == 0) continue;
    // The problem takes ownership of the cost object by default and deletes it. The null loss
    // leaves the rows unweighted, so the result is the plain inverse of Js^T Js.
    problem.AddResidualBlock(new FixedJacobianCost(js), nullptr, blocks);
  }
  ceres::Covariance::Options options;
  options.algorithm_type = ceres::DENSE_SVD;
  // With rank 0 allowed for the null space, no small singular value is dropped: a rank-deficient
  // Jacobian makes Compute fail instead of yielding a pseudo-inverse.
  options.null_space_rank = 0;
  options.num_threads = 1;
  ceres::Covariance covariance(options);
  std::vector<std::pair<const double*, const double*>> pairs;
  // The matrix is symmetric, so pairs with a <= b suffice; GetCovarianceMatrix fills in both
  // halves, row by row.
  for (int a = 0; a < p; ++a)
    for (int b = a; b < p; ++b) pairs.emplace_back(blocks[a], blocks[b]);
  if (!covariance.Compute(pairs, &problem)) return false;
  std::vector<const double*> const_blocks(blocks.begin(), blocks.end());
  std::vector<double> full(static_cast<std::size_t>(p) * p);
  if (!covariance.GetCovarianceMatrix(const_blocks, full.data())) return false;
  inverse.resize(p, p);
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) inverse(a, b) = full[static_cast<std::size_t>(a) * p + b];
  return true;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
  return list;
}

// Keeps the order of first appearance. One parameter can take part in several weak directions but
// should be named once in the note.
void AddName(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Consecutive rows of the stacked residuals that share one variance.
struct Span {
  // Index into the stacked residuals of all blocks, not into the block the rows came from.
  Eigen::Index first;
  Eigen::Index rows;
  // The stated standard deviation; 0 means none was stated, and the variance is then estimated
  // from the residuals.
  double sd;
};

// (Js^T Js)^-1 (sum_g v_g Js_g^T Js_g) (Js^T Js)^-1; sums over groups, then
// rows, then columns, in order.
Eigen::MatrixXd Sandwich(const std::vector<Span>& spans, const std::vector<double>& variance,
                         const Eigen::MatrixXd& js_all, const Eigen::MatrixXd& inverse) {
  // Builds the middle matrix from the weighted rows, then multiplies by the inverse on both sides.
  // With one common variance v this reduces to v times the inverse, up to rounding. The explicit
  // loops fix the order of summation, which a library matrix product need not keep.
  const Eigen::Index q = inverse.rows();
  Eigen::MatrixXd meat = Eigen::MatrixXd::Zero(q, q);
  for (std::size_t g = 0; g < spans.size(); ++g)
    for (Eigen::Index i = spans[g].first; i < spans[g].first + spans[g].rows; ++i)
      for (Eigen::Index a = 0; a < q; ++a)
        for (Eigen::Index b = 0; b < q; ++b) meat(a, b) += variance[g] * (js_all(i, a) * js_all(i, b));
  Eigen::MatrixXd left = Eigen::MatrixXd::Zero(q, q);
  for (Eigen::Index a = 0; a < q; ++a)
    for (Eigen::Index b = 0; b < q; ++b)
      for (Eigen::Index c = 0; c < q; ++c) left(a, b) += inverse(a, c) * meat(c, b);
  Eigen::MatrixXd cs = Eigen::MatrixXd::Zero(q, q);
  for (Eigen::Index a = 0; a < q; ++a)
    for (Eigen::Index b = 0; b < q; ++b)
      for (Eigen::Index c = 0; c < q; ++c) cs(a, b) += left(a, c) * inverse(c, b);
  return cs;
}

// The interval value +- t se, or for a log-form parameter that of log(theta)
// (u = log(value)) mapped back: positive, asymmetric.
void Interval(const Parameter& par, double u, double value, double se, double t, double& lower,
              double& upper) {
  // The log form needs value > 0, since se / value is the standard error of log(value). For value
  // 10, se 1 and t 2 it gives su = 0.1 and limits of about 8.19 and 12.21, where the linear form
  // gives 8 and 12.
  if (par.scale == Scale::Log) {
    const double su = se / value;
    lower = std::exp(u - t * su);
    upper = std::exp(u + t * su);
  } else {
    lower = value - t * se;
    upper = value + t * se;
  }
}

}  // namespace

// Measures how far neighbouring residuals resemble each other, about zero and not about their
// mean. For 1, 1, -1, -1 the squares sum to 4, the products to 1 and the squared differences to 4,
// so lag1 is 0.25, durbin_watson is 1 and effective_rows is 4 * 0.75 / 1.25 = 2.4.
ResidualDiagnostics FitStatistics::Diagnose(const double* r, int rows, const StatisticsRules& rules) {
  ResidualDiagnostics d;
  d.rows = rows;
  d.lag1 = d.durbin_watson = kNaN;
  d.effective_rows = rows;
  double squares = 0.0, products = 0.0, differences = 0.0;
  for (int i = 0; i < rows; ++i) squares += r[i] * r[i];
  for (int i = 0; i + 1 < rows; ++i) {
    products += r[i] * r[i + 1];
    differences += (r[i + 1] - r[i]) * (r[i + 1] - r[i]);
  }
  // Fewer than two rows, or residuals that are all zero, have no defined correlation: lag1 stays
  // NaN and the effective count stays the full row count. The negated test also stops NaN
  // residuals here.
  if (rows < 2 || !(squares > 0.0)) return d;
  d.lag1 = products / squares;
  d.durbin_watson = differences / squares;
  d.strongly_correlated = std::fabs(d.lag1) > rules.max_lag1;
  const double effective = rows * (1.0 - d.lag1) / (1.0 + d.lag1);
  // The count is held between 1 and rows. Negative correlation would push it above rows (four rows
  // with lag1 -0.75 give 28), which is not credited as extra information.
  d.effective_rows = effective > rows || d.lag1 <= -1.0 ? rows : std::max(1.0, effective);
  return d;
}

// Two-sided: a confidence of 0.95 asks for the 0.975 quantile, leaving 0.025 in each tail. dof
// must be positive, which Compute checks before calling.
double FitStatistics::TQuantile(double confidence, double dof) {
  return boost::math::quantile(boost::math::students_t(dof), 0.5 + 0.5 * confidence);
}

double FitStatistics::ChiSquareBelow(double x, double dof) {
  return boost::math::cdf(boost::math::chi_squared(dof), x);
}

// Expects one u per parameter, in solver coordinates, and in each block a Jacobian stored row by
// row with p columns, bound parameters included, holding derivatives with respect to u. A block's
// variance groups must follow its row order and together cover its rows, because spans are laid
// end to end from their row counts.
Statistics FitStatistics::Compute(const std::vector<Parameter>& parameters,
                                  const std::vector<double>& u,
                                  const std::vector<BlockData>& blocks, Variance variance,
                                  const StatisticsRules& rules) {
  Statistics s;
  const int p = static_cast<int>(parameters.size());
  s.p = p;
  for (const BlockData& b : blocks) s.n += static_cast<int>(b.residuals.size());

  // Variance groups over all blocks: first row in the stacked residuals,
  // rows, stated sd; the residuals' serial correlation in each.
  std::vector<Span> spans;
  Eigen::VectorXd r_all(s.n);
  {
    Eigen::Index row = 0;
    for (const BlockData& b : blocks) {
      const Eigen::Index rows = static_cast<Eigen::Index>(b.residuals.size());
      for (Eigen::Index i = 0; i < rows; ++i) r_all(row + i) = b.residuals[i];
      if (b.groups.empty()) {
        // A block without groups counts as a single group with no stated sd.
        spans.push_back({row, rows, 0.0});
      } else {
        Eigen::Index first = row;
        for (const VarianceGroup& g : b.groups) {
          spans.push_back({first, g.rows, g.sd});
          first += g.rows;
        }
      }
      row += rows;
    }
  }
  for (const Span& g : spans)
    s.group_diagnostics.push_back(Diagnose(r_all.data() + g.first, static_cast<int>(g.rows), rules));

  // Residual sums of squares, block by block, each in row order.
  for (const BlockData& b : blocks) {
    double ssr = 0.0;
    for (double r : b.residuals) ssr += r * r;
    s.block_ssr.push_back(ssr);
    s.ssr += ssr;
  }

  // Parameters on a bound are held there: no column, no statistics.
  std::vector<int> free;
  // Maps a reduced column c to its parameter index free[c]. Matrices of size q use c, while
  // results of size p use free[c]; mixing the two would assign statistics to the wrong parameter.
  s.estimates.resize(p);
  for (int j = 0; j < p; ++j) {
    ParameterEstimate& e = s.estimates[j];
    e.name = parameters[j].name;
    e.value = parameters[j].ToNatural(u[j]);
    e.standard_error = e.relative_standard_error = e.ci_lower = e.ci_upper = kNaN;
    e.corrected_standard_error = e.corrected_ci_lower = e.corrected_ci_upper = kNaN;
    const double lo = parameters[j].SolverLower(), hi = parameters[j].SolverUpper();
    // The tolerance is relative for large bounds and absolute near zero: with 1e-6, a bound of
    // 1000 catches u within 1e-3, and a bound of 0 within 1e-6. Infinite bounds are skipped.
    e.on_lower = std::isfinite(lo) && u[j] - lo <= rules.bound_tolerance * std::max(1.0, std::fabs(lo));
    e.on_upper = std::isfinite(hi) && hi - u[j] <= rules.bound_tolerance * std::max(1.0, std::fabs(hi));
    if (!e.on_lower && !e.on_upper) free.push_back(j);
  }
  const int q = static_cast<int>(free.size());
  s.p_estimated = q;
  // Only the q estimated parameters use up degrees of freedom; those held on a bound do not.
  s.dof = s.n - q;
  s.s2 = s.dof > 0 ? s.ssr / s.dof : kNaN;
  // Known from the degrees of freedom alone, with or without a covariance.
  s.t_quantile = s.dof > 0 ? TQuantile(rules.confidence, s.dof) : kNaN;
  // The residual variance of each group (also without a covariance: the
  // profiles of a parameter weight the groups by it).
  for (const Span& g : spans) {
    double ssr = 0.0;
    for (Eigen::Index i = g.first; i < g.first + g.rows; ++i) ssr += r_all(i) * r_all(i);
    s.group_ssr.push_back(ssr);
    // A stated sd wins over any estimate. Otherwise a separate group takes its mean square times n
    // / dof, so the groups share the loss of degrees of freedom in proportion to their rows: a sum
    // of 8 over 10 rows with n = 20 and dof = 18 gives 0.8 * 20 / 18 = 0.889. The average of such
    // variances weighted by rows is s2.
    if (g.sd > 0.0)
      s.group_variance.push_back(g.sd * g.sd);
    else if (variance == Variance::Pooled || s.dof <= 0 || g.rows == 0)
      s.group_variance.push_back(s.s2);
    else
      s.group_variance.push_back(ssr / static_cast<double>(g.rows) *
                                 (static_cast<double>(s.n) / s.dof));
  }
  // Full p by p matrices stored row by row; the rows and columns of parameters held on a bound
  // stay NaN.
  s.covariance.assign(static_cast<std::size_t>(p) * p, kNaN);
  s.correlation.assign(static_cast<std::size_t>(p) * p, kNaN);
  s.corrected_covariance.assign(static_cast<std::size_t>(p) * p, kNaN);
  // With no column left there is nothing to invert, and the fit counts as identified and
  // stationary. The residual sums and group variances are already set.
  if (q == 0) {
    s.full_rank = s.statistically_identified = s.stationary = true;
    s.identifiability_note = "every free parameter sits on a bound";
    return s;
  }

  // Column norms over all blocks (rows in order), then the scaled blocks.
  std::vector<double> norm(q, 0.0);
  for (const BlockData& b : blocks) {
    const std::size_t rows = b.residuals.size();
    for (std::size_t i = 0; i < rows; ++i)
      for (int c = 0; c < q; ++c) {
        const double v = b.jacobian[i * p + free[c]];
        norm[c] += v * v;
      }
  }
  std::vector<std::string> zero_columns;
  for (int c = 0; c < q; ++c) {
    norm[c] = std::sqrt(norm[c]);
    // Such a parameter has no effect on the residuals. Its scaled column is left at zero below,
    // which avoids dividing by zero and lowers the rank.
    if (!(norm[c] > 0.0)) AddName(zero_columns, parameters[free[c]].name);
  }
  std::vector<Eigen::MatrixXd> scaled;
  Eigen::MatrixXd js_all(s.n, q);
  {
    Eigen::Index row = 0;
    for (const BlockData& b : blocks) {
      // Dividing by the norm gives each nonzero column length 1, so the rank test does not depend
      // on the units or size of a parameter.
      const Eigen::Index rows = static_cast<Eigen::Index>(b.residuals.size());
      Eigen::MatrixXd js(rows, q);
      for (Eigen::Index i = 0; i < rows; ++i) {
        for (int c = 0; c < q; ++c)
          js(i, c) = norm[c] > 0.0 ? b.jacobian[i * p + free[c]] / norm[c] : 0.0;
      }
      js_all.middleRows(row, rows) = js;
      row += rows;
      scaled.push_back(std::move(js));
    }
  }

  // Rank from the singular values of the column-scaled Jacobian.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(js_all, Eigen::ComputeThinV);
  const Eigen::VectorXd sigma = svd.singularValues();
  s.singular_values.assign(sigma.data(), sigma.data() + sigma.size());
  const double sigma_max = sigma.size() ? sigma(0) : 0.0;
  std::vector<std::string> null_names = zero_columns;
  s.rank = 0;
  for (Eigen::Index i = 0; i < sigma.size(); ++i) {
    // Strict, so an all-zero Jacobian, whose largest singular value is 0, gets rank 0. With fewer
    // rows than columns there are only n singular values, and the rank cannot reach q.
    if (sigma(i) > rules.rank_tolerance * sigma_max) {
      ++s.rank;
      continue;
    }
    std::vector<double> direction(p, 0.0);
    for (int c = 0; c < q; ++c) {
      direction[free[c]] = svd.matrixV()(c, i);
      // The direction is a unit vector; only parameters with a large enough share in it are named,
      // so that rounding noise does not implicate the others.
      if (std::fabs(direction[free[c]]) >= rules.min_component) AddName(null_names, parameters[free[c]].name);
    }
    s.null_directions.push_back(direction);
  }
  // Singular values come sorted from largest to smallest, so the last one is the smallest.
  s.condition_number = (sigma.size() && sigma(sigma.size() - 1) > 0.0)
                           ? sigma_max / sigma(sigma.size() - 1)
                           : std::numeric_limits<double>::infinity();
  s.full_rank = s.rank == q && zero_columns.empty() && s.n >= q;

  Eigen::MatrixXd inverse;  // (Js^T Js)^-1
  // Ceres applies its own rank criterion, so it can still reject a Jacobian that passed the test
  // above.
  if (s.full_rank && !CeresInverse(scaled, q, inverse)) s.full_rank = false;
  if (!s.full_rank) {
    s.unidentified = null_names;
    std::ostringstream note;
    note << "the Jacobian has rank " << s.rank << " of " << q
         << " (column-scaled singular values below " << rules.rank_tolerance
         << " of the largest count as zero); not determined by the data: " << NameList(null_names);
    s.identifiability_note = note.str();
    return s;
  }

  // Gauss-Newton step ds = -(Js^T Js)^-1 Js^T r and the relative offset.
  Eigen::VectorXd g = Eigen::VectorXd::Zero(q);  // Js^T r, rows in order
  for (Eigen::Index i = 0; i < s.n; ++i)
    for (int c = 0; c < q; ++c) g(c) += js_all(i, c) * r_all(i);
  Eigen::VectorXd ds = Eigen::VectorXd::Zero(q);
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) ds(a) -= inverse(a, b) * g(b);
  double projected = 0.0, orthogonal = 0.0;
  for (Eigen::Index i = 0; i < s.n; ++i) {
    // Js ds is minus the projection of r onto the columns of Js, so adding it to r leaves the part
    // that no small parameter change can remove.
    double jd = 0.0;
    for (int c = 0; c < q; ++c) jd += js_all(i, c) * ds(c);
    projected += jd * jd;                              // |P r|^2 = |Js ds|^2
    orthogonal += (r_all(i) + jd) * (r_all(i) + jd);  // |(I - P) r|^2
  }
  s.gauss_newton_step = 0.0;
  // The scaled step is norm times the step in u, so dividing by norm gives the largest change any
  // free parameter would still make, in solver coordinates.
  for (int c = 0; c < q; ++c) s.gauss_newton_step = std::max(s.gauss_newton_step, std::fabs(ds(c) / norm[c]));
  // Compares the removable part of the residuals with the remaining noise, each per degree of
  // freedom: projected 0.02 with q = 2 against orthogonal 18 with dof 18 gives 0.1. Without noise
  // or degrees of freedom it is infinite, and only the step test can find the fit stationary.
  s.relative_offset = s.dof > 0 && orthogonal > 0.0
                          ? std::sqrt(projected / q) / std::sqrt(orthogonal / s.dof)
                          : std::numeric_limits<double>::infinity();
  s.stationary = s.relative_offset <= rules.max_relative_offset ||
                 s.gauss_newton_step <= rules.max_gauss_newton_step;

  for (std::size_t g = 0; g < spans.size(); ++g)
    if (spans[g].rows > 0 && s.group_variance[g] != s.group_variance[0]) s.sandwich = true;

  // Covariance of the scaled coordinates: v (Js^T Js)^-1, or the sandwich.
  Eigen::MatrixXd cs(q, q);
  if (!s.sandwich) {
    cs = s.group_variance[0] * inverse;
  } else {
    cs = Sandwich(spans, s.group_variance, js_all, inverse);
  }
  // Correlated residuals carry less information than their count: the
  // sandwich with each v_g inflated by n_g / n_eff,g (AR(1) rule).
  std::vector<double> inflated(spans.size());
  for (std::size_t g = 0; g < spans.size(); ++g)
    inflated[g] = s.group_variance[g] * s.group_diagnostics[g].Inflation();
  const Eigen::MatrixXd cs_corrected = Sandwich(spans, inflated, js_all, inverse);

  // Back to the natural parameters: theta_j = theta(u_j), so
  // C_theta = G diag(1/norm) Cs diag(1/norm) G with G = diag(d theta / d u).
  std::vector<double> factor(q);
  // Undoes both changes of coordinates at once: 1 / norm leads from scaled coordinates to u, and
  // the derivative from u to the natural value.
  for (int c = 0; c < q; ++c) factor[c] = parameters[free[c]].Derivative(u[free[c]]) / norm[c];
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b)
      s.covariance[static_cast<std::size_t>(free[a]) * p + free[b]] = factor[a] * cs(a, b) * factor[b];
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b)
      s.corrected_covariance[static_cast<std::size_t>(free[a]) * p + free[b]] =
          factor[a] * cs_corrected(a, b) * factor[b];
  s.covariance_ok = true;

  Eigen::MatrixXd relative(q, q);  // covariance of relative changes
  std::vector<double> size(q);
  for (int c = 0; c < q; ++c) {
    const Parameter& par = parameters[free[c]];
    ParameterEstimate& e = s.estimates[free[c]];
    e.standard_error = std::sqrt(s.covariance[static_cast<std::size_t>(free[c]) * p + free[c]]);
    // The yardstick for relative errors. A linear parameter estimated as exactly zero has no size
    // of its own, so its typical size stands in and avoids a division by zero.
    size[c] = par.scale == Scale::Log ? e.value : (e.value != 0.0 ? std::fabs(e.value) : par.Typical());
    e.relative_standard_error = e.standard_error / size[c];
    Interval(par, u[free[c]], e.value, e.standard_error, s.t_quantile, e.ci_lower, e.ci_upper);
    e.corrected_standard_error =
        std::sqrt(s.corrected_covariance[static_cast<std::size_t>(free[c]) * p + free[c]]);
    Interval(par, u[free[c]], e.value, e.corrected_standard_error, s.t_quantile, e.corrected_ci_lower,
             e.corrected_ci_upper);
  }
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) {
      const double cab = s.covariance[static_cast<std::size_t>(free[a]) * p + free[b]];
      relative(a, b) = cab / (size[a] * size[b]);
      s.correlation[static_cast<std::size_t>(free[a]) * p + free[b]] =
          cab / (s.estimates[free[a]].standard_error * s.estimates[free[b]].standard_error);
    }

  // Statistical identifiability: directions of the relative covariance with a
  // standard deviation above max_relative_error.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(relative);
  // Parameters can pass one by one and still fail together: two with relative sd 0.4 and
  // correlation 1 have a combined direction with variance 0.32, so sd 0.57, above a limit of 0.5.
  std::vector<std::string> poor;
  double worst = 0.0;
  for (Eigen::Index i = 0; i < q; ++i) {
    // Rounding can make a zero eigenvalue slightly negative, which would turn the square root into
    // NaN.
    const double sd = std::sqrt(std::max(0.0, eig.eigenvalues()(i)));
    worst = std::max(worst, sd);
    if (!(sd > rules.max_relative_error)) continue;
    for (int c = 0; c < q; ++c)
      if (std::fabs(eig.eigenvectors()(c, i)) >= rules.min_component)
        AddName(poor, parameters[free[c]].name);
  }
  // Catches a parameter whose own error is too large though its component in each flagged
  // direction is below min_component. The negated test also catches a NaN error, which the loop
  // above can miss because std::max(0.0, NaN) yields 0.
  for (int c = 0; c < q; ++c)
    if (!(s.estimates[free[c]].relative_standard_error <= rules.max_relative_error))
      AddName(poor, parameters[free[c]].name);
  s.statistically_identified = poor.empty();
  s.unidentified = poor;
  std::ostringstream note;
  if (poor.empty()) {
    note << "identifiable: rank " << s.rank << " of " << q << ", largest relative standard deviation "
         << worst << " along any direction (limit " << rules.max_relative_error << ")";
  } else {
    note << "not identifiable from these data: a combination of relative changes has a standard "
            "deviation of "
         << worst << " (limit " << rules.max_relative_error << "); parameters involved: "
         << NameList(poor);
  }
  s.identifiability_note = note.str();
  return s;
}

}  // namespace LeastSquares
