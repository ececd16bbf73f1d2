// Speed of the solver interface's material-point update: one increment with
// its exact tangent and without it, against one stress update of the model
// (FNVModel::CalculateStress) on the same material and a step of the same
// deformation, for the cyclic example's material (Humphrey, Panda viscosity,
// Mullins softening) and a neo-Hookean one of constant viscosity.
//
//   build/release/bench/SolverBench

#include <benchmark/benchmark.h>

#include <string>

#include "FNVModel.h"
#include "MaterialFile.h"
#include "SolverBenchCases.h"
#include "SolverUpdate.h"

namespace {

using solverbench::Chosen;
using solverbench::kDt;
using solverbench::kF1;
using solverbench::kFn;

void BM_SolverUpdate(benchmark::State& state) {
  const Material material = Chosen(static_cast<int>(state.range(0)));
  const bool tangent = state.range(1) != 0;
  const SolverParameters p = SolverParameters::FromMaterial(material, 1000.0);
  // The state after the first increment, so that q and M are in use.
  std::array<double, SolverLayout::kState> stateN{};
  stateN = SolverUpdate(p, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, kFn, kDt, stateN.data(), false).state;
  int substeps = 0;
  for (auto _ : state) {
    const SolverResult r = SolverUpdate(p, kFn, kF1, kDt, stateN.data(), tangent);
    substeps = r.substeps;
    benchmark::DoNotOptimize(r);
  }
  state.counters["substeps"] = substeps;
}
BENCHMARK(BM_SolverUpdate)->ArgNames({"material", "tangent"})->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0});

// One stress update of the model, stepping between the same two F back and
// forth (each call takes F_old from the call before).
void BM_ModelStressUpdate(benchmark::State& state) {
  const Material material = Chosen(static_cast<int>(state.range(0)));
  FNVModel model;
  material.Configure(model);
  HelperFunction h;
  Tensor Fa(3, Vector(3)), Fb(3, Vector(3)), Fold(3, Vector(3)), Be(3, Vector(3)), Soe(3, Vector(3, 0.0)),
      stress(3, Vector(3, 0.0));
  h.CopyToTensor(kFn, Fa);
  h.CopyToTensor(kF1, Fb);
  h.CopyToTensor(kFn, Fold);
  h.CopyToTensor(h.Multiply(kFn, h.Transpose(kFn)), Be);
  bool forth = true;
  for (auto _ : state) {
    model.CalculateStress(forth ? Fb : Fa, Fold, Soe, Be, kDt, stress, FNVModel::CauchyStress,
                          FNVModel::MultiaxialLoading);
    forth = !forth;
    benchmark::DoNotOptimize(stress);
  }
}
BENCHMARK(BM_ModelStressUpdate)->ArgNames({"material"})->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
