// Writes the data of the hyperelastic fit example: uniaxial, equibiaxial and
// pure-shear records of the material FOLDER/yeoh-rubber.toml in its
// equilibrium response, nominal stress, plus Gaussian noise from seed 7.
//
//   make-hyperelastic-example examples

#include <fstream>
#include <iostream>
#include <string>

#include "JointFitData.h"
#include "MaterialFile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-hyperelastic-example FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const Material material = MaterialFile::Read(folder + "/yeoh-rubber.toml");
  PortableNormal normal(7);
  for (const jointfit::ModeRecord& record : jointfit::ExampleRecords()) {
    const std::string path = folder + "/" + jointfit::FileName(record.mode);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << jointfit::DataFile(material, record, normal);
    out.close();
    if (!out) {
      std::cerr << "make-hyperelastic-example: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
