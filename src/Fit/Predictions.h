#ifndef FNV_PREDICTIONS_H
#define FNV_PREDICTIONS_H

#include <string>
#include <utility>
#include <vector>

#include "FitFile.h"
#include "LeastSquaresProblem.h"
#include "Stability.h"

// The fitted material's quasi-static response in one standard mode, over the
// controls the data span, with its 95 % confidence band.
struct Prediction {
  TestMode mode = TestMode::Uniaxial;
  Response response = Response::Equilibrium;
  StressMeasure measure = StressMeasure::Nominal;
  std::vector<double> grid;    // the control, ascending: stretch, or amount of shear
  std::vector<double> stress;  // the mode's recorded component in the measure
  // The band y -+ t sqrt(g C gᵀ); empty when there is none, and then `band`
  // says why.
  std::vector<double> lower, upper;
  std::string band;
};

// The stable range of a standard mode's quasi-static response, and whether
// the mode's records or its prediction reach beyond it.
struct StabilityCheck {
  TestMode mode = TestMode::Uniaxial;
  Response response = Response::Equilibrium;
  Stability::Range range;
  std::vector<std::string> records;  // records of the mode and response with a control beyond the range
  bool prediction = false;           // the prediction's grid reaches beyond it
  double farthest = 0.0;             // the control farthest beyond, when anything is
  bool Beyond() const { return prediction || !records.empty(); }
};

// The predictions of `fnv fit` for the standard modes, with the delta
// method's band: Var(y) = g C gᵀ, g = dy/dθ of the estimated parameters by
// the fit's own finite differences (NumericJacobian in solver coordinates,
// then the chain rule of each parameter's form), C the fit's covariance of
// the natural parameters (the corrected one when it leads the report), the
// half-width Student's t of the fit (95 %, its
// degrees of freedom) times sqrt(Var).
class Predictions {
public:
  static constexpr int kPoints = 41;

  // uniaxial, equibiaxial, pure-shear, simple-shear.
  static const std::vector<TestMode>& Modes();
  // The control range of a mode's prediction, from the records of that mode
  // when there are any, else from all records: the smallest and largest
  // stretch (the first control, both of a biaxial record; simple-shear
  // records aside), 1 included; for simple shear the amount of shear of the
  // simple-shear records, 0 included, or without one γ = λ − 1/λ of the
  // stretch range. Records of simple shear alone give the stretches
  // λ = (γ + sqrt(γ² + 4)) / 2 of their range.
  static std::pair<double, double> Range(const FitSetup& setup, TestMode mode);
  // kPoints from lo to hi, both ends exact.
  static std::vector<double> Grid(double lo, double hi);
  // The quasi-static stress of the material along the grid: the points from
  // the undeformed state outwards, one leg on each side, each leg on a fresh
  // model. |B| grows along each leg, so every point is a new Mullins maximum:
  // the virgin curve. False for a material the model rejects.
  static bool Stress(const Material& material, TestMode mode, Response response, StressMeasure measure,
                     const std::vector<double>& grid, std::vector<double>& stress);
  // Per mode (in Modes() order) the equilibrium response, and the
  // instantaneous one for a material with a viscous branch, in the fit
  // file's prediction measure, else that of the mode's first record, else
  // nominal. A mode whose range is one point
  // has none.
  static std::vector<Prediction> Compute(const FitSetup& setup, const LeastSquares::Result& result);
  // For a fitted material that can lose stability (Stability::CanLose), per
  // mode and quasi-static response; empty for the others.
  static std::vector<StabilityCheck> Check(const FitSetup& setup, const Material& fitted,
                                           const std::vector<Prediction>& predictions);
  // Why a result has no error bars, in words for the report.
  static std::string WhyNoErrorBars(const LeastSquares::Result& result);
};

#endif
