/*
 * Predicts the fitted material's quasi-static stress in the standard modes, puts a confidence band
 * around each curve and finds where records and predictions leave the stable range. Compute goes
 * mode by mode: Range finds the control span, Grid divides it, Stress runs the model over it, and
 * Band differentiates that same Stress through PredictionBlock. Check then takes these predictions
 * with the fitted material, so both must come from one fit. A curve that Stress refuses is
 * dropped, while a curve without a band is kept with the reason in words.
 */
#include "Predictions.h"

#include <algorithm>
#include <cmath>

#include "FitResiduals.h"
#include "HistoryRunner.h"
#include "NumericJacobian.h"

namespace {

// A prediction's stress as a function of the free parameters, for the fit's
// finite differences.
class PredictionBlock : public LeastSquares::ResidualBlock {
public:
  // Only references are kept: setup and prediction must outlive the block, and the grid must keep
  // its size while it is in use.
  PredictionBlock(const FitSetup& setup, const Prediction& prediction) : setup_(setup), prediction_(prediction) {}
  int NumResiduals() const override { return static_cast<int>(prediction_.grid.size()); }
  bool Evaluate(const double* theta, double* values) const override {
    std::vector<double> stress;
    if (!Predictions::Stress(FitResiduals::At(setup_, theta), prediction_.mode, prediction_.response,
                             prediction_.measure, prediction_.grid, stress))
      return false;
    for (std::size_t i = 0; i < stress.size(); ++i) {
      // A stress that is not finite counts as a failed evaluation, so it cannot pass into a
      // derivative unnoticed.
      if (!std::isfinite(stress[i])) return false;
      values[i] = stress[i];
    }
    return true;
  }

private:
  const FitSetup& setup_;
  const Prediction& prediction_;
};

// Fills the prediction's band; returns why there is none, or "".
std::string Band(const FitSetup& setup, const LeastSquares::Result& result, Prediction& prediction) {
  if (!result.ErrorBars()) return Predictions::WhyNoErrorBars(result);
  const LeastSquares::Statistics& s = result.statistics;
  const std::size_t p = setup.parameters.size(), n = prediction.grid.size();
  std::vector<LeastSquares::Parameter> parameters;
  for (const FitParameter& fp : setup.parameters) parameters.push_back(fp.solver);
  const LeastSquares::NumericJacobian numeric(parameters);
  const PredictionBlock block(setup, prediction);
  // g = dy/dθ of the estimated parameters; one held on a bound has no
  // variance and stays fixed.
  std::vector<std::size_t> estimated;
  std::vector<std::vector<double>> g(p);
  for (std::size_t j = 0; j < p; ++j) {
    if (!std::isfinite(s.covariance[j * p + j])) continue;
    g[j].resize(n);
    if (!numeric.Column(block, result.solver_point, prediction.stress.data(), static_cast<int>(j), g[j].data()))
      return "the model rejects the parameters next to the estimates, so the prediction has no derivative";
    // The differences are taken in the solver's coordinate u, so dy/dθ = (dy/du) / (dθ/du): with a
    // slope dθ/du of 2, a difference of 6 becomes 3.
    const double chain = parameters[j].Derivative(result.solver_point[j]);
    for (double& value : g[j]) value /= chain;
    estimated.push_back(j);
  }
  // The covariance the report leads with: corrected for strongly correlated
  // residuals, else the plain one.
  const std::vector<double>& covariance = s.CorrectedLeads() ? s.corrected_covariance : s.covariance;
  for (std::size_t i = 0; i < n; ++i) {
    double variance = 0.0;
    for (std::size_t a : estimated)
      for (std::size_t b : estimated) variance += g[a][i] * covariance[a * p + b] * g[b][i];
    // Rounding can push a variance near zero below it, which the square root would turn into NaN.
    // A variance of 0.04 with t = 2 gives a half-width of 0.4.
    const double half = s.t_quantile * std::sqrt(std::max(0.0, variance));
    // One bad point drops the whole band, so lower and upper are either empty or as long as the
    // grid.
    if (!std::isfinite(half)) {
      prediction.lower.clear();
      prediction.upper.clear();
      return "the band is not finite";
    }
    prediction.lower.push_back(prediction.stress[i] - half);
    prediction.upper.push_back(prediction.stress[i] + half);
  }
  return "";
}

// How far x lies beyond the range (0 within it).
double Beyond(const Stability::Range& range, double x) {
  // An end without a bound is not exceeded by any x. With an upper bound of 1.8, x = 2.0 lies 0.2
  // beyond.
  if (range.boundedAbove && x > range.upper) return x - range.upper;
  if (range.boundedBelow && x < range.lower) return range.lower - x;
  return 0.0;
}

}  // namespace

