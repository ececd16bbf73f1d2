#include "CcxUmat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "CorotatedConvention.h"
#include "SolverUpdate.h"
#include "UmatMessage.h"
#include "UmatProps.h"

namespace {

// The cut-back asked for when the update gives no ratio of its own.
constexpr double kCutBackRatio = 0.25;
// ccx's exit status on its own fatal errors.
constexpr int kStopStatus = 201;

}  // namespace

// The Fortran runtime's FLUSH of every unit (the GNU FLUSH subroutine without
// a unit), present in ccx, which is linked with it; absent (null) in a
// program without it.
extern "C" void _gfortran_flush_i4(const int* unit) __attribute__((weak));

namespace {

[[noreturn]] void Stop(int element, int point, const char* name, int length, const char* rule) {
  // ccx calls the material from several threads: the first to stop ends the
  // program, any other waits here for the end. The end is _Exit, not exit:
  // exit would run the libraries' finalizers (the Fortran runtime's among
  // them) while ccx's other threads may still be in their code, and now and
  // then crash the program instead of ending it with its status. So what
  // exit would have written out is written here first: the line, C's
  // streams (the .frd file) and the Fortran units (the .dat file).
  static std::mutex stopping;
  stopping.lock();
  UmatMessage::Write(element, point, name, length > 0 ? static_cast<std::size_t>(length) : 0, rule,
                     "stopping CalculiX (exit status 201)");
  std::fflush(nullptr);
  if (_gfortran_flush_i4 != nullptr) _gfortran_flush_i4(nullptr);
  std::_Exit(kStopStatus);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void QUORVELCCX(
    double* stress, double* statev, double* ddsdde, double*, double*, double* scd, double*, double*, double*,
    double*, const double* stran, const double* dstran, const double*, const double* dtime, const double*, const double*,
    const double*, const double*, const char* cmname, const int* ndi, const int* nshr, const int* ntens,
    const int* nstatv, const double* props, const int* nprops, const double*, const double*, double* pnewdt,
    const double*, const double*, const double*, const int* noel, const int* npt, const int*,
    const int*, const int*, const int*, int cmname_length) {
  const int element = noel ? *noel : 0;
  const int point = npt ? *npt : 0;
  SolverParameters parameters;
  UmatProps::Rule rule;
  if (!UmatProps::Read(*ntens, *ndi, *nshr, *nstatv, props, *nprops, parameters, rule))
    Stop(element, point, cmname, cmname_length, rule.text);
  // The increment in the material frame, U_n to U_n+1 from ccx's strains:
  // the update is objective, so its stress there is the corotated stress
  // R^T sigma R and its tangent the rotated one.
  double end[6];
  for (int k = 0; k < 6; ++k) end[k] = stran[k] + dstran[k];
  const Tensor3 U1 = CorotatedConvention::Stretch(end);
  const SolverResult result =
      SolverUpdate(parameters, CorotatedConvention::Stretch(stran), U1, *dtime, statev, true);
  if (result.status != SolverStatus::Ok) {
    const bool smallerHelps = result.status == SolverStatus::CutBack ||
                              result.status == SolverStatus::NonFiniteInput ||
                              result.status == SolverStatus::NonPositiveJacobian;
    if (!smallerHelps) Stop(element, point, cmname, cmname_length, result.reason);
    const double ratio = result.status == SolverStatus::CutBack && result.suggestedRatio > 0.0 &&
                                 result.suggestedRatio < 1.0
                             ? result.suggestedRatio
                             : kCutBackRatio;
    if (!(*pnewdt > 0.0 && *pnewdt <= ratio)) *pnewdt = ratio;
    char route[64];
    std::snprintf(route, sizeof route, "a smaller increment requested (PNEWDT %.3g)", *pnewdt);
    UmatMessage::Write(element, point, cmname, cmname_length > 0 ? static_cast<std::size_t>(cmname_length) : 0,
                       result.reason, route);
    // STRESS and STATEV stay as ccx passed them, and ccx repeats the
    // increment; but it still solves this iteration with DDSDDE, so that
    // gets the isotropic tangent at rest (shear modulus mu0, bulk modulus K),
    // which is never singular.
    const double mu = parameters.law == Material::Law::Humphrey
                          ? 2.0 * (parameters.c1e * parameters.c2e + parameters.c1oe * parameters.c2oe)
                          : 2.0 * (parameters.c1e + parameters.c1oe);
    const double lambda = parameters.bulkModulus - 2.0 * mu / 3.0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        ddsdde[i + 6 * j] = i < 3 && j < 3 ? lambda + (i == j ? 2.0 * mu : 0.0) : (i == j ? mu : 0.0);
    return;
  }
  const CorotatedConvention::Voigt66 H =
      CorotatedConvention::Tangent(CorotatedConvention::Determinant(U1), result.cauchy, result.ddsdde);
  const int voigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 6; ++k) stress[k] = result.cauchy[voigt[k][0]][voigt[k][1]];
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) ddsdde[i + 6 * j] = H[i][j];
  for (int k = 0; k < UmatProps::kStateVariables; ++k) statev[k] = result.state[k];
  *scd = result.state[10];
}
