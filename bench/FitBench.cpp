// Speed of `fnv fit`: five free parameters of the cyclic example's material
// (equilibrium.c1, the tied exponent, viscous.c1, viscosity.mu, mullins.beta)
// fitted to 3181 points in two records, the fit example's noisy cyclic data
// (1981 rows) and a compression ramp with a hold (1200 rows) made by the
// model from the same material plus noise, on 1, 2 and 4 threads.
//
//   build/release/bench/FitBench

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "FitCommand.h"
#include "FitFile.h"
#include "FitResiduals.h"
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

void BM_FitFiveParameters(benchmark::State& state) {
  char pattern[] = "/tmp/fit-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const FitSetup setup = MakeSpec(dir);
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
BENCHMARK(BM_FitFiveParameters)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
