// Speed of the fnv history runner: one million and a hundred thousand steps
// of the cyclic example's material (Humphrey, Panda viscosity, Mullins
// softening) along its triangle wave, and a whole `fnv drive` of the cyclic
// example into a file. bench/drive_from_python.py times the same hundred
// thousand steps driven from Python.
//
//   build/release/bench/FnvBench

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "DriveCommand.h"
#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"
#include "TestModes.h"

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

// ---- fnv drive on long generated histories against the model's own
// updates for the same steps. The histories are written once into a
// temporary folder: the cyclic example's triangle wave, 0.1 s apart (times
// with one decimal, stretches with six), or a general history of an
// isochoric stretch with shear (blank-separated, F in 17 digits).

struct Generated {
  std::string folder;
  Generated() {
    char name[] = "/tmp/fnv-bench-XXXXXX";
    if (mkdtemp(name) != nullptr) folder = name;
  }
  ~Generated() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  // The file of `rows` rows of the kind, written on first use.
  std::string File(bool general, std::size_t rows) {
    const std::string path = folder + (general ? "/general-" : "/triangle-") + std::to_string(rows) + ".txt";
    if (std::filesystem::exists(path)) return path;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!general) std::fputs("time,stretch\n", file);
    for (std::size_t r = 0; r < rows; ++r) {
      if (general) {
        const double a = 0.3 * std::sin(static_cast<double>(r) * 0.001);
        std::fprintf(file, "%zu.%02zu %.17g %.17g 0 0 %.17g 0 0 0 1\n", r / 100, r % 100, 1.0 + a, 0.05 * a,
                     1.0 / (1.0 + a));
      } else {
        const double phase = static_cast<double>(r % 1320) / 660.0;
        std::fprintf(file, "%zu.%zu,%.6f\n", r / 10, r % 10, 1.0 + 0.5323 * (phase <= 1.0 ? phase : 2.0 - phase));
      }
    }
    std::fclose(file);
    return path;
  }
};

Generated& Files() {
  static Generated files;
  return files;
}

// The whole `fnv drive` of a generated file into a folder: reading, the
// decimal steps, the checks, the updates and the writing.
void RunDrive(benchmark::State& state, bool general, bool all) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  DriveCommand::Options options;
  options.material = Example("cyclic-loading.toml");
  options.histories = {Files().File(general, rows)};
  options.folder = Files().folder + "/out";
  options.allComponents = all;
  for (auto _ : state) {
    if (DriveCommand::Run(options) != 0) state.SkipWithError("fnv drive failed");
  }
  state.counters["ns/row"] = benchmark::Counter(static_cast<double>(rows) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void BM_DriveUniaxial(benchmark::State& state) { RunDrive(state, false, false); }
void BM_DriveUniaxialAllComponents(benchmark::State& state) { RunDrive(state, false, true); }
void BM_DriveGeneral(benchmark::State& state) { RunDrive(state, true, true); }
BENCHMARK(BM_DriveUniaxial)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DriveUniaxialAllComponents)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_DriveGeneral)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The model's own stress updates (FNVModel::CalculateStress, Tensor
// arguments, its kinematics included) for the steps of the same histories,
// rows made in memory: the speed the drive is held against.
void RunModel(benchmark::State& state, bool general) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const Material material = MaterialFile::Read(Example("cyclic-loading.toml"));
  std::vector<double> controls;
  controls.reserve(rows * (general ? 9 : 1));
  for (std::size_t r = 0; r < rows; ++r) {
    if (general) {
      const double a = 0.3 * std::sin(static_cast<double>(r) * 0.001);
      controls.insert(controls.end(), {1.0 + a, 0.05 * a, 0.0, 0.0, 1.0 / (1.0 + a), 0.0, 0.0, 0.0, 1.0});
    } else {
      const double phase = static_cast<double>(r % 1320) / 660.0;
      controls.push_back(1.0 + 0.5323 * (phase <= 1.0 ? phase : 2.0 - phase));
    }
  }
  const TestMode mode = general ? TestMode::General : TestMode::Uniaxial;
  const double dt = general ? 0.01 : 0.1;
  HelperFunction h;
  double last = 0.0;
  for (auto _ : state) {
    FNVModel model;
    material.Configure(model);
    Tensor F_old{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}, Be = F_old, F = F_old;
    Tensor Soe(3, Vector(3, 0.0)), stress = Soe;
    for (std::size_t r = 0; r < rows; ++r) {
      h.CopyToTensor(TestModes::DeformationGradient(mode, &controls[r * (general ? 9 : 1)]), F);
      model.CalculateStress(F, F_old, Soe, Be, dt, stress, FNVModel::CauchyStress,
                            general ? FNVModel::MultiaxialLoading : FNVModel::UniaxialLoading);
      last = stress[0][0];
    }
    benchmark::DoNotOptimize(last);
  }
  state.counters["ns/row"] = benchmark::Counter(static_cast<double>(rows) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void BM_ModelUniaxial(benchmark::State& state) { RunModel(state, false); }
void BM_ModelGeneral(benchmark::State& state) { RunModel(state, true); }
BENCHMARK(BM_ModelUniaxial)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ModelGeneral)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