const std::vector<TestMode>& Predictions::Modes() {
  static const std::vector<TestMode> modes = {TestMode::Uniaxial, TestMode::Equibiaxial, TestMode::PureShear,
                                              TestMode::SimpleShear};
  return modes;
}

std::pair<double, double> Predictions::Range(const FitSetup& setup, TestMode mode) {
  // The records of the mode alone when there are any, else all of them.
  bool own = false;
  for (const FitExperiment& e : setup.experiments) own = own || e.history.Mode() == mode;
  // Starting from the undeformed state keeps it in the range: stretches recorded from 1.2 to 3
  // give 1 to 3.
  double lo = 1.0, hi = 1.0, shearLo = 0.0, shearHi = 0.0;
  bool stretches = false, shears = false;
  for (const FitExperiment& e : setup.experiments) {
    if (own && e.history.Mode() != mode) continue;
    const bool shear = e.history.Mode() == TestMode::SimpleShear;
    (shear ? shears : stretches) = true;
    // Shear amounts and stretches are different quantities, so each kind of record widens its own
    // pair of limits.
    double& low = shear ? shearLo : lo;
    double& high = shear ? shearHi : hi;
    // A biaxial record's both stretches; the first control of the others.
    const std::size_t controls = e.history.Mode() == TestMode::Biaxial ? 2 : 1;
    for (std::size_t i = 0; i < e.history.Size(); ++i)
      for (std::size_t c = 0; c < controls; ++c) {
        low = std::min(low, e.history.Deformation(i)[c]);
        high = std::max(high, e.history.Deformation(i)[c]);
      }
  }
  if (mode == TestMode::SimpleShear) {
    if (shears) return {shearLo, shearHi};
    // λ − 1/λ rises with λ, so the ends map to the ends: stretches 1 to 2 give shears 0 to 1.5.
    return {lo - 1.0 / lo, hi - 1.0 / hi};
  }
  if (!stretches) {
    // The principal stretch of simple shear: γ = λ − 1/λ.
    const auto stretch = [](double g) { return 0.5 * (g + std::sqrt(g * g + 4.0)); };
    // Inverts the relation used above for simple shear: γ = 1.5 gives 0.5 * (1.5 + 2.5) = 2. It
    // rises with γ too, so the limits stay in order.
    return {stretch(shearLo), stretch(shearHi)};
  }
  return {lo, hi};
}

std::vector<double> Predictions::Grid(double lo, double hi) {
  std::vector<double> grid;
  for (int k = 0; k < kPoints; ++k) grid.push_back(lo + (hi - lo) * k / (kPoints - 1));
  // Rounding in the formula may miss hi by a last digit.
  grid.back() = hi;
  return grid;
}

bool Predictions::Stress(const Material& material, TestMode mode, Response response, StressMeasure measure,
                         const std::vector<double>& grid, std::vector<double>& stress) {
  if (material.FirstViolation()) return false;
  const double rest = mode == TestMode::SimpleShear ? 0.0 : 1.0;
  const Component component = TestModes::Recorded(mode)[0];
  stress.assign(grid.size(), 0.0);
  // The undeformed point belongs to the upper leg. A grid of 0.8, 0.9, 1, 1.1 runs as 0.9, 0.8 and
  // then, on a new runner, as 1, 1.1.
  for (const bool up : {false, true}) {
    std::vector<std::size_t> leg;
    for (std::size_t k = 0; k < grid.size(); ++k)
      if ((grid[k] >= rest) == up) leg.push_back(k);
    if (leg.empty()) continue;
    // The grid ascends, so the lower leg has to be turned round to start next to the undeformed
    // state.
    if (!up) std::reverse(leg.begin(), leg.end());
    LoadingHistory history(LoadingHistory::Loading{mode, response, -1}, "prediction");
    for (std::size_t k : leg) history.Append(0.0, 0.0, &grid[k]);
    HistoryRunner runner(material, measure);
    const std::vector<double> values = runner.RunComponent(history, component);
    // leg holds grid indices, which puts the values back in grid order whatever order they were
    // run in.
    for (std::size_t r = 0; r < leg.size(); ++r) stress[leg[r]] = values[r];
  }
  return true;
}

