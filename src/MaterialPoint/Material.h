#ifndef FNV_MATERIAL_H
#define FNV_MATERIAL_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "FNVModel.h"
#include "QuantityUnits.h"

// One material of FNVModel as the material file writes it: the law, the
// coefficients of the equilibrium and the viscous branch, the viscosity (a
// constant, or the Panda or Haupt form with its six values) and optional
// Mullins softening. A material without a viscous branch (Viscosity::None)
// is hyperelastic: its viscous branch carries no stress at all. Every numeric parameter is addressed by its material-file
// key ("equilibrium.c1", "viscosity.tau_q", "mullins.beta", ...); only the
// keys of the chosen law, viscosity and softening exist (Keys()).
class Material {
public:
  enum class Law { NeoHookean, Humphrey, Yeoh };
  enum class Viscosity { Constant, Panda, Haupt, None };
  // The range the model accepts for one parameter.
  enum class Bound { Positive, NonNegative, Free };

  // A broken rule: the key it concerns and one sentence saying what is wrong.
  struct Violation {
    std::string key;
    std::string what;
  };

  Law law = Law::NeoHookean;
  Viscosity viscosity = Viscosity::Constant;
  bool mullins = false;
  // The bulk modulus K of the optional [volumetric] table, read only by the
  // solver interface (U(J) = K/2 (J - 1)^2); not one of Keys(), never fitted.
  std::optional<double> bulkModulus;
  // The units its file names ([units]): its stress-valued parameters are in
  // the stress unit, its times in the time unit; nothing is converted.
  QuantityUnits units;

  // Keys of the parameters of this law, viscosity and softening, in file order.
  std::vector<std::string> Keys() const;
  bool Has(const std::string& key) const;
  // Get and Set throw std::out_of_range for a key that Has() denies.
  double Get(const std::string& key) const;
  void Set(const std::string& key, double value);
  Bound BoundOf(const std::string& key) const;
  // The Humphrey law has one exponent for both branches: "viscous.c2" and
  // "equilibrium.c2" are tied to each other. Empty when the key is untied
  // (always for a hyperelastic material, which has no viscous.c2).
  std::string TiedKey(const std::string& key) const;
  // A short description of the parameter and its unit, for help and reports.
  static std::string Meaning(const std::string& key);

  // The first rule the parameter set breaks, or none. The model's own rules
  // (FNVModel::ParameterRuleViolation) come first, then finiteness and the
  // ranges that keep the model's internal checks (positive viscosity, a
  // softening factor of at most one) from failing.
  // On a valid set it allocates nothing (the solver interface checks its
  // parameters on every call).
  std::optional<Violation> FirstViolation() const;

  // Every parameter, used or not, in the order of the material-file keys
  // equilibrium.c1, .c2, viscous.c1, .c2, viscosity.eta, .mu, .xi, .tau_max,
  // .tau_min, .tau_q, .zeta, mullins.alpha, .beta, .gamma (no key text, no heap).
  static constexpr int kParameters = 14;
  const std::array<double, kParameters>& Values() const { return values; }
  void SetValues(const std::array<double, kParameters>& all) { values = all; }
  // The key of position i of Values(), and whether this material uses it.
  static const char* KeyAt(int i);
  bool Uses(int i) const { return i >= 0 && i < kCount && Uses(static_cast<Id>(i)); }

  // The values the model is given: those of the material, and for a
  // hyperelastic material the switched-off viscous branch described at
  // Configure.
  struct ModelValues {
    double c1e = 0.0, c2e = 0.0, c1oe = 0.0, c2oe = 0.0;
    bool constant = true;  // constant viscosity eta; else the nonlinear values
    bool haupt = false;    // the Haupt form (else Panda) of the nonlinear values
    double eta = 0.0;
    std::array<double, 6> nonlinear{};  // mu, xi, tau_max, tau_min, tau_q, zeta
    std::array<double, 3> softening{};  // alpha, beta, gamma
  };
  ModelValues ForModel() const;

  // Applies the material to a newly constructed model through the setter
  // that matches it. A hyperelastic material gets a viscous branch of zero
  // coefficients, whose overstress is exactly zero for every law, and a
  // viscosity that never limits a step (constant 1, or with softening of a
  // law the model softens only with a nonlinear viscosity, a Panda form
  // whose q stays 0). Throws std::invalid_argument (with the violation's
  // sentence) for a set that FirstViolation() rejects, so the model's
  // exit(-1) is never reached.
  void Configure(FNVModel& model) const;

  static const char* LawName(Law law);              // "neo-hookean", "humphrey", "yeoh"
  static const char* ViscosityName(Viscosity form);  // "constant", "panda", "haupt", "none"
  bool Hyperelastic() const { return viscosity == Viscosity::None; }

private:
  enum Id {
    kC1e, kC2e, kC1oe, kC2oe, kEta, kMu, kXi, kTauMax, kTauMin, kTauQ, kZeta,
    kAlpha, kBeta, kGamma, kCount
  };
  static Id IdOf(const std::string& key);  // kCount when unknown
  bool Uses(Id id) const;
  Bound BoundOf(Id id) const;
  std::array<double, kCount> values{};
};

#endif
