#ifndef QUORVEL_JOINTFITFOLDER_H
#define QUORVEL_JOINTFITFOLDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "FitFile.h"
#include "JointFitData.h"
#include "TestSupport.h"

namespace jointfit {

// The examples folder of the source tree.
std::string Examples();

// A copy of the hyperelastic example's fit file, start and true material in
// a folder, with the data of `records` (seed 7) under the example's names.
void HyperelasticFolder(const std::string& dir, const std::vector<ModeRecord>& records);

// The hyperelastic example's joint fit on its three modes' records of 100
// points each, whose measured stress Draw sets to the true one plus noise of
// each record's stated standard deviation, an AR(1) process of coefficient
// phi in row order (stationary: e_0 = s z_0, e_i = phi e_(i-1) +
// s sqrt(1 - phi^2) z_i).
class Ar1Records {
public:
  Ar1Records();
  const FitSetup& Draw(double phi, std::uint64_t seed);

private:
  testsupport::TempDir dir;
  FitSetup setup;
  std::vector<std::vector<double>> exact;
};

}  // namespace jointfit

#endif