std::vector<Prediction> Predictions::Compute(const FitSetup& setup, const LeastSquares::Result& result) {
  std::vector<Prediction> predictions;
  const Material fitted = FitResiduals::At(setup, result.estimates.data());
  for (const TestMode mode : Modes()) {
    const std::pair<double, double> range = Range(setup, mode);
    // A range of zero width would give a grid of equal points, and the negation also turns away
    // NaN.
    if (!(range.second > range.first)) continue;
    StressMeasure measure = StressMeasure::Nominal;
    const auto first = std::find_if(setup.experiments.begin(), setup.experiments.end(),
                                    [mode](const FitExperiment& e) { return e.history.Mode() == mode; });
    if (setup.prediction_measure) measure = *setup.prediction_measure;
    else if (first != setup.experiments.end()) measure = first->measure;
    for (const Response response : {Response::Equilibrium, Response::Instantaneous}) {
      if (response == Response::Instantaneous && fitted.Hyperelastic()) continue;
      Prediction prediction;
      prediction.mode = mode;
      prediction.response = response;
      prediction.measure = measure;
      prediction.grid = Grid(range.first, range.second);
      if (!Stress(fitted, mode, response, measure, prediction.grid, prediction.stress)) continue;
      // Band reads the grid and the stress, so it has to follow Stress and come before the move.
      prediction.band = Band(setup, result, prediction);
      predictions.push_back(std::move(prediction));
    }
  }
  return predictions;
}

std::vector<StabilityCheck> Predictions::Check(const FitSetup& setup, const Material& fitted,
                                               const std::vector<Prediction>& predictions) {
  std::vector<StabilityCheck> checks;
  if (!Stability::CanLose(fitted)) return checks;
  for (const TestMode mode : Modes()) {
    for (const Response response : {Response::Equilibrium, Response::Instantaneous}) {
      if (response == Response::Instantaneous && fitted.Hyperelastic()) continue;
      StabilityCheck check;
      check.mode = mode;
      check.response = response;
      // Searched as far as the records of the mode that reach the response,
      // and the prediction, go.
      double lowest = 1.0, highest = 1.0;
      for (const FitExperiment& e : setup.experiments)
        if (e.history.Mode() == mode && Stability::Reaches(e.history.GetResponse(), response))
          for (std::size_t i = 0; i < e.history.Size(); ++i) {
            lowest = std::min(lowest, e.history.Deformation(i)[0]);
            highest = std::max(highest, e.history.Deformation(i)[0]);
          }
      for (const Prediction& prediction : predictions)
        if (prediction.mode == mode && prediction.response == response) {
          lowest = std::min(lowest, prediction.grid.front());
          highest = std::max(highest, prediction.grid.back());
        }
      check.range = Stability::StableRange(fitted, mode, response, lowest, highest);
      double worst = 0.0;
      // Whether x lies beyond the range; the farthest such x is kept.
      const auto outside = [&](double x) {
        const double distance = Beyond(check.range, x);
        // The strict comparison keeps the first of equally distant controls, and worst carries
        // over from the records to the prediction.
        if (distance > worst) {
          worst = distance;
          check.farthest = x;
        }
        return distance > 0.0;
      };
      for (const FitExperiment& e : setup.experiments) {
        if (e.history.Mode() != mode || !Stability::Reaches(e.history.GetResponse(), response)) continue;
        bool beyond = false;
        // outside comes first in the expression because || would otherwise skip it after the first
        // hit and miss a farther control.
        for (std::size_t i = 0; i < e.history.Size(); ++i) beyond = outside(e.history.Deformation(i)[0]) || beyond;
        if (beyond) check.records.push_back(e.name);
      }
      for (const Prediction& prediction : predictions)
        if (prediction.mode == mode && prediction.response == response)
          for (double x : prediction.grid) check.prediction = outside(x) || check.prediction;
      checks.push_back(check);
    }
  }
  return checks;
}

std::string Predictions::WhyNoErrorBars(const LeastSquares::Result& result) {
  // Meant for a result without error bars: once the fit has converged, identifiability is the
  // condition left to fail.
  if (result.converged) return "the parameters are not all identifiable from these data";
  return result.statistics.Identifiable()
             ? "the fit did not converge"
             : "the fit did not converge, and the parameters are not all identifiable from these data";
}
