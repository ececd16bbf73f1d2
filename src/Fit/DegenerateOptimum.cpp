/*
 * Reports where a fit has ended at a parameter value that makes a term of the model vanish, which
 * can leave other parameters without effect. The fitted material decides which such values are
 * looked at, and those that involve no fitted parameter are passed over. The rest are reported if
 * a parameter is held on a bound exactly there, or if the distance is within one standard error.
 * Each finding carries its distance, error and explanation, from which the warning sentence is
 * made.
 */
#include "DegenerateOptimum.h"

#include <cmath>
#include <cstdio>

namespace {

// A value of one parameter (`other` empty), or an equality of two, at which
// a term of the model vanishes.
struct Rule {
  // The key must be spelled as in setup.parameters and as Material::Get takes it, since Find looks
  // it up in both.
  const char* key;
  const char* other;  // the parameter it becomes one with; "" for a value
  double value;       // the value of key (or of key - other)
  const char* term;
  const char* consequence;
};

// The rules that apply to the material (docs/model.md, "Degenerate optima").
std::vector<Rule> Rules(const Material& m) {
  std::vector<Rule> rules;
  const bool nonlinear = m.viscosity == Material::Viscosity::Panda || m.viscosity == Material::Viscosity::Haupt;
  // Yeoh is left out because its viscous branch still has the second-order term when C1oe is 0, so
  // the branch would not vanish.
  if (!m.Hyperelastic() && m.law != Material::Law::Yeoh)
    rules.push_back({"viscous.c1", "", 0.0, "the viscous branch (C1oe = 0 switches it off)",
                     "the overstress vanishes, so the viscosity's parameters have no effect and the data do not "
                     "determine them"});
  if (m.law == Material::Law::Yeoh) {
    rules.push_back({"equilibrium.c2", "", 0.0, "the second-order term of the equilibrium Yeoh law",
                     "the equilibrium branch is neo-Hookean"});
    if (!m.Hyperelastic())
      rules.push_back({"viscous.c2", "", 0.0, "the second-order term of the viscous Yeoh law",
                       "the viscous branch is neo-Hookean"});
  }
  if (nonlinear) {
    // A rule on a pair: the distance is tau_max - tau_min, whatever their common value.
    rules.push_back({"viscosity.tau_max", "viscosity.tau_min", 0.0,
                     "the internal variable's effect (tau_k = q tau_min + (1 - q) tau_max is the same for every q)",
                     "q no longer changes the viscosity, so viscosity.zeta and viscosity.tau_q have no effect and "
                     "the data do not determine them"});
    rules.push_back({"viscosity.zeta", "", 0.0, "the growth of q with |D|",
                     "q stays 0, so viscosity.tau_min and viscosity.tau_q have no effect and the data do not "
                     "determine them"});
    if (m.viscosity == Material::Viscosity::Panda)
      rules.push_back({"viscosity.xi", "", 0.0, "the stretch dependence |B|^xi of the viscosity",
                       "the viscosity no longer depends on the stretch (and with xi < 0 it falls with it)"});
    else
      rules.push_back({"viscosity.xi", "", 0.0, "the rate term xi |D| of the viscosity",
                       "the viscosity no longer falls with the rate of deformation"});
  }
  if (m.mullins) {
    rules.push_back({"mullins.beta", "", 0.0, "the Mullins softening (kappa = 1)",
                     "the softening is switched off, so mullins.alpha and mullins.gamma have no effect and the data "
                     "do not determine them"});
    rules.push_back({"mullins.gamma", "", 0.0, "the stretch-ratio factor (m/M)^gamma of the softening",
                     "the softening no longer depends on m/M, only on M - m"});
  }
  return rules;
}

int IndexOf(const FitSetup& setup, const std::string& key) {
  for (std::size_t j = 0; j < setup.parameters.size(); ++j)
    if (setup.parameters[j].key == key) return static_cast<int>(j);
  // -1 means that the parameter is not among the fitted ones; Find relies on the sign.
  return -1;
}

std::string G(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

std::vector<DegenerateOptimum> DegenerateOptimum::Find(const FitSetup& setup, const FitOutcome& outcome) {
  std::vector<DegenerateOptimum> found;
  const LeastSquares::Statistics& s = outcome.result.statistics;
  // Without one estimate per parameter the indices of the setup would not fit the statistics, so
  // nothing is reported.
  if (s.estimates.size() != setup.parameters.size()) return found;
  const std::size_t p = setup.parameters.size();
  const std::vector<double>& covariance = s.CorrectedLeads() ? s.corrected_covariance : s.covariance;
  for (const Rule& rule : Rules(outcome.fitted)) {
    const bool pair = rule.other[0] != '\0';
    // For a pair one fitted parameter is enough: with tau_min fixed and tau_max fitted, b is -1
    // and the rule is still tested.
    const int a = IndexOf(setup, rule.key), b = pair ? IndexOf(setup, rule.other) : -1;
    if (a < 0 && b < 0) continue;  // fixed: the user's choice
    const double distance = outcome.fitted.Get(rule.key) - (pair ? outcome.fitted.Get(rule.other) : 0.0) - rule.value;
    // Held on a bound at the degenerate value, or within one standard error of it.
    bool on = false;
    double variance = 0.0;
    for (const int j : {a, b}) {
      if (j < 0) continue;
      const LeastSquares::ParameterEstimate& e = s.estimates[static_cast<std::size_t>(j)];
      // Being on a bound counts only if the bound is the degenerate value itself: a parameter held
      // at an upper bound of 3 has distance 3 from 0 and is not caught here. The comparison is
      // exact on purpose, as near values are left to the standard error.
      on = on || ((e.on_lower || e.on_upper) && distance == 0.0);
    }
    // The covariance also where the report shows no error bars (a
    // parameter whose relative error exceeds the limit, as one near a value
    // of no effect often does).
    if (s.covariance_ok && covariance.size() == p * p) {
      // Variance of a difference: var a + var b - 2 cov(a, b). With 4, 1 and 0.5 it is 4, so the
      // standard error is 2 and a distance of 1.5 is reported. A parameter that is not fitted gets
      // the factor 0; its index 0 merely keeps the access inside the matrix.
      const double ca = a < 0 ? 0.0 : 1.0, cb = b < 0 ? 0.0 : -1.0;
      const std::size_t ia = a < 0 ? 0 : static_cast<std::size_t>(a), ib = b < 0 ? 0 : static_cast<std::size_t>(b);
      variance = ca * ca * covariance[ia * p + ia] + cb * cb * covariance[ib * p + ib] +
                 2.0 * ca * cb * covariance[ia * p + ib];
    } else {
      // NaN carries through the square root and fails the finite test below, so without a usable
      // covariance only the bound can lead to a report.
      variance = std::nan("");
    }
    const double se = std::sqrt(variance);
    // A slightly negative variance from rounding also gives NaN here and is treated as no error
    // known.
    if (!on && !(std::isfinite(se) && std::fabs(distance) <= se)) continue;
    DegenerateOptimum d;
    d.what = std::string(rule.key) + (pair ? std::string(" = ") + rule.other : " = " + G(rule.value));
    d.distance = distance;
    d.standard_error = se;
    d.term = rule.term;
    d.consequence = rule.consequence;
    found.push_back(d);
  }
  return found;
}

std::string DegenerateOptimum::Warning() const {
  // A finding without a finite error can only have come from the bound test. One on a bound with a
  // finite error has distance 0, so the first wording holds for it too.
  const std::string where = std::isfinite(standard_error)
                                ? "within one standard error (" + G(distance) + " from it, s.e. " +
                                      G(standard_error) + ")"
                                : "on its bound";
  return "the optimum lies at " + what + ", " + where + ", where " + term + " vanishes: " + consequence;
}
