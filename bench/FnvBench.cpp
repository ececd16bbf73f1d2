// Speed of the fnv history runner: one million and a hundred thousand steps
// of the cyclic example's material (Humphrey, Panda viscosity, Mullins
// softening) along its triangle wave, and a whole `fnv drive` of the cyclic
// example into a file. bench/drive_from_python.py times the same hundred
// thousand steps driven from Python.
//
//   build/release/bench/FnvBench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "DriveCommand.h"
#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"

namespace {

std::string Example(const std::string& name) { return std::string(QUORVEL_SOURCE_DIR) + "/examples/" + name; }

// The example's three cycles repeated until `rows` rows, 0.1 s apart.
LoadingHistory Steps(std::size_t rows) {
  const LoadingHistory cycle = LoadingHistory::Read(Example("cyclic-loading.csv"));
  LoadingHistory history(TestMode::Uniaxial, "steps");
  const std::size_t period = cycle.Size() - 1;  // the last row equals the first of the next round
  for (std::size_t row = 0; row < rows; ++row)
    history.Append(0.1 * static_cast<double>(row), 0.1, cycle.Deformation(row % period));
  return history;
}

void RunSteps(benchmark::State& state, std::size_t rows) {
  const Material material = MaterialFile::Read(Example("cyclic-loading.toml"));
  const LoadingHistory history = Steps(rows);
  double last = 0.0;
  for (auto _ : state) {
    HistoryRunner runner(material, HistoryRunner::Measure::PK1);
    runner.Run(history, [&last](std::size_t, const Tensor&, const Tensor& stress) { last = stress[0][0]; });
    benchmark::DoNotOptimize(last);
  }
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(history.Size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MillionStepHistory(benchmark::State& state) { RunSteps(state, 1000000); }
BENCHMARK(BM_MillionStepHistory)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void BM_HundredThousandStepHistory(benchmark::State& state) { RunSteps(state, 100000); }
BENCHMARK(BM_HundredThousandStepHistory)->Unit(benchmark::kMillisecond);

// Reading both files, running 1981 steps and writing the result.
void BM_DriveCyclicExample(benchmark::State& state) {
  char folder[] = "/tmp/fnv-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  DriveCommand::Options options;
  options.material = Example("cyclic-loading.toml");
  options.histories = {Example("cyclic-loading.csv")};
  options.folder = folder;
  options.measure = HistoryRunner::Measure::PK1;
  for (auto _ : state) {
    if (DriveCommand::Run(options) != 0) state.SkipWithError("fnv drive failed");
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DriveCyclicExample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
