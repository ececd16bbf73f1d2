/*
 * Builds the text that hands a material to a solver as a card of constants. The name and the bulk
 * modulus are checked before any text is made, so bad input throws instead of leaving half a card.
 * The checked name is then turned into the form the solver expects and the parameters are written
 * in the order ToProps gives them. The shear modulus is computed apart from the card, and no state
 * is kept between calls.
 */
#include "MaterialCard.h"

#include <cmath>
#include <stdexcept>

#include "NumberFormat.h"
#include "SolverUpdate.h"
#include "VisibleText.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION is set by the build"
#endif

// ccx reads the constants eight to a line and a count that is a multiple
// of eight as one line more than the card has: it stops reading the deck.
static_assert(SolverLayout::kProps % 8 != 0, "a CONSTANTS count CalculiX cannot read");

std::string MaterialCard::SolverName(const std::string& name, Solver solver) {
  if (solver == Solver::Abaqus) return name;
  std::string tag = name;
  // Plain ASCII arithmetic, so the locale has no say. Names that differ only in case, as Rubber
  // and RUBBER, end up as the same CalculiX tag.
  for (char& c : tag)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return kCalculixPrefix + tag;
}

std::optional<std::string> MaterialCard::NameProblem(const std::string& name, Solver solver) {
  // The prefix takes 33 of the 80 characters, so 47 are left: a name of 48 passes for Abaqus and
  // is refused here. An empty name falls through to the general message below.
  if (solver == Solver::Calculix && !name.empty() && name.size() + std::char_traits<char>::length(kCalculixPrefix) > kLongestName)
    return "the material name has " + std::to_string(name.size()) + " characters, more than the " +
           std::to_string(kLongestName - std::char_traits<char>::length(kCalculixPrefix)) +
           " that CalculiX's 80 leave after " + kCalculixPrefix;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto allowed = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; };
  const std::string rule = "a material name is 1 to 80 of the letters A-Z and a-z, the digits, '_' and '-', "
                           "beginning with a letter";
  if (name.empty()) return "the material name is empty (" + rule + ")";
  if (name.size() > kLongestName) return "the material name has " + std::to_string(name.size()) + " characters (" + rule + ")";
  if (!letter(name[0])) return "the material name " + VisibleText::Quoted(name) + " does not begin with a letter (" + rule + ")";
  for (char c : name)
    if (!allowed(c))
      return "the material name " + VisibleText::Quoted(name) + " holds " +
             VisibleText::Quoted(std::string(1, c)) + " (" + rule + ")";
  return std::nullopt;
}

double MaterialCard::ShearModulus(const Material& material) {
  const Material::ModelValues v = material.ForModel();
  // W1 at I1 = 3 of each branch: C1 (neo-Hookean, Yeoh), C1 C2 (Humphrey).
  const bool humphrey = material.law == Material::Law::Humphrey;
  // Humphrey's W1 at rest is a product. With c1e = 0.1, c2e = 2, c1oe = 0.05 and c2oe = 4 both
  // branches give 0.2, and the modulus is 2 (0.2 + 0.2) = 0.8.
  const double equilibrium = humphrey ? v.c1e * v.c2e : v.c1e;
  const double viscous = humphrey ? v.c1oe * v.c2oe : v.c1oe;
  return 2.0 * (equilibrium + viscous);
}

std::string MaterialCard::Text(const Material& material, double bulkModulus, const std::string& name,
                               const std::string& source, Solver solver) {
  if (const std::optional<std::string> problem = NameProblem(name, solver)) throw std::invalid_argument(*problem);
  if (!(std::isfinite(bulkModulus) && bulkModulus > 0.0))
    throw std::invalid_argument("the bulk modulus must be finite and positive");
  double props[SolverLayout::kProps] = {};
  SolverParameters::FromMaterial(material, bulkModulus).ToProps(props);
  const NumberFormat format(0);
  std::string text = "** Quorvel " QUORVEL_VERSION ": material card from " + VisibleText::Path(source) + "\n";
  text += "** PROPS layout 1 (law, viscosity, softening, bulk modulus, parameters); STATEV layout 1\n";
  text += "*MATERIAL, NAME=" + SolverName(name, solver) + "\n";
  text += "*USER MATERIAL, CONSTANTS=" + std::to_string(SolverLayout::kProps) + "\n";
  for (int k = 0; k < SolverLayout::kProps; ++k) {
    format.Append(text, props[k]);
    // A line ends after every eighth constant and after the last one: 19 constants break after k =
    // 7, 15 and 18, giving lines of 8, 8 and 3 with no trailing comma.
    text += (k % 8 == 7 || k + 1 == SolverLayout::kProps) ? "\n" : ", ";
  }
  text += "*DEPVAR\n" + std::to_string(SolverLayout::kState) + "\n";
  return text;
}
