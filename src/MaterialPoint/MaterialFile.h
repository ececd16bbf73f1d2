#ifndef FNV_MATERIALFILE_H
#define FNV_MATERIALFILE_H

#include <string>

#include "Material.h"

// The TOML material file:
//
//   law = "humphrey"            # "neo-hookean", "humphrey" or "yeoh"
//   [equilibrium]               # branch of B = F·Fᵀ
//   c1 = 0.0001                 # C1e
//   c2 = 10.4027                # C2e (not for neo-hookean)
//   [viscous]                   # overstress branch of Be
//   c1 = 0.29269                # C1oe
//   c2 = 10.4027                # C2oe (not for neo-hookean; humphrey: equal to c2 above)
//   [viscosity]
//   form = "panda"              # "constant" (key eta) or "panda" / "haupt" (the six below)
//   mu = 41.19078
//   xi = 5.0975
//   tau_max = 0.83
//   tau_min = 0.3676
//   tau_q = 304.505
//   zeta = 2.9683
//   [mullins]                   # optional: softening
//   alpha = 4.4756
//   beta = 8.0
//   gamma = 0.1
//   [volumetric]                # optional: read by the solver interface only
//   bulk_modulus = 1000.0       # K > 0, U(J) = K/2 (J - 1)^2 = (J - 1)^2 / D1, D1 = 2/K
//
// Without [viscous] and [viscosity] the material is hyperelastic (the
// equilibrium branch alone). Reading is strict: every key the chosen law, viscosity and softening need
// must be there, no other key may be, numbers may be written as TOML floats
// or integers, and the parameter set must pass Material::FirstViolation.
class MaterialFile {
public:
  // Throws InputError: "FILE:LINE:COLUMN: what" for a syntax error or a bad
  // value, "FILE:LINE:COLUMN: key 'a.b': what" for a key in the file, "FILE:
  // key 'a.b': missing ..." for a missing key, "FILE: cannot open: reason".
  static Material Read(const std::string& path);
  // The same on TOML text already in memory; path is used for the messages.
  static Material Parse(const std::string& path, const std::string& text);

  // A material file that reads back to the same law, forms and doubles: every
  // number in the shortest text that reads back to it.
  static std::string ToToml(const Material& material);
};

#endif
