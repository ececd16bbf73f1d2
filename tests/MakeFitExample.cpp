// Writes the data of the fit example: the first Piola-Kirchhoff stress that
// `fnv drive examples/cyclic-loading.toml examples/cyclic-loading.csv
// --measure pk1` computes (the same runner), plus Gaussian noise of standard
// deviation 0.05 from seed 12, as time,stretch,stress rows.
//
//   make-fit-example examples

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"
#include "NumericTable.h"
#include "PortableNormal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-fit-example FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const Material material = MaterialFile::Read(folder + "/cyclic-loading.toml");
  const NumericTable table = NumericTable::Read(folder + "/cyclic-loading.csv");
  const LoadingHistory history = LoadingHistory::FromTable(table, TestMode::Uniaxial, 0, 1);
  HistoryRunner runner(material, HistoryRunner::Measure::PK1);
  const std::vector<double> stress = runner.RunAxial(history);
  PortableNormal noise(12);
  std::ofstream out(folder + "/fit-cyclic-data.csv", std::ios::binary | std::ios::trunc);
  out << "# The cyclic-loading example's first Piola-Kirchhoff stress (fnv drive --measure pk1)\n"
         "# plus Gaussian noise of standard deviation 0.05, seed 12 (made by make-fit-example).\n"
         "time,stretch,stress\n";
  for (std::size_t i = 0; i < stress.size(); ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.7g", stress[i] + 0.05 * noise());
    out << table.Rows()[i].fields[0].text << ',' << table.Rows()[i].fields[1].text << ',' << value << '\n';
  }
  out.close();
  if (!out) {
    std::cerr << "make-fit-example: cannot write " << folder << "/fit-cyclic-data.csv\n";
    return 1;
  }
  return 0;
}
