// The shortest text of a double: ShortestDigits::Write against the
// std::to_chars call it replaces, on stress-like values (16 to 17 significant
// digits, magnitudes 1e-3 to 1e3, both signs: stress:1), the same over 1e-6
// to 1e6, where scientific notation and longer integer parts come in
// (stress:2), and on short decimals (four places after the point: stress:0).
//
//   build/release/bench/ShortestDigitsBench
//   valgrind --tool=callgrind --toggle-collect='ShortestDigits::Write*'
//     --toggle-collect='*WriteRare*'
//     build/release/bench/ShortestDigitsBench --benchmark_filter=Shortest/stress:1
// (instructions of the collected function over its calls: callgrind_annotate
// --inclusive=yes; the second toggle counts the rare values' path, which Write
// enters by a jump, not a call; the same with --toggle-collect='*to_chars*'
// and ToChars).

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "ShortestDigits.h"

namespace {

std::vector<double> Values(int family) {
  std::mt19937_64 random(5);
  const double decades = family == 2 ? 6.0 : 3.0;
  std::uniform_real_distribution<double> logMagnitude(-decades, decades);
  std::vector<double> values(4096);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double magnitude = std::pow(10.0, logMagnitude(random));
    const double value = family != 0 ? magnitude : std::round(magnitude * 1e4) / 1e4;
    values[i] = i % 2 == 0 ? value : -value;
  }
  return values;
}

template <typename Write>
void Run(benchmark::State& state, Write write) {
  const std::vector<double> values = Values(static_cast<int>(state.range(0)));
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

void BM_ToChars(benchmark::State& state) { Run(state, ToChars); }
void BM_Shortest(benchmark::State& state) { Run(state, ShortestDigits::Write); }
BENCHMARK(BM_ToChars)->ArgName("stress")->Arg(1)->Arg(2)->Arg(0);
BENCHMARK(BM_Shortest)->ArgName("stress")->Arg(1)->Arg(2)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
