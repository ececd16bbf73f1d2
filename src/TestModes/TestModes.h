#ifndef FNV_TESTMODES_H
#define FNV_TESTMODES_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "FNVUpdate.h"
#include "HelperFunction.h"

// The standard laboratory tests of a homogeneous, incompressible specimen.
// Each imposes its controls (stretches, or the amount of shear) and leaves the
// remaining faces traction free; the pressure that incompressibility leaves
// undetermined is fixed by a zero normal stress on the free face:
//
//   mode            F                          free face    recorded stress
//   uniaxial        diag(λ, λ^-1/2, λ^-1/2)    2 and 3      11
//   equibiaxial     diag(λ, λ, λ^-2)           3            11 (= 22)
//   biaxial         diag(λ1, λ2, 1/(λ1 λ2))    3            11 and 22
//   pure-shear      diag(λ, 1, 1/λ)            3            11
//   simple-shear    I + γ e1⊗e2                3            12
//   general         the nine components        none or one  any component
enum class TestMode { Uniaxial, Equibiaxial, Biaxial, PureShear, SimpleShear, General };

// How a record was loaded: along its time history, or in one of the two
// quasi-static limits of it, which need no time: infinitely slow (the
// overstress has relaxed) or infinitely fast (the viscous branch deforms
// elastically with F).
enum class Response { Full, Equilibrium, Instantaneous };

// cauchy σ; pk1 F⁻¹σ (the model's first Piola–Kirchhoff tensor); pk2
// F⁻¹σF⁻ᵀ; nominal σF⁻ᵀ, whose component ij is the force in direction i per
// reference area of the face of reference normal j: the measured force over
// the specimen's undeformed cross-section. For a diagonal F, pk1 and nominal
// agree.
enum class StressMeasure { Cauchy, PK1, PK2, Nominal };

// A stress component, indices from 0.
struct Component {
  int i = 0;
  int j = 0;
  bool operator==(const Component& other) const { return i == other.i && j == other.j; }
};

class TestModes {
public:
  // In the order of the table above.
  static const std::vector<TestMode>& All();
  // "uniaxial", "equibiaxial", "biaxial", "pure-shear", "simple-shear", "general".
  static const char* Name(TestMode mode);
  // The name with its article, for messages: "a uniaxial", "an equibiaxial".
  static std::string WithArticle(TestMode mode);
  static std::optional<TestMode> ModeNamed(const std::string& name);
  static const char* Name(Response response);  // "full", "equilibrium", "instantaneous"
  static std::optional<Response> ResponseNamed(const std::string& name);
  static const char* Name(StressMeasure measure);  // "cauchy", "pk1", "pk2", "nominal"
  static std::optional<StressMeasure> MeasureNamed(const std::string& name);
  // Every name of a kind, for messages: "\"uniaxial\", \"equibiaxial\", ... or \"general\"".
  static std::string ModeNames();
  static std::string ResponseNames();
  static std::string MeasureNames();

  // The number of controls a row gives: 1, 1, 2, 1, 1, 9.
  static std::size_t Controls(TestMode mode);
  // Their names for table headers: "stretch"; "stretch_1", "stretch_2";
  // "shear"; "F_11" ... "F_33".
  static std::vector<std::string> ControlNames(TestMode mode);
  // A control from a displacement u over the specimen's undeformed length L
  // (a gauge length; a simple-shear specimen's thickness h): the stretch
  // 1 + u / L, the shear u / h, in this order.
  static double FromDisplacement(TestMode mode, double displacement, double length);
  // The recorded stress components of the mode; general: none (it records
  // the component it is asked for).
  static std::vector<Component> Recorded(TestMode mode);
  // The face whose normal stress fixes the pressure (0, 1, 2), or -1: the
  // general mode has the face it is given (-1 for none).
  static int FreeFace(TestMode mode, int generalFace = -1);

  // F of one row from its controls. The uniaxial lateral stretch is
  // 1 / sqrt(λ), as the model cases compute it; the thickness stretches
  // 1/(λ λ), 1/(λ1 λ2) and 1/λ.
  static Tensor3 DeformationGradient(TestMode mode, const double* controls);

  // The stress of the mode from the model's Cauchy stress σ at F (no
  // pressure removed): σ − σ_ff I for the free face f (nothing for -1), in
  // the measure. The free face's normal stress is then exactly zero.
  static Tensor3 Stress(const Tensor3& cauchy, const Tensor3& F, int freeFace, StressMeasure measure);
  // The same over the model's scalar type (FNVUpdate): with a dual number,
  // the derivatives of the mode's stress.
  template <class T>
  static FNVUpdate::Tensor3Of<T> StressOf(const FNVUpdate::Tensor3Of<T>& cauchy, const Tensor3& F, int freeFace,
                                          StressMeasure measure);
};

template <class T>
FNVUpdate::Tensor3Of<T> TestModes::StressOf(const FNVUpdate::Tensor3Of<T>& cauchy, const Tensor3& F, int freeFace,
                                            StressMeasure measure) {
  using namespace FNVUpdate;
  HelperFunction h;
  Tensor3Of<T> sigma = cauchy;
  if (freeFace >= 0) sigma = Subtract(cauchy, Scale(cauchy[freeFace][freeFace], h.Identity3()));
  if (measure == StressMeasure::Cauchy) return sigma;
  // The inverse and its transpose as the model forms them.
  const Tensor3 inverse = h.Inverse(F);
  const Tensor3 inverseTransposed = h.Transpose(inverse);
  switch (measure) {
    case StressMeasure::PK1: return Multiply(inverse, sigma);
    case StressMeasure::PK2: return Multiply(Multiply(inverse, sigma), inverseTransposed);
    default: return Multiply(sigma, inverseTransposed);
  }
}

#endif
