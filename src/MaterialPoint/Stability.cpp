#include "Stability.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

struct Curve {
  TestMode mode;
  // Yeoh's W1 = c1 + 2 c2 (I1 - 3) of the branches that carry stress.
  double c1 = 0.0;
  double c2 = 0.0;

  // dN/dx at the control x.
  double Slope(double x) const {
    double I1 = 3.0, dI1 = 0.0, a = 0.0, da = 0.0;
    switch (mode) {
      case TestMode::Equibiaxial:
        I1 = 2 * x * x + std::pow(x, -4), dI1 = 4 * x - 4 * std::pow(x, -5);
        a = x - std::pow(x, -5), da = 1 + 5 * std::pow(x, -6);
        break;
      case TestMode::PureShear:
        I1 = x * x + 1 + 1 / (x * x), dI1 = 2 * x - 2 / (x * x * x);
        a = x - std::pow(x, -3), da = 1 + 3 * std::pow(x, -4);
        break;
      case TestMode::SimpleShear:
        I1 = 3 + x * x, dI1 = 2 * x, a = x, da = 1;
        break;
      default:  // uniaxial
        I1 = x * x + 2 / x, dI1 = 2 * x - 2 / (x * x);
        a = x - 1 / (x * x), da = 1 + 2 / (x * x * x);
        break;
    }
    const double w1 = c1 + 2 * c2 * (I1 - 3), dw1 = 2 * c2;
    return 2 * (dw1 * dI1 * a + w1 * da);
  }
};

// The first control between `from` (stable) and `to` where the slope stops
// being positive, or NaN when it stays positive; a scan of 2000 points
// (equally spaced, or in equal ratios for stretches far from the undeformed
// state), then bisection to the last bit.
double FirstLoss(const Curve& curve, double from, double to, bool ratios = false) {
  const int points = 2000;
  double previous = from;
  for (int k = 1; k <= points; ++k) {
    const double x = ratios ? (k == points ? to : from * std::pow(to / from, static_cast<double>(k) / points))
                            : from + (to - from) * k / points;
    if (!(curve.Slope(x) > 0.0)) {
      double stable = previous, unstable = x;
      for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (stable + unstable);
        (curve.Slope(mid) > 0.0 ? stable : unstable) = mid;
      }
      return stable;
    }
    previous = x;
  }
  return std::nan("");
}

std::string Text(double value) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                    std::chars_format::general, 4);
  return std::string(buffer, result.ptr);
}

}  // namespace

bool Stability::CanLose(const Material& material) {
  if (material.law != Material::Law::Yeoh) return false;
  return material.Get("equilibrium.c2") < 0.0 || (!material.Hyperelastic() && material.Get("viscous.c2") < 0.0);
}

Stability::Range Stability::StableRange(const Material& material, TestMode mode, Response response, double lowest,
                                        double highest) {
  Range range;
  if (!CanLose(material)) return range;
  Curve curve{mode};
  curve.c1 = material.Get("equilibrium.c1");
  curve.c2 = material.Get("equilibrium.c2");
  if (response == Response::Instantaneous && !material.Hyperelastic()) {
    curve.c1 += material.Get("viscous.c1");
    curve.c2 += material.Get("viscous.c2");
  }
  // The undeformed state and a small step from it, where a positive initial
  // modulus makes the response stable.
  const bool shear = mode == TestMode::SimpleShear;
  const double rest = shear ? 0.0 : 1.0;
  const double low = shear ? -kShear : kLowest, high = shear ? kShear : kHighest;
  range.from = std::min(low, lowest);
  range.to = std::max(high, highest);
  // The usual interval first, then on to the controls beyond it.
  const auto search = [&](double end, double reach) {
    const double loss = FirstLoss(curve, rest, end);
    if (!std::isnan(loss) || reach == end) return loss;
    return FirstLoss(curve, end, reach, !shear);
  };
  const double upper = search(high, range.to), lower = search(low, range.from);
  range.boundedAbove = !std::isnan(upper);
  range.boundedBelow = !std::isnan(lower);
  range.upper = range.boundedAbove ? upper : range.to;
  range.lower = range.boundedBelow ? lower : range.from;
  return range;
}

bool Stability::Reaches(Response history, Response response) {
  return history == Response::Full || history == response;
}

std::string Stability::Describe(const Range& range, TestMode mode) {
  const std::string x = mode == TestMode::SimpleShear ? "shear" : "stretch";
  const char* const further = ", searched no further)";
  if (!range.boundedBelow && !range.boundedAbove)
    return "stable for " + Text(range.lower) + " <= " + x + " <= " + Text(range.upper) + " (searched no further)";
  if (!range.boundedBelow) return x + " <= " + Text(range.upper) + " (stable down to " + Text(range.lower) + further;
  if (!range.boundedAbove) return x + " >= " + Text(range.lower) + " (stable up to " + Text(range.upper) + further;
  return Text(range.lower) + " <= " + x + " <= " + Text(range.upper);
}
