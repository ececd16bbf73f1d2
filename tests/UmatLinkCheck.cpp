// A program that links nothing of Quorvel but one of the user material's
// libraries (the self-contained archive or the shared library), as a
// solver's user-subroutine build does: one call of umat_ on a hyperelastic
// neo-Hookean material in uniaxial extension, against the closed form
//   sigma = 2 C1 / J dev(J^-2/3 B) + K (J - 1) I.
// Exit status 0 when they agree to 1e-13 relative.

#include <cmath>
#include <cstdio>

#include "Umat.h"

int main() {
  // PROPS: layout 1, neo-Hookean, hyperelastic, no softening, K, C1.
  double props[19] = {1, 1, 0, 0, 50.0, 0.5};
  double stress[6] = {}, statev[12] = {}, ddsdde[36] = {};
  double zero = 0, pnewdt = 1, unused[9] = {}, time[2] = {0, 0}, dtime = 0.1;
  const double l = 1.1, f0[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, f1[9] = {l, 0, 0, 0, 1, 0, 0, 0, 1};
  const int ndi = 3, nshr = 3, ntens = 6, nstatv = 12, nprops = 19, one = 1;
  umat_(stress, statev, ddsdde, &zero, &zero, &zero, &zero, unused, unused, &zero, unused, unused, time, &dtime,
        &zero, &zero, &zero, &zero, "LINKED", &ndi, &nshr, &ntens, &nstatv, props, &nprops, unused, unused, &pnewdt,
        &zero, f0, f1, &one, &one, &one, &one, &one, &one, 6);
  const double J = l, b11 = std::pow(J, -2.0 / 3.0) * l * l, b22 = std::pow(J, -2.0 / 3.0);
  const double mean = (b11 + 2 * b22) / 3, p = 50.0 * (J - 1);
  const double expected[6] = {2 * 0.5 / J * (b11 - mean) + p, 2 * 0.5 / J * (b22 - mean) + p,
                              2 * 0.5 / J * (b22 - mean) + p, 0, 0, 0};
  int bad = 0;
  for (int k = 0; k < 6; ++k)
    if (!(std::abs(stress[k] - expected[k]) <= 1e-13 * std::abs(expected[0]))) {
      std::printf("stress %d: %.17g, expected %.17g\n", k + 1, stress[k], expected[k]);
      bad = 1;
    }
  return bad;
}
