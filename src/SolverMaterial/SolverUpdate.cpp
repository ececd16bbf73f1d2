#include "SolverUpdate.h"

// Stub: the update follows.
const char* SolverParameters::FromProps(const double*, int, SolverParameters&) { return "not implemented"; }
SolverParameters SolverParameters::FromMaterial(const Material&, double bulkModulus) {
  SolverParameters p;
  p.bulkModulus = bulkModulus;
  return p;
}
void SolverParameters::ToProps(double* props) const {
  for (int i = 0; i < SolverLayout::kProps; ++i) props[i] = 0.0;
}
Material SolverParameters::ToMaterial() const { return Material(); }
const char* SolverParameters::Check() const { return "not implemented"; }

SolverResult SolverUpdate(const SolverParameters&, const Tensor3&, const Tensor3&, double, const double* stateN,
                          bool) {
  SolverResult r;
  for (int i = 0; i < SolverLayout::kState; ++i) r.state[i] = stateN[i];
  r.status = SolverStatus::InvalidParameters;
  r.reason = "not implemented";
  return r;
}
