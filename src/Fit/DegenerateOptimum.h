#ifndef FNV_DEGENERATEOPTIMUM_H
#define FNV_DEGENERATEOPTIMUM_H

#include <string>
#include <vector>

#include "FitCommand.h"
#include "FitFile.h"

// An estimate within one standard error of a value at which a term of the
// model vanishes or two parameters become one (docs/model.md, "Degenerate
// optima"): the optimum is then one of a simpler model, and what the term
// carried is not determined by the data.
struct DegenerateOptimum {
  std::string what;         // "viscosity.xi = 0", "viscosity.tau_max = viscosity.tau_min"
  double distance = 0.0;    // estimate minus the degenerate value (of the difference for a pair)
  double standard_error = 0.0;  // of that distance, from the covariance that leads the report
  std::string term;         // the term that vanishes
  std::string consequence;  // what follows for the model and the other parameters

  // Of the free parameters, by the fit's covariance (also when the report
  // shows no error bars), or held on a bound at the value.
  static std::vector<DegenerateOptimum> Find(const FitSetup& setup, const FitOutcome& outcome);
  std::string Warning() const;
};

#endif
