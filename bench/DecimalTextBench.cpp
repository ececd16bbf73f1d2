// Reading one field of a general history, as `fnv drive` does: texts of 17
// significant digits (%.17g), the shortest texts (to_chars) and texts of six
// decimals of doubles of magnitude 1e-3 to 1e3, both signs, read by std::from_chars, by DecimalText
// alone, and by RowReader::ParseNumber (its short decimal, then DecimalText,
// then from_chars). Time per field; instructions per field with callgrind:
//
//   build/release/bench/DecimalTextBench
//   valgrind --tool=callgrind build/release/bench/DecimalTextBench --benchmark_filter=DecimalText/0

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "DecimalText.h"
#include "RowReader.h"

namespace {

// 4096 fields: state.range(0) 0 for %.17g, 1 for the shortest text, 2 for
// six decimals (%.6f, as the stretches of the examples).
std::vector<std::string> Fields(int form) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> exponent(-3, 3);
  std::vector<std::string> fields;
  char buffer[64];
  for (int i = 0; i < 4096; ++i) {
    const double value = std::pow(10.0, exponent(random)) * (random() % 2 ? -1 : 1);
    if (form == 1)
      *std::to_chars(buffer, buffer + sizeof buffer, value).ptr = '\0';
    else
      std::snprintf(buffer, sizeof buffer, form == 0 ? "%.17g" : "%.6f", value);
    fields.emplace_back(buffer);
  }
  return fields;
}

template <typename Reader>
void ReadFields(benchmark::State& state, Reader read) {
  const std::vector<std::string> fields = Fields(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  double value = 0.0;
  for (auto _ : state) {
    const std::string& field = fields[i++ & 4095];
    if (!read(field, value)) state.SkipWithError("a field is refused");
    benchmark::DoNotOptimize(value);
  }
}

void BM_FromChars(benchmark::State& state) {
  ReadFields(state, [](const std::string& field, double& value) {
    return std::from_chars(field.data(), field.data() + field.size(), value).ec == std::errc();
  });
}
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1)->Arg(2);

void BM_DecimalText(benchmark::State& state) {
  ReadFields(state, [](const std::string& field, double& value) { return DecimalText::Read(field, value); });
}
BENCHMARK(BM_DecimalText)->Arg(0)->Arg(1)->Arg(2);

void BM_ParseNumber(benchmark::State& state) {
  ReadFields(state, [](const std::string& field, double& value) { return RowReader::ParseNumber(field, value); });
}
BENCHMARK(BM_ParseNumber)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
