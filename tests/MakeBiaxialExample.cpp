// Writes the data of the biaxial fit example: three protocols of planar
// biaxial tension of the material FOLDER/biaxial-tissue.toml in its
// equilibrium response, the second Piola-Kirchhoff stresses S11 and S22, plus
// Gaussian noise from seed 5.
//
//   make-biaxial-example examples

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"
#include "PortableNormal.h"

namespace {

// A protocol: the Green strain of each axis grows in proportion, E2 = ratio E1
// (or E1 = ratio E2), to the largest stretch 1.25 of the leading axis.
struct Protocol {
  const char* name;
  double ratio1, ratio2;  // each axis's share of the leading strain
};

const double kNoise = 0.2;  // kPa
const int kPoints = 25;

std::string DataFile(const Material& material, const Protocol& p, PortableNormal& normal) {
  const double top = 0.5 * (1.25 * 1.25 - 1.0);  // the leading axis's largest Green strain
  std::vector<std::string> stretches;
  LoadingHistory history(LoadingHistory::Loading{TestMode::Biaxial, Response::Equilibrium, -1}, "");
  char text[40];
  for (int i = 1; i <= kPoints; ++i) {
    const double strain = top * i / kPoints;
    double l[2];
    std::string row;
    for (int a = 0; a < 2; ++a) {
      std::snprintf(text, sizeof text, "%.6g", std::sqrt(1.0 + 2.0 * strain * (a == 0 ? p.ratio1 : p.ratio2)));
      l[a] = std::strtod(text, nullptr);  // the model runs on what the file says
      row += std::string(a ? "," : "") + text;
    }
    stretches.push_back(row);
    history.Append(0.0, 0.0, l);
  }
  HistoryRunner runner(material, HistoryRunner::Measure::PK2);
  const std::vector<double> s11 = runner.RunComponent(history, Component{0, 0});
  HistoryRunner again(material, HistoryRunner::Measure::PK2);
  const std::vector<double> s22 = again.RunComponent(history, Component{1, 1});
  std::string file = std::string("# biaxial protocol ") + p.name +
                     ", equilibrium response: S11 and S22 of fnv drive (kPa) plus Gaussian noise\n"
                     "# of standard deviation 0.2 (made by make-biaxial-example)\n"
                     "stretch_1,stretch_2,stress_11,stress_22\n";
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    file += stretches[i];
    for (const double stress : {s11[i], s22[i]}) {
      std::snprintf(text, sizeof text, ",%.7g", stress + kNoise * normal());
      file += text;
    }
    file += "\n";
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-biaxial-example FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const Material material = MaterialFile::Read(folder + "/biaxial-tissue.toml");
  PortableNormal normal(5);
  const Protocol protocols[] = {{"equal", 1.0, 1.0}, {"axis-1", 1.0, 0.5}, {"axis-2", 0.5, 1.0}};
  for (const Protocol& p : protocols) {
    const std::string path = folder + "/fit-biaxial-" + p.name + ".csv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << DataFile(material, p, normal);
    out.close();
    if (!out) {
      std::cerr << "make-biaxial-example: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
