// The stop route of the user material in a program without XIT: the one
// line, then std::abort(), never a silent return.

#include <gtest/gtest.h>

#include <vector>

#include "SolverUpdate.h"
#include "Umat.h"

namespace {

TEST(UmatWithoutXit, AStopAbortsAfterItsLine) {
  std::vector<double> stress(6, 0.0), statev(12, 0.0), ddsdde(36, 0.0), props(19, 0.0);
  double zero = 0, pnewdt = 1, unused[9] = {}, f[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int ndi = 3, nshr = 3, ntens = 6, nstatv = 10, nprops = 19, noel = 41, npt = 8, one = 1;
  const char name[] = "SEAL";
  EXPECT_DEATH(umat_(stress.data(), statev.data(), ddsdde.data(), &zero, &zero, &zero, &zero, unused, unused,
                     &zero, unused, unused, unused, &zero, &zero, &zero, &zero, &zero, name, &ndi, &nshr, &ntens,
                     &nstatv, props.data(), &nprops, unused, unused, &pnewdt, &zero, f, f, &noel, &npt, &one,
                     &one, &one, &one, 4),
               "^quorvel umat: element 41, integration point 8, material SEAL: NSTATV is 10, must be 12 "
               "\\(\\*DEPVAR 12 of the card fnv export writes\\); stopping the analysis \\(abort: the program "
               "has no XIT\\)\n$");
}

}  // namespace
