#ifndef FITSTATISTICS_H
#define FITSTATISTICS_H

#include <limits>
#include <string>
#include <vector>

#include "Parameter.h"

namespace LeastSquares {

// How the variance of the residuals is known for the covariance.
enum class Variance {
  // One variance s^2 = SSR / (n - p) for all residuals: the weights are
  // inverse variances up to one common factor (the textbook case).
  Pooled,
  // Each variance group g its own, v_g = (SSR_g / n_g) * n / (n - p): groups
  // weighted by anything but their inverse variance (e.g. by record length).
  PerBlock,
};

// Consecutive residuals of one block that share one variance (an experiment
// within a chain): `rows` of them, with stated standard deviation `sd` (0:
// not stated, estimated from the residuals).
struct VarianceGroup {
  int rows = 0;
  double sd = 0.0;
};

// Residuals and Jacobian (solver coordinates, row-major n_k x p) of one block
// at the solution, and its variance groups (none: one group, sd unknown).
struct BlockData {
  std::vector<double> residuals;
  std::vector<double> jacobian;
  std::vector<VarianceGroup> groups;
};

struct ParameterEstimate {
  std::string name;
  double value = 0.0;
  // The statistics below are NaN for a parameter on a bound (held there, not
  // estimated) and whenever the covariance does not exist.
  double standard_error = 0.0;
  double relative_standard_error = 0.0;
  double ci_lower = 0.0;
  double ci_upper = 0.0;
  // The same from the covariance corrected for correlated residuals (each
  // group's variance inflated by n_g / n_eff,g).
  double corrected_standard_error = 0.0;
  double corrected_ci_lower = 0.0;
  double corrected_ci_upper = 0.0;
  bool on_lower = false;
  bool on_upper = false;
};

// Thresholds of the judgements, stated in the README and the help text.
struct StatisticsRules {
  double confidence = 0.95;
  // Rank: singular values of the column-scaled Jacobian (unit columns) below
  // rank_tolerance * the largest count as zero (1e-7: the cut ceres'
  // covariance makes on J^T J at its default 1e-14).
  double rank_tolerance = 1e-7;
  // Statistical: a direction of the covariance of relative changes (of
  // log(theta) for log-form parameters, of theta / |theta| otherwise) whose
  // standard deviation exceeds max_relative_error (1: the data leave a
  // change of 100 % within one standard error) is not determined, and with
  // it every parameter whose component in it is at least min_component.
  double max_relative_error = 1.0;
  double min_component = 0.2;
  // A solution counts as a least-squares minimum when the relative offset
  // sqrt(|P r|^2 / p) / sqrt(|(I - P) r|^2 / (n - p)) (P: projection on the
  // Jacobian's columns) is at most this: the remaining Gauss-Newton step is
  // a small fraction of the statistical uncertainty ...
  double max_relative_offset = 1e-3;
  // ... or, for a fit without residual scatter, the Gauss-Newton step is at
  // most this in every solver coordinate.
  double max_gauss_newton_step = 1e-9;
  // A parameter within this distance (solver coordinates, times max(1, |bound|))
  // of a bound sits on it.
  double bound_tolerance = 1e-9;
  // Residuals of a group whose lag-1 autocorrelation exceeds this in size
  // are strongly correlated (a warning in the report).
  double max_lag1 = 0.5;
};

// Serial correlation of the residuals of one variance group, in row order.
// r1 = sum r_i r_(i+1) / sum r_i^2 and the Durbin-Watson statistic
// sum (r_(i+1) - r_i)^2 / sum r_i^2 (about zero, not the mean: a misfit that
// keeps one sign is correlation too); NaN below two rows or for zero
// residuals. The effective number of independent rows by the AR(1)
// variance-inflation rule, n (1 - r1) / (1 + r1), clamped to [1, n] (n when
// r1 is NaN): negative correlation never narrows the error bars.
struct ResidualDiagnostics {
  int rows = 0;
  double lag1 = std::numeric_limits<double>::quiet_NaN();
  double durbin_watson = std::numeric_limits<double>::quiet_NaN();
  double effective_rows = std::numeric_limits<double>::quiet_NaN();
  bool strongly_correlated = false;  // |r1| > StatisticsRules::max_lag1
  double Inflation() const { return rows > 0 ? rows / effective_rows : 1.0; }  // n / n_eff
};

struct Statistics {
  int n = 0;
  int p = 0;      // free parameters
  int p_estimated = 0;  // those not on a bound
  int dof = 0;    // n - p_estimated
  double ssr = 0.0;
  double s2 = 0.0;  // SSR / dof
  std::vector<double> block_ssr;
  std::vector<double> group_ssr;       // variance groups of all blocks, in order
  std::vector<double> group_variance;  // v_g used for the covariance
  std::vector<ResidualDiagnostics> group_diagnostics;  // of every variance group, in order
  bool sandwich = false;               // unequal v_g: (J^T J)^-1 (sum v_g J_g^T J_g) (J^T J)^-1
  double t_quantile = std::numeric_limits<double>::quiet_NaN();  // Student's t of dof; NaN without dof

  std::vector<ParameterEstimate> estimates;
  std::vector<double> covariance;   // p x p, natural parameters, row-major
  std::vector<double> correlation;  // p x p
  bool covariance_ok = false;
  // The sandwich covariance with v_g scaled by n_g / n_eff,g: for residuals
  // correlated within a group (NaN where `covariance` is).
  std::vector<double> corrected_covariance;

  std::vector<double> singular_values;  // of the column-scaled Jacobian, descending
  int rank = 0;
  double condition_number = 0.0;
  bool full_rank = false;
  bool statistically_identified = false;
  std::vector<std::string> unidentified;  // parameters of the near-null directions
  // The near-null directions of the column-scaled Jacobian (unit vectors of
  // p components, 0 for a parameter on a bound): none at full rank.
  std::vector<std::vector<double>> null_directions;
  std::string identifiability_note;

  double relative_offset = 0.0;
  double gauss_newton_step = 0.0;  // largest |component| in solver coordinates
  bool stationary = false;

  bool Identifiable() const { return full_rank && statistically_identified; }
  // The corrected covariance leads (in the report and the profiles' thresholds)
  // when some group's residuals are strongly and positively correlated: then
  // the plain one understates the errors by sqrt(n / n_eff) of that group.
  bool CorrectedLeads() const {
    for (const ResidualDiagnostics& d : group_diagnostics)
      if (d.strongly_correlated && d.lag1 > 0.0) return true;
    return false;
  }
};

// The statistics of a least-squares solution u (solver coordinates) from its
// residuals and Jacobian. The covariance of the free parameters is ceres'
// DENSE_SVD covariance of the column-scaled Jacobian, times the residual
// variance (Pooled or stated alike), or in the sandwich form when the
// groups' variances differ, mapped to the natural parameters by the chain rule.
class FitStatistics {
public:
  static Statistics Compute(const std::vector<Parameter>& parameters,
                            const std::vector<double>& u, const std::vector<BlockData>& blocks,
                            Variance variance, const StatisticsRules& rules = {});
  // The two-sided quantile of Student's t of `dof` degrees of freedom at
  // `confidence` (0.95: 0.975); an infinite dof gives the normal's.
  static double TQuantile(double confidence, double dof);
  // P(X <= x) of chi-square of `dof` degrees of freedom (dof > 0, x >= 0).
  static double ChiSquareBelow(double x, double dof);
  static ResidualDiagnostics Diagnose(const double* residuals, int rows, const StatisticsRules& rules = {});
};

}  // namespace LeastSquares

#endif
