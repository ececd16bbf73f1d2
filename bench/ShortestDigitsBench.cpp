// The shortest text of a double: ShortestDigits::Write against the
// std::to_chars call it replaces, on stress-like values (16 to 17 significant
// digits, magnitudes 1e-3 to 1e3, both signs) and on short decimals.
//
//   build/release/bench/ShortestDigitsBench
//   valgrind --tool=callgrind --toggle-collect='ShortestDigits::Write*'
//     build/release/bench/ShortestDigitsBench --benchmark_filter=Shortest/stress:1
// (instructions of the collected function over its calls: callgrind_annotate
// --inclusive=yes; the same with --toggle-collect='*to_chars*' and ToChars).

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "ShortestDigits.h"

namespace {

std::vector<double> Values(bool stress) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> logMagnitude(-3.0, 3.0);
  std::vector<double> values(4096);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double magnitude = std::pow(10.0, logMagnitude(random));
    const double value = stress ? magnitude : std::round(magnitude * 1e4) / 1e4;
    values[i] = i % 2 == 0 ? value : -value;
  }
  return values;
}

template <typename Write>
void Run(benchmark::State& state, bool stress, Write write) {
  const std::vector<double> values = Values(stress);
  char buffer[64];
  for (auto _ : state) {
    for (const double value : values) {
      char* end = write(value, buffer);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

char* ToChars(double value, char* out) { return std::to_chars(out, out + 32, value).ptr; }

void BM_ToChars(benchmark::State& state) { Run(state, state.range(0) != 0, ToChars); }
void BM_Shortest(benchmark::State& state) { Run(state, state.range(0) != 0, ShortestDigits::Write); }
BENCHMARK(BM_ToChars)->ArgName("stress")->Arg(1)->Arg(0);
BENCHMARK(BM_Shortest)->ArgName("stress")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
