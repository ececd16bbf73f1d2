// Speed and heap traffic of the model: one stress update in the configuration
// of the cyclic case, the whole cyclic history, and a whole nine-case run.
//
//   build/release/bench/QuorvelBench

#include <benchmark/benchmark.h>

#include <UnitTest++/TestDetails.h>
#include <UnitTest++/TestReporter.h>
#include <UnitTest++/UnitTest++.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "FNVModel.h"
#include "HelperFunction.h"

// Counting global allocation functions: every heap allocation of the program
// passes through here.
namespace {
std::atomic<long long> allocationCount{0};
}

void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The cyclic case's material and triangle-wave stretch, stepped one time step
// per call; starts a new history when one ends. The stretches are computed
// once beforehand, so that the timed step is the stress update alone.
class CyclicHistory {
public:
  CyclicHistory() {
    const double dt = 0.1, time_onecycle = 66.0, FinalStretch = 1.5323, pi = 3.141592;
    const double amp = FinalStretch - 1;
    for (int step = 0; step < kSteps; ++step) {
      double time_reduced = step * dt;
      while (time_reduced > time_onecycle) time_reduced = time_reduced - time_onecycle;
      stretch[step] = (1 + FinalStretch) / 2 + (amp / pi) * asin(sin((2 * pi / time_onecycle) * time_reduced - pi / 2));
      lateral[step] = 1 / sqrt(stretch[step]);
    }
    Restart();
  }

  void Step() {
    if (step == kSteps) Restart();
    F[0][0] = stretch[step];
    F[1][1] = lateral[step];
    F[2][2] = lateral[step];
    const long long before = allocationCount;
    model.CalculateStress(F, F_old, Soe, Be, 0.1, PassiveStress, FNVModel::PK1Stress, FNVModel::UniaxialLoading);
    updateAllocations += allocationCount - before;
    ++step;
  }

  Tensor PassiveStress = Tensor(3, Vector(3, 0.0));
  // Heap allocations inside CalculateStress alone, not the restarts' setup.
  long long updateAllocations = 0;

private:
  void Restart() {
    model = FNVModel();
    Vector NonlinearViscosity = {41.19078, 5.0975, 0.83, 0.3676, 304.505, 2.9683};
    Vector MullinsParam = {4.4756, 8.0, 0.1};
    model.SetHumphreyMaterialParams(0.0001, 10.4027, 0.29269, 10.4027, NonlinearViscosity, MullinsParam);
    F = HObj.Identity(3.0);
    F_old = HObj.Identity(3.0);
    Be = HObj.Identity(3.0);
    Soe = Tensor(3, Vector(3, 0.0));
    step = 0;
  }

  static constexpr int kSteps = 1981;
  double stretch[kSteps], lateral[kSteps];
  HelperFunction HObj;
  FNVModel model;
  Tensor F, F_old, Be, Soe;
  int step = 0;
};

void BM_StressUpdate(benchmark::State& state) {
  CyclicHistory history;
  for (auto _ : state) {
    history.Step();
    benchmark::DoNotOptimize(history.PassiveStress[0][0]);
  }
  state.counters["allocs_per_update"] = benchmark::Counter(static_cast<double>(history.updateAllocations),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StressUpdate);

// Runs the registered cases whose name matches (all when empty) in a
// temporary working folder, with a silent reporter.
class SilentReporter : public UnitTest::TestReporter {
public:
  int failures = 0;
  void ReportTestStart(const UnitTest::TestDetails&) override {}
  void ReportFailure(const UnitTest::TestDetails&, const char*) override { ++failures; }
  void ReportTestFinish(const UnitTest::TestDetails&, float) override {}
  void ReportSummary(int, int, int, float) override {}
};

struct CaseNamed {
  const char* name;
  bool operator()(const UnitTest::Test* test) const {
    return name == nullptr || std::strcmp(test->m_details.testName, name) == 0;
  }
};

void RunCasesInTempFolder(benchmark::State& state, const char* caseName) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string folder = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::filesystem::current_path(folder);
  SilentReporter reporter;
  for (auto _ : state) {
    UnitTest::TestRunner runner(reporter);
    runner.RunTestsIf(UnitTest::Test::GetTestList(), nullptr, CaseNamed{caseName}, 0);
  }
  std::filesystem::current_path(home);
  std::filesystem::remove_all(folder);
  if (reporter.failures != 0) state.SkipWithError("a case failed");
}

void BM_CyclicHistory(benchmark::State& state) { RunCasesInTempFolder(state, "Fig3aCyclicLoading"); }
BENCHMARK(BM_CyclicHistory)->Unit(benchmark::kMillisecond);

void BM_NineCaseRun(benchmark::State& state) { RunCasesInTempFolder(state, nullptr); }
BENCHMARK(BM_NineCaseRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
