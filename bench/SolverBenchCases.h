#ifndef QUORVEL_SOLVERBENCHCASES_H
#define QUORVEL_SOLVERBENCHCASES_H

// The materials and the increment of the solver interface's benchmarks
// (SolverBench, UmatBench): the cyclic example's material (Humphrey, Panda
// viscosity, Mullins softening) or a neo-Hookean one of constant viscosity,
// and a general isochoric step of 0.1 s: stretch and shear, from a loaded
// state.

#include <string>

#include "HelperFunction.h"
#include "MaterialFile.h"

namespace solverbench {

inline std::string Example(const std::string& name) {
  return std::string(QUORVEL_SOURCE_DIR) + "/examples/" + name;
}

inline Material Chosen(int which) {
  if (which == 0) return MaterialFile::Read(Example("cyclic-loading.toml"));
  return MaterialFile::Parse("nh.toml",
                             "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.5\n[viscous]\nc1 = 1.0\n"
                             "[viscosity]\nform = \"constant\"\neta = 2.0\n");
}

const Tensor3 kFn = {{{1.2, 0.1, 0.0}, {0.0, 0.9128709291752769, 0.0}, {0.0, 0.0, 0.9128709291752769}}};
const Tensor3 kF1 = {{{1.21, 0.11, 0.0}, {0.0, 0.9090909090909091, 0.0}, {0.0, 0.0, 0.9090909090909091}}};
constexpr double kDt = 0.1;

}  // namespace solverbench

#endif
