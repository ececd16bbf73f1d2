#ifndef FNV_STABILITY_H
#define FNV_STABILITY_H

#include <string>

#include "Material.h"
#include "TestModes.h"

// Where a material's quasi-static response in a test mode is stable: the
// nominal stress increasing with the mode's control (stretch, or amount of
// shear). With both branches' laws of I1 alone the virgin response is
//   N(x) = 2 W1(I1(x)) a(x),
//   dN/dx = 2 (W1'(I1) I1'(x) a(x) + W1(I1) a'(x)),
// with W1 the equilibrium branch's (equilibrium) or the sum of both
// branches' (instantaneous: Be = B) and, per mode,
//   uniaxial      I1 = λ² + 2/λ      a = λ − λ⁻²
//   equibiaxial   I1 = 2λ² + λ⁻⁴     a = λ − λ⁻⁵
//   pure shear    I1 = λ² + 1 + λ⁻²  a = λ − λ⁻³
//   simple shear  I1 = 3 + γ²        a = γ
// (softening scales a virgin curve by 1). Neo-Hookean and Humphrey laws
// (W1 > 0, W1' ≥ 0) are stable everywhere; a Yeoh law with a negative second
// coefficient loses stability at large I1.
class Stability {
public:
  // The stable interval of the control around the undeformed state (λ = 1,
  // γ = 0), searched within [from, to]: at least [kLowest, kHighest] of λ
  // and ±kShear of γ, and as far as the controls asked about reach; bounded
  // says which ends the search found, and an end it did not find is the
  // search's (nothing is known beyond it).
  struct Range {
    double lower = 0.0;
    double upper = 0.0;
    bool boundedBelow = false;
    bool boundedAbove = false;
    double from = 0.0, to = 0.0;  // the interval searched
    bool Contains(double x) const { return (!boundedBelow || x >= lower) && (!boundedAbove || x <= upper); }
  };
  static constexpr double kLowest = 0.05;
  static constexpr double kHighest = 20.0;
  static constexpr double kShear = 20.0;

  // Whether the material's law can lose stability: Yeoh with a negative
  // second coefficient in a branch that carries stress.
  static bool CanLose(const Material& material);
  // The stable range of a standard mode (not biaxial or general) in the
  // equilibrium or instantaneous response, searched at least from `lowest`
  // to `highest` of the control (the controls a history or a record
  // reaches), so that every control asked about lies in the search.
  static Range StableRange(const Material& material, TestMode mode, Response response,
                           double lowest = 1.0, double highest = 1.0);
  // Whether a history of response `history` can reach the quasi-static
  // response `response`: a quasi-static history only its own, a timed one
  // both (slowly the equilibrium one, quickly the instantaneous one).
  static bool Reaches(Response history, Response response);
  // "1.12 <= stretch <= 3.4" for messages and reports; an end the search did
  // not find is named as its end, so nothing beyond the search is claimed:
  // "stretch <= 3.4 (stable down to 0.05, searched no further)".
  static std::string Describe(const Range& range, TestMode mode);
};

#endif
