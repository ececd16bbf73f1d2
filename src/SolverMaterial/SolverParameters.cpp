/*
 * Carries a material between three forms: the solver's flat array of doubles, SolverParameters,
 * and Material, whose rules and order of values it borrows. On the way in, the codes are decoded,
 * the fields filled, and the rules then applied through a Material built from them; the first
 * breach found gives a message, and null means there was none. On the way out, values the material
 * does not use are set to 0, as the way in demands. The message table and the two array helpers
 * depend on the same order of values, so a change to one must be made in all.
 */
#include <cmath>
#include <optional>

#include "SolverUpdate.h"

// The material of the solver interface: PROPS, its rules (those of the
// material file) and the conversions to and from Material.

namespace {

constexpr int kFirstValue = 5;  // entries 5..18, PROPS(6) to PROPS(19): Material::Values() in its order

// Rule texts for the parameter at position i of Material::Values(), static
// (the solver's message routes keep a pointer).
struct ValueTexts {
  const char* invalid;
  const char* unused;
};
// Entry i speaks of PROPS(6 + i), which is props[5 + i] in C: i = 4 is viscosity.eta, PROPS(10),
// props[9]. The texts spell these numbers out, so a change of layout must be made here too.
const ValueTexts kValueTexts[Material::kParameters] = {
    {"PROPS(6) (equilibrium.c1) breaks the material file's rules for it", "PROPS(6) (equilibrium.c1) must be 0"},
    {"PROPS(7) (equilibrium.c2) breaks the material file's rules for it",
     "PROPS(7) (equilibrium.c2) is not used by the neo-hookean law and must be 0"},
    {"PROPS(8) (viscous.c1) breaks the material file's rules for it",
     "PROPS(8) (viscous.c1) is not used by a hyperelastic material (viscosity 0) and must be 0"},
    {"PROPS(9) (viscous.c2) breaks the material file's rules for it",
     "PROPS(9) (viscous.c2) is not used by this law and viscosity and must be 0"},
    {"PROPS(10) (viscosity.eta) breaks the material file's rules for it",
     "PROPS(10) (viscosity.eta) is used by the constant viscosity only and must be 0"},
    {"PROPS(11) (viscosity.mu) breaks the material file's rules for it",
     "PROPS(11) (viscosity.mu) is used by the panda and haupt viscosities only and must be 0"},
    {"PROPS(12) (viscosity.xi) breaks the material file's rules for it",
     "PROPS(12) (viscosity.xi) is used by the panda and haupt viscosities only and must be 0"},
    {"PROPS(13) (viscosity.tau_max) breaks the material file's rules for it",
     "PROPS(13) (viscosity.tau_max) is used by the panda and haupt viscosities only and must be 0"},
    {"PROPS(14) (viscosity.tau_min) breaks the material file's rules for it",
     "PROPS(14) (viscosity.tau_min) is used by the panda and haupt viscosities only and must be 0"},
    {"PROPS(15) (viscosity.tau_q) breaks the material file's rules for it",
     "PROPS(15) (viscosity.tau_q) is used by the panda and haupt viscosities only and must be 0"},
    {"PROPS(16) (viscosity.zeta) breaks the material file's rules for it",
     "PROPS(16) (viscosity.zeta) is used by the panda and haupt viscosities only and must be 0"},
    {"PROPS(17) (mullins.alpha) breaks the material file's rules for it",
     "PROPS(17) (mullins.alpha) is used with softening only and must be 0"},
    {"PROPS(18) (mullins.beta) breaks the material file's rules for it",
     "PROPS(18) (mullins.beta) is used with softening only and must be 0"},
    {"PROPS(19) (mullins.gamma) breaks the material file's rules for it",
     "PROPS(19) (mullins.gamma) is used with softening only and must be 0"},
};

std::array<double, Material::kParameters> ValuesOf(const SolverParameters& p) {
  return {p.c1e, p.c2e, p.c1oe, p.c2oe, p.eta, p.mu, p.xi, p.tauMax, p.tauMin, p.tauQ, p.zeta,
          p.alpha, p.beta, p.gamma};
}

// The inverse of ValuesOf: position by position the same order, or values would change places on a
// round trip.
void SetValues(SolverParameters& p, const std::array<double, Material::kParameters>& v) {
  p.c1e = v[0]; p.c2e = v[1]; p.c1oe = v[2]; p.c2oe = v[3]; p.eta = v[4];
  p.mu = v[5]; p.xi = v[6]; p.tauMax = v[7]; p.tauMin = v[8]; p.tauQ = v[9]; p.zeta = v[10];
  p.alpha = v[11]; p.beta = v[12]; p.gamma = v[13];
}

// A whole-number code in [lo, hi], or -1.
int Code(double x, int lo, int hi) {
  // Written as a negated range test so that a NaN, for which both comparisons are false, is
  // refused as well. The range is settled before the cast; 2.5 lies within 1 to 3 but differs from
  // its floor 2 and gives -1.
  if (!(x >= lo && x <= hi) || x != std::floor(x)) return -1;
  return static_cast<int>(x);
}

}  // namespace

