// Speed of `fnv fit`: five free parameters of the cyclic example's material
// (equilibrium.c1, the tied exponent, viscous.c1, viscosity.mu, mullins.beta)
// fitted to 3181 points in two records, the fit example's noisy cyclic data
// (1981 rows) and a compression ramp with a hold (1200 rows) made by the
// model from the same material plus noise, on 1, 2 and 4 threads; and on one
// thread the cyclic record alone (five parameters) and the three relaxation
// records of the multiple-relaxation example as one chain with noise (four
// parameters). The second argument: 1 exact sensitivities, 0 central
// differences.
//
//   build/release/bench/FitBench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "FitCommand.h"
#include "FitFile.h"
#include "FitResiduals.h"
#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"
#include "OutputFile.h"

namespace {

std::string Example(const std::string& name) { return std::string(QUORVEL_SOURCE_DIR) + "/examples/" + name; }

std::string Compression(const std::vector<double>& stress) {
  std::string text = "time,stretch,stress\n";
  char line[80];
  for (int row = 0; row < 1200; ++row) {
    const double stretch = row < 200 ? 1.0 - 0.001 * row : 0.8;
    // A fixed, portable perturbation of the model's stress (amplitude 0.02).
    const double noise = stress.empty() ? 0.0 : 0.02 * std::sin(12.9898 * row) * std::sqrt(2.0);
    std::snprintf(line, sizeof line, "%.1f,%.17g,%.17g\n", 0.1 * row, stretch,
                  stress.empty() ? 1.0 : stress[row] + noise);
    text += line;
  }
  return text;
}

void Put(const std::string& path, const std::string& text) {
  OutputFile file(path);
  file.Write(text);
  file.Commit();
}

// The fit folder under the system's temporary folder.
FitSetup MakeSpec(const std::string& dir) {
  Put(dir + "/truth.toml", MaterialFile::ToToml(MaterialFile::Read(Example("cyclic-loading.toml"))));
  Material start = MaterialFile::Read(Example("fit-cyclic-start.toml"));
  start.Set("mullins.beta", 5.0);
  Put(dir + "/start.toml", MaterialFile::ToToml(start));
  auto fit = [&](const std::string& material) {
    std::string text = "material = \"" + material + "\"\n";
    for (const char* key : {"equilibrium.c1", "equilibrium.c2", "viscous.c1", "viscosity.mu", "mullins.beta"})
      text += std::string("[[parameter]]\nkey = \"") + key + "\"\n";
    text += "[[experiment]]\ndata = \"" + Example("fit-cyclic-data.csv") + "\"\nmeasure = \"pk1\"\nnoise = 0.05\n";
    text += "[[experiment]]\ndata = \"compression.csv\"\nmeasure = \"cauchy\"\nnoise = 0.02\n";
    Put(dir + "/fit.toml", text);
    return FitFile::Read(dir + "/fit.toml");
  };
  Put(dir + "/compression.csv", Compression({}));
  const FitSetup truth = fit("truth.toml");
  std::vector<std::vector<double>> stress;
  FitResiduals::ModelStress(truth.material, {&truth.experiments[1]}, stress);
  Put(dir + "/compression.csv", Compression(stress[0]));
  return fit("start.toml");
}

// The relaxation chain: runs 1 to 3 of the example (3002 rows each) through
// the example's material, plus a fixed perturbation of amplitude 0.002.
FitSetup MakeRelaxation(const std::string& dir) {
  const Material truth = MaterialFile::Read(Example("multiple-relaxation.toml"));
  Material start = truth;
  for (const char* key : {"equilibrium.c1", "viscous.c1", "viscosity.mu"}) start.Set(key, 1.3 * truth.Get(key));
  start.Set("equilibrium.c2", 0.85 * truth.Get("equilibrium.c2"));
  start.Set("viscous.c2", start.Get("equilibrium.c2"));
  Put(dir + "/start.toml", MaterialFile::ToToml(start));
  HistoryRunner runner(truth, HistoryRunner::Measure::Cauchy);
  std::string fit = "material = \"start.toml\"\n";
  for (const char* key : {"equilibrium.c1", "equilibrium.c2", "viscous.c1", "viscosity.mu"})
    fit += std::string("[[parameter]]\nkey = \"") + key + "\"\n";
  for (int run = 1; run <= 3; ++run) {
    const std::string name = "multiple-relaxation-" + std::to_string(run) + ".csv";
    const LoadingHistory history = LoadingHistory::Read(Example(name));
    const std::vector<double> stress = runner.RunAxial(history);
    std::string text = "time,stretch,stress\n";
    char line[96];
    for (std::size_t row = 0; row < history.Size(); ++row) {
      const double noise = 0.002 * std::sin(12.9898 * (row + 3000 * run)) * std::sqrt(2.0);
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", history.Time(row), history.Deformation(row)[0],
                    stress[row] + noise);
      text += line;
    }
    Put(dir + "/" + name, text);
    fit += "[[experiment]]\ndata = \"" + name + "\"\nmeasure = \"cauchy\"\nnoise = 0.002\nchain = \"specimen\"\n";
  }
  Put(dir + "/fit.toml", fit);
  return FitFile::Read(dir + "/fit.toml");
}

