/*
 * Maps names to test modes, responses and stress measures and back, and turns a row of controls
 * into a deformation gradient. Three constant arrays drive both the lookup by name and the lists
 * for messages, while switches hold what differs per mode. For one row, Controls gives the number
 * of values that DeformationGradient reads, and FreeFace gives the index that Stress uses to
 * remove the pressure. Nothing mutable is shared between calls.
 */
#include "TestModes.h"

#include <cmath>

namespace {

// Lookup, All and the message lists see only what stands in these arrays, so a new enumerator
// needs an entry here as well as a case in Name. The order here is the order in which All and the
// messages give the modes.
const TestMode kModes[] = {TestMode::Uniaxial,    TestMode::Equibiaxial, TestMode::Biaxial,
                           TestMode::PureShear,   TestMode::SimpleShear, TestMode::General};
const Response kResponses[] = {Response::Full, Response::Equilibrium, Response::Instantaneous};
const StressMeasure kMeasures[] = {StressMeasure::Cauchy, StressMeasure::PK1, StressMeasure::PK2,
                                   StressMeasure::Nominal};

// "\"a\", \"b\" or \"c\"" of the names of a list.
template <typename T, std::size_t N>
std::string NameList(const T (&values)[N]) {
  std::string text;
  for (std::size_t k = 0; k < N; ++k) {
    // The separator precedes each entry but the first: with N = 3, k = 1 adds a comma and k = 2
    // adds "or".
    if (k > 0) text += k + 1 == N ? " or " : ", ";
    text += std::string("\"") + TestModes::Name(values[k]) + "\"";
  }
  return text;
}

// Compares whole strings, case included, so "PK1" does not find "pk1"; an unmatched name gives an
// empty optional, not a default.
template <typename T, std::size_t N>
std::optional<T> Named(const T (&values)[N], const std::string& name) {
  for (const T value : values)
    if (name == TestModes::Name(value)) return value;
  return std::nullopt;
}

}  // namespace

const std::vector<TestMode>& TestModes::All() {
  static const std::vector<TestMode> modes(std::begin(kModes), std::end(kModes));
  return modes;
}

const char* TestModes::Name(TestMode mode) {
  switch (mode) {
    case TestMode::Uniaxial: return "uniaxial";
    case TestMode::Equibiaxial: return "equibiaxial";
    case TestMode::Biaxial: return "biaxial";
    case TestMode::PureShear: return "pure-shear";
    case TestMode::SimpleShear: return "simple-shear";
    case TestMode::General: return "general";
  }
  return "";
}

std::string TestModes::WithArticle(TestMode mode) {
  // The std::string comes first because two character pointers cannot be added.
  return std::string(mode == TestMode::Equibiaxial ? "an " : "a ") + Name(mode);
}

const char* TestModes::Name(Response response) {
  switch (response) {
    case Response::Full: return "full";
    case Response::Equilibrium: return "equilibrium";
    case Response::Instantaneous: return "instantaneous";
  }
  return "";
}

const char* TestModes::Name(StressMeasure measure) {
  switch (measure) {
    case StressMeasure::Cauchy: return "cauchy";
    case StressMeasure::PK1: return "pk1";
    case StressMeasure::PK2: return "pk2";
    case StressMeasure::Nominal: return "nominal";
  }
  return "";
}

std::optional<TestMode> TestModes::ModeNamed(const std::string& name) { return Named(kModes, name); }
std::optional<Response> TestModes::ResponseNamed(const std::string& name) { return Named(kResponses, name); }
std::optional<StressMeasure> TestModes::MeasureNamed(const std::string& name) { return Named(kMeasures, name); }
std::string TestModes::ModeNames() { return NameList(kModes); }
std::string TestModes::ResponseNames() { return NameList(kResponses); }
std::string TestModes::MeasureNames() { return NameList(kMeasures); }

// These counts must agree with the length of ControlNames and with the highest index
// DeformationGradient reads.
std::size_t TestModes::Controls(TestMode mode) {
  switch (mode) {
    case TestMode::Biaxial: return 2;
    case TestMode::General: return 9;
    default: return 1;
  }
}

std::vector<std::string> TestModes::ControlNames(TestMode mode) {
  switch (mode) {
    case TestMode::Biaxial: return {"stretch_1", "stretch_2"};
    case TestMode::SimpleShear: return {"shear"};
    case TestMode::General:
      return {"F_11", "F_12", "F_13", "F_21", "F_22", "F_23", "F_31", "F_32", "F_33"};
    default: return {"stretch"};
  }
}

double TestModes::FromDisplacement(TestMode mode, double displacement, double length) {
  // An undeformed specimen has shear 0 but stretch 1: u = 2 over L = 10 gives 0.2 or 1.2.
  return mode == TestMode::SimpleShear ? displacement / length : 1.0 + displacement / length;
}

std::vector<Component> TestModes::Recorded(TestMode mode) {
  switch (mode) {
    case TestMode::Biaxial: return {{0, 0}, {1, 1}};
    case TestMode::SimpleShear: return {{0, 1}};
    case TestMode::General: return {};
    default: return {{0, 0}};
  }
}

int TestModes::FreeFace(TestMode mode, int generalFace) {
  return mode == TestMode::General ? generalFace : 2;
}

// Starts from the identity, so a case writes only what differs, and pure shear keeps F_22 = 1. The
// array c is read unchecked. All modes but the general one give det F = 1: uniaxial at 4 has
// lateral stretches 0.5, and 4 · 0.5 · 0.5 = 1.
Tensor3 TestModes::DeformationGradient(TestMode mode, const double* c) {
  HelperFunction h;
  Tensor3 F = h.Identity3();
  switch (mode) {
    case TestMode::Uniaxial:
      F[0][0] = c[0];
      F[1][1] = 1 / std::sqrt(c[0]);
      F[2][2] = F[1][1];
      break;
    case TestMode::Equibiaxial:
      F[0][0] = c[0];
      F[1][1] = c[0];
      F[2][2] = 1 / (c[0] * c[0]);
      break;
    case TestMode::Biaxial:
      F[0][0] = c[0];
      F[1][1] = c[1];
      F[2][2] = 1 / (c[0] * c[1]);
      break;
    case TestMode::PureShear:
      F[0][0] = c[0];
      F[2][2] = 1 / c[0];
      break;
    case TestMode::SimpleShear:
      F[0][1] = c[0];
      break;
    case TestMode::General:
      // Row by row, as ControlNames lists them: F_23 is c[5].
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) F[i][j] = c[3 * i + j];
      break;
  }
  return F;
}

Tensor3 TestModes::Stress(const Tensor3& cauchy, const Tensor3& F, int freeFace, StressMeasure measure) {
  return StressOf<double>(cauchy, F, freeFace, measure);
}
