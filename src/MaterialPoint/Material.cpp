#include "Material.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

struct KeyInfo {
  const char* key;
  const char* meaning;
};

// In the order of Material::Id.
const KeyInfo kKeys[] = {
    {"equilibrium.c1", "equilibrium branch: coefficient C1e (stress)"},
    {"equilibrium.c2", "equilibrium branch: exponent C2e (Humphrey, dimensionless) or second "
                       "coefficient (Yeoh, stress)"},
    {"viscous.c1", "viscous branch: coefficient C1oe (stress)"},
    {"viscous.c2", "viscous branch: exponent C2oe (Humphrey, equal to C2e) or second "
                   "coefficient (Yeoh, stress)"},
    {"viscosity.eta", "constant viscosity eta (stress x time)"},
    {"viscosity.mu", "viscosity modulus mu (stress)"},
    {"viscosity.xi", "exponent of |B| (Panda) or weight of |D| (Haupt), dimensionless"},
    {"viscosity.tau_max", "relaxation time tau_max at q = 0 (time)"},
    {"viscosity.tau_min", "relaxation time tau_min at q = 1 (time)"},
    {"viscosity.tau_q", "recovery time tau_q of the internal variable q (time)"},
    {"viscosity.zeta", "growth factor zeta of q with the rate |D|, dimensionless"},
    {"mullins.alpha", "softening exponent alpha, dimensionless"},
    {"mullins.beta", "softening strength beta, dimensionless"},
    {"mullins.gamma", "exponent gamma of the stretch ratio, dimensionless"},
};

}  // namespace

const char* Material::LawName(Law law) {
  switch (law) {
    case Law::NeoHookean: return "neo-hookean";
    case Law::Humphrey: return "humphrey";
    case Law::Yeoh: return "yeoh";
  }
  return "";
}

const char* Material::ViscosityName(Viscosity form) {
  switch (form) {
    case Viscosity::Constant: return "constant";
    case Viscosity::Panda: return "panda";
    case Viscosity::Haupt: return "haupt";
    case Viscosity::None: return "none";
  }
  return "";
}

Material::Id Material::IdOf(const std::string& key) {
  for (int id = 0; id < kCount; ++id) {
    if (key == kKeys[id].key) return static_cast<Id>(id);
  }
  return kCount;
}

bool Material::Uses(Id id) const {
  const bool viscous = viscosity != Viscosity::None;
  const bool nonlinear = viscosity == Viscosity::Panda || viscosity == Viscosity::Haupt;
  switch (id) {
    case kC1e: return true;
    case kC1oe: return viscous;
    case kC2e: return law != Law::NeoHookean;
    case kC2oe: return viscous && law != Law::NeoHookean;
    case kEta: return viscosity == Viscosity::Constant;
    case kMu:
    case kXi:
    case kTauMax:
    case kTauMin:
    case kTauQ:
    case kZeta: return nonlinear;
    case kAlpha:
    case kBeta:
    case kGamma: return mullins;
    case kCount: break;
  }
  return false;
}

std::vector<std::string> Material::Keys() const {
  std::vector<std::string> keys;
  for (int id = 0; id < kCount; ++id) {
    if (Uses(static_cast<Id>(id))) keys.emplace_back(kKeys[id].key);
  }
  return keys;
}

bool Material::Has(const std::string& key) const {
  const Id id = IdOf(key);
  return id != kCount && Uses(id);
}

double Material::Get(const std::string& key) const {
  if (!Has(key)) throw std::out_of_range("this material has no parameter '" + key + "'");
  return values[IdOf(key)];
}

void Material::Set(const std::string& key, double value) {
  if (!Has(key)) throw std::out_of_range("this material has no parameter '" + key + "'");
  values[IdOf(key)] = value;
}

