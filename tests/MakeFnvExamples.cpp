// Writes the loading histories of the two model cases into a folder, as
// examples for `fnv drive`: cyclic-loading.csv and multiple-relaxation-1.csv,
// -2.csv, -3.csv. Times as short decimals, stretches as the shortest text
// that reads back to the case's double.
//
//   make-fnv-examples examples

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CaseHistories.h"

namespace {

std::string Shortest(double value) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool Write(const std::string& path, const std::string& comment, const std::vector<double>& stretches) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << comment << "time,stretch\n";
  for (std::size_t step = 0; step < stretches.size(); ++step)
    out << casehistories::TenthsText(static_cast<int>(step)) << ',' << Shortest(stretches[step]) << '\n';
  out.close();
  if (!out) std::cerr << "make-fnv-examples: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-fnv-examples FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<double> cyclic;
  for (int step = 0; step < casehistories::kCyclicRows; ++step) cyclic.push_back(casehistories::CyclicStretch(step));
  bool ok = Write(folder + "/cyclic-loading.csv",
                  "# Three cycles of a triangular uniaxial stretch 1 -> 1.5323 -> 1, 66 s each, 0.1 s\n"
                  "# apart: the loading of the Fig3aCyclicLoading case (made by make-fnv-examples).\n",
                  cyclic);
  for (int run = 0; run < casehistories::kRelaxationRuns; ++run) {
    const std::string k = std::to_string(run + 1);
    const std::string target = run == 0 ? "0.9" : run == 1 ? "0.8" : "0.7";
    ok = Write(folder + "/multiple-relaxation-" + k + ".csv",
               "# Relaxation run " + k + " of the Fig3bMultipleStressRelaxation case: the stretch ramps at\n"
               "# 0.01/s to " + target + " and is held to 299.9 s (made by make-fnv-examples).\n",
               casehistories::RelaxationStretches(run)) && ok;
  }
  return ok ? 0 : 1;
}
