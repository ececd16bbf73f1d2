#ifndef QUORVEL_JOINTFITDATA_H
#define QUORVEL_JOINTFITDATA_H

#include <string>
#include <vector>

#include "Material.h"
#include "PortableNormal.h"
#include "TestModes.h"

// Quasi-static records of a hyperelastic material for a joint fit: the
// nominal stress of a mode at given stretches, as `fnv drive --mode MODE
// --response equilibrium --measure nominal` computes it, plus Gaussian noise.
namespace jointfit {

struct ModeRecord {
  TestMode mode;
  double first;  // stretches first, first + step, ..., written with six digits
  double step;
  int points;
  double noise;  // standard deviation of the noise added
};

// The records of examples/fit-hyperelastic.toml: 30 points per mode.
std::vector<ModeRecord> ExampleRecords();

// "fit-hyperelastic-uniaxial.csv" and the like.
std::string FileName(TestMode mode);

// The data file: two comment lines, a header "stretch,stress", one row per
// point (stretch as written, stress with seven digits). The noise is drawn
// from `normal`, one number per row.
std::string DataFile(const Material& material, const ModeRecord& record, PortableNormal& normal);

}  // namespace jointfit

#endif