namespace {

FNVModel::MaterialType ModelLaw(Material::Law law) {
  switch (law) {
    case Material::Law::Humphrey: return FNVModel::Humphrey;
    case Material::Law::Yeoh: return FNVModel::Yeoh;
    default: return FNVModel::NeoHookean;
  }
}

// The range of one of the five parameters that the model's setters check,
// found by asking the setters' rules about 0 and -1 in an otherwise valid set
// (all ones): the ranges are not written down a second time.
Material::Bound ProbedBound(Material::Law law, int position) {
  auto broken = [&](double value) {
    double p[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    p[position] = value;
    return !FNVModel::ParameterRuleViolation(ModelLaw(law), p[0], p[1], p[2], p[3], p[4]).empty();
  };
  if (broken(0.0)) return Material::Bound::Positive;
  if (broken(-1.0)) return Material::Bound::NonNegative;
  return Material::Bound::Free;
}

}  // namespace

Material::Bound Material::BoundOf(const std::string& key) const {
  if (!Has(key)) throw std::out_of_range("this material has no parameter '" + key + "'");
  return BoundOf(IdOf(key));
}

Material::Bound Material::BoundOf(Id id) const {
  switch (id) {
    case kC1e: return ProbedBound(law, 0);
    case kC2e: return ProbedBound(law, 1);
    case kC1oe: return ProbedBound(law, 2);
    case kC2oe: return ProbedBound(law, 3);
    case kEta:
    case kMu: return ProbedBound(law, 4);
    // Ranges of the viscosity's and the softening's values, which the setters
    // leave open: time constants are positive, the growth of q and its
    // Haupt weight non-negative (a positive viscosity), and the softening
    // factor lies in (0, 1] with no softening on a new maximum.
    case kTauMax:
    case kTauMin:
    case kTauQ:
    case kAlpha: return Bound::Positive;
    case kZeta:
    case kBeta: return Bound::NonNegative;
    case kXi: return viscosity == Viscosity::Haupt ? Bound::NonNegative : Bound::Free;
    default: return Bound::Free;
  }
}

static_assert(Material::kParameters == 14 && sizeof(kKeys) / sizeof(kKeys[0]) == 14,
              "Values() has one entry per material-file key");

const char* Material::KeyAt(int i) { return i >= 0 && i < kCount ? kKeys[i].key : ""; }

std::string Material::TiedKey(const std::string& key) const {
  // A hyperelastic material has no viscous exponent to tie: Configure gives
  // its switched-off branch the equilibrium one.
  if (law != Law::Humphrey || Hyperelastic()) return std::string();
  if (key == kKeys[kC2e].key) return kKeys[kC2oe].key;
  if (key == kKeys[kC2oe].key) return kKeys[kC2e].key;
  return std::string();
}

std::string Material::Meaning(const std::string& key) {
  const Id id = IdOf(key);
  return id == kCount ? std::string() : std::string(kKeys[id].meaning);
}

std::optional<Material::Violation> Material::FirstViolation() const {
  // By position, not by key text: a valid set allocates nothing.
  for (int i = 0; i < kCount; ++i) {
    const Id id = static_cast<Id>(i);
    if (Uses(id) && !std::isfinite(values[id])) return Violation{kKeys[id].key, "must be a finite number"};
  }
  const Id viscosityId = viscosity == Viscosity::Constant ? kEta : kMu;
  const std::string rule =
      Hyperelastic() ? FNVModel::ParameterRuleViolation(ModelLaw(law), values[kC1e], values[kC2e], 0.0,
                                                        values[kC2e], 1.0)
                     : FNVModel::ParameterRuleViolation(ModelLaw(law), values[kC1e], values[kC2e],
                                                        values[kC1oe], values[kC2oe], values[viscosityId]);
  if (!rule.empty()) {
    // The rule's first word names the parameter in the model's terms.
    const std::string name = rule.substr(0, rule.find_first_of(", "));
    Id id = viscosityId;
    if (name == "C1e") id = kC1e;
    if (name == "C2e") id = kC2e;
    if (name == "C1oe") id = kC1oe;
    if (name == "C2oe") id = kC2oe;
    return Violation{kKeys[id].key, "rejected by the " + std::string(LawName(law)) + " law: " + rule};
  }
  // The ranges of the five values the law's rules read (C1e, C2e, C1oe,
  // C2oe, eta or mu) are probed from those rules, which the set has just
  // passed; the others are checked here.
  for (int i = kMu + 1; i < kCount; ++i) {
    const Id id = static_cast<Id>(i);
    if (!Uses(id)) continue;
    const double value = values[id];
    const Bound bound = BoundOf(id);
    if (bound == Bound::Positive && !(value > 0.0)) return Violation{kKeys[id].key, "must be positive"};
    if (bound == Bound::NonNegative && !(value >= 0.0))
      return Violation{kKeys[id].key, "must not be negative"};
  }
  if (mullins && viscosity == Viscosity::Constant && law != Law::Humphrey)
    return Violation{"mullins", "softening with a constant viscosity is available for the "
                                "humphrey law only; use a nonlinear viscosity or no softening"};
  return std::nullopt;
}

Material::ModelValues Material::ForModel() const {
  ModelValues v;
  v.c1e = values[kC1e];
  v.c2e = values[kC2e];
  v.c1oe = values[kC1oe];
  v.c2oe = values[kC2oe];
  v.constant = viscosity == Viscosity::Constant;
  v.haupt = viscosity == Viscosity::Haupt;
  v.eta = values[kEta];
  v.nonlinear = {values[kMu], values[kXi], values[kTauMax], values[kTauMin], values[kTauQ], values[kZeta]};
  v.softening = {values[kAlpha], values[kBeta], values[kGamma]};
  if (Hyperelastic()) {
    // The viscous branch switched off: Soe = 2 W1(tr Be) Be with W1 = 0 for
    // every law (C1oe = 0; C2oe = 0 for Yeoh, the equilibrium exponent for
    // Humphrey, which the law requires). The viscosity then only has to
    // keep the model's checks quiet: a constant 1, or, where the model
    // softens only with a nonlinear viscosity, a Panda form with ξ = 0,
    // ζ = 0 and an endless recovery time, so that q stays 0 and η = 1/(1 + |D|).
    v.c1oe = 0.0;
    v.c2oe = law == Law::Humphrey ? v.c2e : 0.0;
    v.constant = !(mullins && law != Law::Humphrey);
    v.haupt = false;
    v.eta = 1.0;
    v.nonlinear = {1.0, 0.0, 1.0, 1.0, std::numeric_limits<double>::max(), 0.0};
  }
  return v;
}

void Material::Configure(FNVModel& model) const {
  if (const std::optional<Violation> violation = FirstViolation())
    throw std::invalid_argument("key '" + violation->key + "': " + violation->what);

  const ModelValues v = ForModel();
  const Vector nonlinear(v.nonlinear.begin(), v.nonlinear.end());
  const Vector softening(v.softening.begin(), v.softening.end());
  const bool constant = v.constant;
  const double c1e = v.c1e, c2e = v.c2e, c1oe = v.c1oe, c2oe = v.c2oe, eta = v.eta;
  model.SetViscosityType(v.haupt ? FNVModel::Haupt : FNVModel::Panda);
  switch (law) {
    case Law::NeoHookean:
      if (constant) model.SetNeoHookeanMaterialParams(c1e, c1oe, eta);
      else if (!mullins) model.SetNeoHookeanMaterialParams(c1e, c1oe, nonlinear);
      else model.SetNeoHookeanMaterialParams(c1e, c1oe, nonlinear, softening);
      break;
    case Law::Humphrey:
      if (constant && !mullins) model.SetHumphreyMaterialParams(c1e, c2e, c1oe, c2oe, eta);
      else if (constant) model.SetHumphreyMaterialParams(c1e, c2e, c1oe, c2oe, eta, softening);
      else if (!mullins) model.SetHumphreyMaterialParams(c1e, c2e, c1oe, c2oe, nonlinear);
      else model.SetHumphreyMaterialParams(c1e, c2e, c1oe, c2oe, nonlinear, softening);
      break;
    case Law::Yeoh:
      if (constant) model.SetYeohMaterialParams(c1e, c2e, c1oe, c2oe, eta);
      else if (!mullins) model.SetYeohMaterialParams(c1e, c2e, c1oe, c2oe, nonlinear);
      else model.SetYeohMaterialParams(c1e, c2e, c1oe, c2oe, nonlinear, softening);
      break;
  }
}