// The fit example's cyclic record alone with the five parameters.
FitSetup MakeCyclic(const std::string& dir) {
  Material start = MaterialFile::Read(Example("fit-cyclic-start.toml"));
  start.Set("mullins.beta", 5.0);
  Put(dir + "/start.toml", MaterialFile::ToToml(start));
  std::string text = "material = \"start.toml\"\n";
  for (const char* key : {"equilibrium.c1", "equilibrium.c2", "viscous.c1", "viscosity.mu", "mullins.beta"})
    text += std::string("[[parameter]]\nkey = \"") + key + "\"\n";
  text += "[[experiment]]\ndata = \"" + Example("fit-cyclic-data.csv") + "\"\nmeasure = \"pk1\"\nnoise = 0.05\n";
  Put(dir + "/fit.toml", text);
  return FitFile::Read(dir + "/fit.toml");
}

void RunFit(benchmark::State& state, FitSetup setup, int threads, const std::string& dir) {
  setup.exact_jacobian = state.range(1) != 0;
  int iterations = 0;
  bool errorBars = false;
  LeastSquares::EvaluationCounts counts;
  for (auto _ : state) {
    const FitOutcome outcome = FitCommand::Fit(setup, threads);
    iterations = outcome.result.iterations;
    errorBars = outcome.result.ErrorBars();
    counts = outcome.result.evaluations;
    benchmark::DoNotOptimize(outcome.result.estimates.data());
  }
  state.counters["solver_iterations"] = iterations;
  state.counters["error_bars"] = errorBars;
  state.counters["jacobians"] = static_cast<double>(counts.jacobian_points);
  state.counters["model_runs"] = static_cast<double>(counts.runs + counts.sensitivity_runs + counts.difference_runs);
  if (!std::getenv("FIT_BENCH_KEEP")) std::filesystem::remove_all(dir);
}

// FIT_BENCH_KEEP=FOLDER keeps each problem's fit folder under FOLDER, for
// timing another build's `fnv fit` on the same files.
std::string TempFolder() {
  if (const char* keep = std::getenv("FIT_BENCH_KEEP")) {
    static int count = 0;
    const std::string dir = std::string(keep) + "/problem-" + std::to_string(++count);
    std::filesystem::create_directories(dir);
    return dir;
  }
  char pattern[] = "/tmp/fit-bench-XXXXXX";
  return mkdtemp(pattern);
}

void BM_FitCyclicRecord(benchmark::State& state) {
  const std::string dir = TempFolder();
  RunFit(state, MakeCyclic(dir), 1, dir);
}
BENCHMARK(BM_FitCyclicRecord)->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FitRelaxationChain(benchmark::State& state) {
  const std::string dir = TempFolder();
  RunFit(state, MakeRelaxation(dir), 1, dir);
}
BENCHMARK(BM_FitRelaxationChain)->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FitFiveParameters(benchmark::State& state) {
  char pattern[] = "/tmp/fit-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  FitSetup setup = MakeSpec(dir);
  setup.exact_jacobian = state.range(1) != 0;
  int iterations = 0;
  bool errorBars = false;
  for (auto _ : state) {
    const FitOutcome outcome = FitCommand::Fit(setup, static_cast<int>(state.range(0)));
    iterations = outcome.result.iterations;
    errorBars = outcome.result.ErrorBars();
    benchmark::DoNotOptimize(outcome.result.estimates.data());
  }
  state.counters["points"] = 3181;
  state.counters["solver_iterations"] = iterations;
  state.counters["error_bars"] = errorBars;
  for (const char* name : {"/truth.toml", "/start.toml", "/fit.toml", "/compression.csv"})
    std::remove((dir + name).c_str());
  std::remove(dir.c_str());
}
BENCHMARK(BM_FitFiveParameters)->Args({1, 1})->Args({2, 1})->Args({4, 1})->Args({1, 0})->Args({2, 0})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The examples' fits (their files as they are, exact Jacobians): the
// hyperelastic joint fit of three modes and the cyclic fit. Second argument:
// threads, 0 the default (FitCommand::DefaultThreads), -1 every core (the
// default before it followed the fit's rows).
void BM_FitExample(benchmark::State& state) {
  const FitSetup setup = FitFile::Read(Example(state.range(0) == 0 ? "fit-hyperelastic.toml" : "fit-cyclic.toml"));
  const int threads = state.range(1) == 0    ? FitCommand::DefaultThreads(setup)
                      : state.range(1) == -1 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                             : static_cast<int>(state.range(1));
  for (auto _ : state) {
    const FitOutcome outcome = FitCommand::Fit(setup, threads);
    benchmark::DoNotOptimize(outcome.result.estimates.data());
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_FitExample)
    ->ArgNames({"cyclic", "threads"})
    ->Args({0, -1})->Args({0, 0})->Args({0, 1})->Args({1, -1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
