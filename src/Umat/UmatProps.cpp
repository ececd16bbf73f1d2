/*
 * Decides whether a call's sizes and PROPS can be used, and words the first rule broken into the
 * caller's fixed buffer. Size words a mismatch, and Read chains the checks so that PROPS is
 * touched only after its count has passed.
 */
#include "UmatProps.h"

#include <cstdio>
#include <optional>

namespace {

bool Size(const char* name, int given, int required, const char* why, UmatProps::Rule& rule) {
  if (given == required) return true;
  std::snprintf(rule.text, sizeof rule.text, "%s is %d, must be %d (%s)", name, given, required, why);
  return false;
}

}  // namespace

bool UmatProps::Read(int ntens, int ndi, int nshr, int nstatv, const double* props, int nprops,
                     SolverParameters& parameters, Rule& rule) {
  rule.text[0] = '\0';
  const char* solid = "a solid element's full stress 11, 22, 33, 12, 13, 23";
  // The || chain stops at the first mismatch, so a later check cannot overwrite its text.
  if (!Size("NTENS", ntens, kTensor, solid, rule) || !Size("NDI", ndi, kDirect, solid, rule) ||
      !Size("NSHR", nshr, kShear, solid, rule) ||
      !Size("NSTATV", nstatv, kStateVariables, "*DEPVAR 12 of the card fnv export writes", rule) ||
      !Size("NPROPS", nprops, kProps, "*USER MATERIAL, CONSTANTS=19 of the card fnv export writes", rule))
    return false;
  if (!props) {
    std::snprintf(rule.text, sizeof rule.text, "PROPS is missing");
    return false;
  }
  // A null result means the parameters were accepted.
  if (const char* broken = SolverParameters::FromProps(props, nprops, parameters)) {
    // A parameter set the material file refuses: its own sentence too (on
    // this refused call only, so its heap use costs no good call anything).
    std::optional<Material::Violation> violation;
    // The material's sentence is added only when the failure is the one Check reports; otherwise
    // the text from FromProps stands alone.
    if (broken == parameters.Check()) violation = parameters.ToMaterial().FirstViolation();
    std::snprintf(rule.text, sizeof rule.text, "invalid PROPS: %s%s%s", broken, violation ? ": " : "",
                  violation ? violation->what.c_str() : "");
    return false;
  }
  return true;
}