Material SolverParameters::ToMaterial() const {
  Material m;
  m.law = law;
  m.viscosity = viscosity;
  m.mullins = softening;
  m.SetValues(ValuesOf(*this));
  m.bulkModulus = bulkModulus;
  return m;
}

// Null means that the parameters are valid. The bulk modulus is tested here first, then the first
// violation that Material reports is matched by key to its PROPS text.
const char* SolverParameters::Check() const {
  if (!std::isfinite(bulkModulus) || !(bulkModulus > 0.0))
    return "PROPS(5) (the bulk modulus K) must be a positive finite number";
  const std::optional<Material::Violation> violation = ToMaterial().FirstViolation();
  if (!violation) return nullptr;
  for (int i = 0; i < Material::kParameters; ++i)
    if (violation->key == Material::KeyAt(i)) return kValueTexts[i].invalid;
  // Reached when the violation's key is none of the parameter keys, so no entry of the table fits
  // it.
  return "the softening (PROPS(4)) with a constant viscosity is available for the humphrey law only";
}

// Returns null on success, else a static text that the caller must not free. The fields of out are
// filled before the last checks, so after a message out may hold refused values.
const char* SolverParameters::FromProps(const double* props, int nprops, SolverParameters& out) {
  if (props == nullptr || nprops != SolverLayout::kProps)
    return "NPROPS must be 19, the length of PROPS layout version 1";
  // Tested before the other entries, whose meaning depends on the layout.
  if (props[0] != SolverLayout::kPropsVersion) return "PROPS(1) (the layout version) must be 1";
  const int law = Code(props[1], 1, 3);
  if (law < 0) return "PROPS(2) (the law) must be 1 (neo-hookean), 2 (humphrey) or 3 (yeoh)";
  const int viscosity = Code(props[2], 0, 3);
  if (viscosity < 0)
    return "PROPS(3) (the viscosity) must be 0 (none, hyperelastic), 1 (constant), 2 (panda) or 3 (haupt)";
  const int softening = Code(props[3], 0, 1);
  if (softening < 0) return "PROPS(4) (the softening) must be 0 (off) or 1 (on)";
  const Material::Law laws[] = {Material::Law::NeoHookean, Material::Law::Humphrey, Material::Law::Yeoh};
  const Material::Viscosity forms[] = {Material::Viscosity::None, Material::Viscosity::Constant,
                                       Material::Viscosity::Panda, Material::Viscosity::Haupt};
  // Law codes start at 1 and viscosity codes at 0, hence the one shift: code 2 picks laws[1],
  // humphrey, but forms[2], panda.
  out.law = laws[law - 1];
  out.viscosity = forms[viscosity];
  out.softening = softening == 1;
  out.bulkModulus = props[4];
  std::array<double, Material::kParameters> values;
  for (int i = 0; i < Material::kParameters; ++i) values[i] = props[kFirstValue + i];
  SetValues(out, values);
  if (const char* broken = out.Check()) return broken;
  // Entries the material does not use are 0: a PROPS of another layout or
  // order does not pass as a valid material.
  const Material m = out.ToMaterial();
  // A negative zero equals 0.0 and passes; a NaN in an unused entry differs from it and is
  // reported.
  for (int i = 0; i < Material::kParameters; ++i)
    if (values[i] != 0.0 && !m.Uses(i)) return kValueTexts[i].unused;
  return nullptr;
}

// Clears the unused values, which a Material may still hold, because FromProps refuses them when
// they are not 0. The bulk modulus is taken from the argument, not from m, and nothing is checked
// here.
SolverParameters SolverParameters::FromMaterial(const Material& m, double bulkModulus) {
  SolverParameters p;
  p.law = m.law;
  p.viscosity = m.viscosity;
  p.softening = m.mullins;
  std::array<double, Material::kParameters> values = m.Values();
  for (int i = 0; i < Material::kParameters; ++i)
    if (!m.Uses(i)) values[i] = 0.0;
  SetValues(p, values);
  p.bulkModulus = bulkModulus;
  return p;
}

// The caller provides room for all 19 entries: five leading ones, then the 14 values. Nothing is
// checked, so invalid parameters are written as they stand.
void SolverParameters::ToProps(double* props) const {
  props[0] = SolverLayout::kPropsVersion;
  props[1] = law == Material::Law::NeoHookean ? 1.0 : law == Material::Law::Humphrey ? 2.0 : 3.0;
  switch (viscosity) {
    case Material::Viscosity::None: props[2] = 0.0; break;
    case Material::Viscosity::Constant: props[2] = 1.0; break;
    case Material::Viscosity::Panda: props[2] = 2.0; break;
    case Material::Viscosity::Haupt: props[2] = 3.0; break;
  }
  props[3] = softening ? 1.0 : 0.0;
  props[4] = bulkModulus;
  const std::array<double, Material::kParameters> values = ValuesOf(*this);
  for (int i = 0; i < Material::kParameters; ++i) props[kFirstValue + i] = values[i];
}
