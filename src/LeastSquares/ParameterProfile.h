#ifndef PARAMETERPROFILE_H
#define PARAMETERPROFILE_H

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace LeastSquares {

// The profile of one parameter: held on a grid of values, the others
// refitted at each (warm-started from the neighbouring grid point), and the
// statistic
//   D(theta_j) = (S(theta_j) - S at the fit) / v
// with S the residual sum of squares the fit minimises and v the residual
// variance at the fit: the variance groups' common one (stated, or estimated
// as SSR / (n - p)); for groups of unequal variances se_j^2 / [(J'J)^-1]_jj
// with se_j from the fit's (sandwich) covariance. The interval is where D
// stays at most the threshold: chi-square of one degree of freedom when every
// group's variance is stated, else F(1, n - p) = t^2(n - p). In a model linear
// in its parameters it is the covariance interval, estimate +- quantile * se.
// When the corrected covariance leads (Statistics::CorrectedLeads: residuals
// strongly correlated within a group) the threshold is raised by the ratio
// (corrected se_j / se_j)^2, each group's contribution scaled by n / n_eff as
// the corrected covariance scales it, so that in a linear model the interval
// is the corrected covariance interval.

// How a side of the interval ends.
enum class ProfileEnd {
  Closed,       // D crossed the threshold there
  Bound,        // open: the parameter's bound reached with D below it
  Range,        // open: the search steps used up with D below it
  RefitFailed,  // open: a refit of the others did not converge
};

// After each refit of a profile.
struct ProfileStep {
  int parameter = 0;
  int side = 0;  // -1 below the estimate, +1 above
  int refit = 0;
  double value = 0.0;
  double statistic = 0.0;
  bool converged = false;
};

struct ProfileOptions {
  // First grid step, in solver coordinates: this fraction of the standard
  // error where the fit has error bars, else `scale_step` (of order one in solver
  // coordinates: a factor e^0.1 for the log form, a tenth of the typical size
  // for the linear one).
  double first_step = 0.5;
  double scale_step = 0.1;
  // A step that raises D by less than a tenth of the threshold doubles the
  // next one, up to max_step (solver coordinates).
  double growth = 2.0;
  double max_step = 1.0;
  int max_steps = 30;
  // The crossing is located by refits until sqrt(D) is within tolerance of
  // sqrt(threshold) (sqrt(D) counts standard errors from the estimate in a
  // linear model: D within about tolerance of the threshold, relative), or
  // the bracket is narrower than tolerance times the step unit (standard
  // error or scale step); at most max_refinements refits.
  double tolerance = 1e-3;
  int max_refinements = 20;
  // Of a rank-deficient fit, a flat direction whose component in the
  // profiled parameter is at most this leaves it fixed.
  double flat_share = 1e-6;
  std::function<void(const ProfileStep&)> progress;  // after each refit; none when empty
};

// One refit: the held value and what the others became.
struct ProfilePoint {
  double value = 0.0;              // theta_j, natural
  double solver = 0.0;             // u_j
  double statistic = 0.0;          // D
  std::vector<double> estimates;   // all p natural values, theta_j among them
};

struct ProfileLimit {
  ProfileEnd end = ProfileEnd::Range;
  // The interval's end when closed; else the farthest value reached (the
  // bound itself when a bound was reached), with D there.
  double value = std::numeric_limits<double>::quiet_NaN();
  double statistic = std::numeric_limits<double>::quiet_NaN();
  std::string note;  // why it is open, one phrase; empty when closed
  bool Closed() const { return end == ProfileEnd::Closed; }
};

struct ParameterProfile {
  int parameter = -1;
  std::string name;
  double estimate = 0.0;
  double threshold = std::numeric_limits<double>::quiet_NaN();
  // Corrected for correlated residuals: the threshold is the plain one
  // (chi-square or F) times `inflation`.
  bool corrected = false;
  double inflation = 1.0;
  bool stated = false;   // every variance stated: the chi-square threshold
  double variance = std::numeric_limits<double>::quiet_NaN();  // v, which scales D
  bool sandwich = false;  // unequal group variances: v from se_j
  int dof = 0;           // the fit's n - p
  std::vector<ProfilePoint> points;  // ascending in value, the fit's point among them
  ProfileLimit lower, upper;
  int refits = 0;
  // Of a rank-deficient fit, the parameters held at their estimates in the
  // refits (one per flat direction of the data; it leaves the profile as it is).
  std::vector<std::string> held;
  // The lowest D found (0 at the fit) and where; below -tolerance * threshold
  // (ProfileOptions) the fit was not at its minimum.
  double lowest = 0.0;
  double lowest_at = std::numeric_limits<double>::quiet_NaN();
  bool lower_objective = false;
  std::string note;  // empty when profiled, else why not
  bool Computed() const { return note.empty(); }
};

}  // namespace LeastSquares

#endif
