/*
 * Carries one material-point call from the solver to SolverUpdate and back. umat_ has
 * UmatProps::Read approve the sizes and properties, turns the Fortran gradients into Tensor3, runs
 * the update, and copies stress, tangent and state out only when the status is Ok. A refused call
 * passes through KeepFinite, then either lowers PNEWDT or ends in Stop, with one message in both
 * cases. No data is kept between calls: the history travels in statev.
 */
#include "Umat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SolverUpdate.h"
#include "UmatMessage.h"
#include "UmatProps.h"

// The solver's termination routine (Abaqus XIT), when the program has one.
extern "C" void xit_() __attribute__((weak));

namespace {

// PNEWDT asked for when a smaller increment can help and the update gives no
// ratio of its own: a quarter, the solvers' usual cut.
constexpr double kCutBackRatio = 0.25;

// Fortran stores columns one after another, so f[3] is F[0][1]; swapping the indices would hand
// the update the transpose.
Tensor3 FromFortran(const double* f) {
  Tensor3 F{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) F[i][j] = f[i + 3 * j];
  return F;
}

// A status not listed here sends the call to Stop, so a new recoverable status has to be added to
// this list.
bool CutBackHelps(SolverStatus status) {
  return status == SolverStatus::CutBack || status == SolverStatus::NonFiniteInput ||
         status == SolverStatus::NonPositiveJacobian;
}

// No stress that is not finite leaves the call, whatever came in.
void KeepFinite(double* stress, int ntens) {
  bool finite = true;
  for (int k = 0; k < ntens; ++k) finite = finite && std::isfinite(stress[k]);
  // One NaN or infinity clears the whole vector, finite entries included.
  if (!finite)
    for (int k = 0; k < ntens; ++k) stress[k] = 0.0;
}

void Stop(int element, int point, const char* name, std::size_t length, const char* rule) {
  // This tests an address: the weak symbol is null when nothing linked defines it. The message
  // goes out first because abort() does not return and xit_ may not.
  if (xit_) {
    UmatMessage::Write(element, point, name, length, rule, "stopping the analysis (XIT)");
    xit_();
  } else {
    UmatMessage::Write(element, point, name, length, rule,
                       "stopping the analysis (abort: the program has no XIT)");
    std::abort();
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void umat_(double* stress, double* statev, double* ddsdde, double*, double*, double* scd, double*,
                      double*, double*, double*, const double*, const double*, const double*,
                      const double* dtime, const double*, const double*, const double*, const double*,
                      const char* cmname, const int* ndi, const int* nshr, const int* ntens, const int* nstatv,
                      const double* props, const int* nprops, const double*, const double*, double* pnewdt,
                      const double*, const double* dfgrd0, const double* dfgrd1, const int* noel,
                      const int* npt, const int*, const int*, const int*, const int*, size_t cmname_length) {
  const int element = noel ? *noel : 0;
  const int point = npt ? *npt : 0;
  SolverParameters parameters;
  UmatProps::Rule rule;
  // This has to come first: the loops below use a fixed 6 and kStateVariables, which fit the
  // caller's arrays only once the sizes have passed.
  if (!UmatProps::Read(*ntens, *ndi, *nshr, *nstatv, props, *nprops, parameters, rule)) {
    // Only the first NTENS entries are the caller's stress.
    if (*ntens > 0) KeepFinite(stress, *ntens);
    Stop(element, point, cmname, cmname_length, rule.text);
    // Reached only when the solver's XIT returns.
    return;
  }
  const SolverResult result =
      SolverUpdate(parameters, FromFortran(dfgrd0), FromFortran(dfgrd1), *dtime, statev, true);
  if (result.status != SolverStatus::Ok) {
    KeepFinite(stress, UmatProps::kTensor);
    if (CutBackHelps(result.status)) {
      // A suggestion counts only strictly between 0 and 1; a NaN fails both comparisons and gives
      // kCutBackRatio.
      const double ratio = result.status == SolverStatus::CutBack && result.suggestedRatio > 0.0 &&
                                   result.suggestedRatio < 1.0
                               ? result.suggestedRatio
                               : kCutBackRatio;
      // Only ever lowers the request: 1.0 becomes 0.25, while 0.1 stays. Written as a negation so
      // that a NaN in PNEWDT is replaced too.
      if (!(*pnewdt <= ratio)) *pnewdt = ratio;
      char route[64];
      std::snprintf(route, sizeof route, "a smaller increment requested (PNEWDT %.3g)", *pnewdt);
      UmatMessage::Write(element, point, cmname, cmname_length, result.reason, route);
    } else {
      Stop(element, point, cmname, cmname_length, result.reason);
    }
    return;
  }
  const int voigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 6; ++k) stress[k] = result.cauchy[voigt[k][0]][voigt[k][1]];
  // Column-major again, with NTENS = 6 as the stride: row 0, column 1 lands in ddsdde[6].
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) ddsdde[i + 6 * j] = result.ddsdde[i][j];
  // Entry 10 is returned twice, here in STATEV and below as SCD.
  for (int k = 0; k < UmatProps::kStateVariables; ++k) statev[k] = result.state[k];
  *scd = result.state[10];
}
