#ifndef FNV_MATERIALCARD_H
#define FNV_MATERIALCARD_H

#include <optional>
#include <string>

#include "Material.h"

// The material card of a material for a solver that calls the user material
// (src/Umat) with the Abaqus argument list:
//
//   ** Quorvel 0.1.0: material card from examples/cyclic-material.toml
//   *MATERIAL, NAME=cyclic-material
//   *USER MATERIAL, CONSTANTS=19
//   1, 2, 2, 1, 1000, 0.0001, 10.4027, 0.29269
//   ...
//   *DEPVAR
//   12
//
// The 19 constants are SolverParameters::ToProps of the material and the
// bulk modulus, eight to a line, each the shortest text that reads back to
// the same double, so the solver reads exactly the numbers of the file.
class MaterialCard {
public:
  // The bulk modulus recommended relative to the initial shear modulus:
  // below 1e2 the element is visibly compressible (Poisson's ratio under
  // 0.495, the stress off the incompressible fit by about mu/K), above 1e4
  // the volumetric stiffness dominates the element's and its conditioning
  // (locking of low-order elements, Newton steps, stable explicit steps).
  static constexpr double kLowestRatio = 1e2;
  static constexpr double kHighestRatio = 1e4;
  static constexpr std::size_t kLongestName = 80;

  // The solver the card is for. Abaqus calls umat_ for a material of any
  // name. CalculiX calls the library's QUORVELCCX for a material named
  // @ABAQUSNL_QUORVELUMAT_QUORVELCCX@NAME (its @ABAQUSNL_ interface: library
  // libQUORVELUMAT.so, function QUORVELCCX, the tag NAME telling materials
  // apart), upper case since ccx upper-cases its deck, 80 characters at most.
  enum class Solver { Abaqus, Calculix };
  static constexpr const char* kCalculixPrefix = "@ABAQUSNL_QUORVELUMAT_QUORVELCCX@";
  // The name in *MATERIAL, NAME= for the solver (name passes NameProblem).
  static std::string SolverName(const std::string& name, Solver solver);

  // What is wrong with a material name for NAME=, or none: 1 to 80 of the
  // ASCII letters, digits, '_' and '-', beginning with a letter (nothing
  // that could end the keyword line or start another: no comma, '*', '=',
  // blank, quote or control character).
  static std::optional<std::string> NameProblem(const std::string& name, Solver solver = Solver::Abaqus);
  // The initial shear modulus of the material's instantaneous response:
  // 2 (W1 of the equilibrium branch + W1 of the viscous branch) at rest.
  static double ShearModulus(const Material& material);
  // The card; source (escaped) names the material file in its comment line.
  // The name must pass NameProblem and the bulk modulus must be finite and
  // positive (std::invalid_argument else).
  static std::string Text(const Material& material, double bulkModulus, const std::string& name,
                          const std::string& source, Solver solver = Solver::Abaqus);
};

#endif
