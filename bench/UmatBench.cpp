// Speed of one call of the user material as a solver makes it (umat_: the
// sizes and PROPS checked, F from Fortran's layout, the update with its
// tangent, STRESS, DDSDDE and STATEV written) against the update alone on
// the same material and increment, for the cyclic example's material and a
// neo-Hookean one of constant viscosity: what the adapter costs.
//
//   build/release/bench/UmatBench

#include <benchmark/benchmark.h>

#include <array>

#include "SolverBenchCases.h"
#include "SolverUpdate.h"
#include "Umat.h"

namespace {

using solverbench::Chosen;
using solverbench::kDt;
using solverbench::kF1;
using solverbench::kFn;

struct Point {
  SolverParameters parameters;
  std::array<double, SolverLayout::kProps> props{};
  std::array<double, SolverLayout::kState> state{};
  explicit Point(int which) : parameters(SolverParameters::FromMaterial(Chosen(which), 1000.0)) {
    parameters.ToProps(props.data());
    state = SolverUpdate(parameters, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, kFn, kDt, state.data(), false).state;
  }
};

void BM_UmatCall(benchmark::State& state) {
  const Point point(static_cast<int>(state.range(0)));
  double f0[9], f1[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      f0[i + 3 * j] = kFn[i][j];
      f1[i + 3 * j] = kF1[i][j];
    }
  double stress[6] = {}, ddsdde[36] = {}, statev[12], zero = 0, unused[9] = {}, time[2] = {0, 0}, pnewdt = 1;
  const int ndi = 3, nshr = 3, ntens = 6, nstatv = 12, nprops = 19, one = 1;
  for (auto _ : state) {
    for (int k = 0; k < 12; ++k) statev[k] = point.state[k];  // the committed state, as a solver passes it
    umat_(stress, statev, ddsdde, &zero, &zero, &zero, &zero, unused, unused, &zero, unused, unused, time, &kDt,
          &zero, &zero, &zero, &zero, "BENCH", &ndi, &nshr, &ntens, &nstatv, point.props.data(), &nprops, unused,
          unused, &pnewdt, &zero, f0, f1, &one, &one, &one, &one, &one, &one, 5);
    benchmark::DoNotOptimize(stress);
    benchmark::DoNotOptimize(ddsdde);
  }
}
BENCHMARK(BM_UmatCall)->ArgNames({"material"})->Arg(0)->Arg(1);

void BM_UpdateAlone(benchmark::State& state) {
  const Point point(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const SolverResult r = SolverUpdate(point.parameters, kFn, kF1, kDt, point.state.data(), true);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UpdateAlone)->ArgNames({"material"})->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
