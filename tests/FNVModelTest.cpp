#include "FNVModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::RegexQuote;
using Model = FNVModel;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Tensor Diag(double a, double b, double c) {
  return {{a, 0.0, 0.0}, {0.0, b, 0.0}, {0.0, 0.0, c}};
}
Tensor Identity() { return Diag(1.0, 1.0, 1.0); }
Tensor Zeros() { return Tensor(3, Vector(3, 0.0)); }

// Isochoric uniaxial stretch: F = diag(λ, λ^-1/2, λ^-1/2).
Tensor Uniaxial(double lambda) {
  double s = 1.0 / std::sqrt(lambda);
  return Diag(lambda, s, s);
}

// Frobenius norm of B = F·Fᵀ for a diagonal F.
double NormB(const Tensor& F) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) sum += std::pow(F[i][i], 4);
  return std::sqrt(sum);
}

double MaxAbs(const Tensor& T) {
  double m = 0.0;
  for (const Vector& row : T)
    for (double x : row) m = std::max(m, std::fabs(x));
  return m;
}

// The caller-side history of one strain path, as the model cases hold it.
struct History {
  Tensor F_old = Identity();
  Tensor Be = Identity();
  Tensor Soe = Zeros();

  Tensor Step(Model& model, Tensor F, double dt,
              Model::StressType measure = Model::CauchyStress,
              Model::LoadingType loading = Model::UniaxialLoading) {
    Tensor stress = Zeros();
    model.CalculateStress(F, F_old, Soe, Be, dt, stress, measure, loading);
    return stress;
  }
};

const Vector kNonlinear = {2.0, 1.5, 0.8, 0.3, 10.0, 3.0};  // mu xi tau_max tau_min tau_q zeta
const Vector kMullins = {1.5, 4.0, 0.5};                   // alpha beta gamma

struct LawCase {
  const char* name;
  std::function<void(Model&)> configure;
};

// One configuration per law and viscosity kind; all pass validation.
std::vector<LawCase> AllLaws() {
  return {
      {"NeoHookean linear", [](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 2.0, 8.0); }},
      {"NeoHookean nonlinear+Mullins",
       [](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 2.0, kNonlinear, kMullins); }},
      {"Humphrey linear",
       [](Model& m) { m.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0); }},
      {"Humphrey nonlinear+Mullins",
       [](Model& m) { m.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, kNonlinear, kMullins); }},
      {"Humphrey linear+Mullins",
       [](Model& m) { m.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0, kMullins); }},
      {"Yeoh linear", [](Model& m) { m.SetYeohMaterialParams(1.0, 0.4, 0.7, 0.2, 2.0); }},
      {"Yeoh nonlinear+Mullins",
       [](Model& m) { m.SetYeohMaterialParams(1.0, 0.4, 0.7, 0.2, kNonlinear, kMullins); }},
  };
}

// A triangular stretch path: up to 1.5, down to 0.8, with uneven steps.
std::vector<double> LoadUnloadPath() {
  std::vector<double> path;
  for (int i = 1; i <= 10; ++i) path.push_back(1.0 + 0.05 * i);
  for (int i = 1; i <= 14; ++i) path.push_back(1.5 - 0.05 * i);
  return path;
}

// ---------------------------------------------------------------------------
// Parameter validation: every row is run in a child process; an accepted set
// leaves standard error empty, a rejected one writes exactly the law's line.

const char* const kNH = "Error: Invalid NeoHookean material parameters !!! ";
const char* const kHM = "Error: Invalid Humphrey material parameters !!! ";
const char* const kYM = "Error: Invalid Yeoh material parameters !!! ";

struct SetterCase {
  const char* label;
  std::function<void(Model&)> call;
  const char* message;  // nullptr: accepted
};

std::vector<SetterCase> SetterCases() {
  const Vector nvp = kNonlinear;
  const Vector nvp7 = {2.0, 1.5, 0.8, 0.3, 10.0, 3.0, -5.0};
  const Vector nvp5 = {2.0, 1.5, 0.8, 0.3, 10.0};
  const Vector mu0 = {0.0, 1.5, 0.8, 0.3, 10.0, 3.0};
  const Vector mul = kMullins;
  const Vector mul2 = {1.5, 4.0};
  return {
      // Neo-Hookean: C1oe may be zero, C1e and the viscosity may not.
      {"NH accepted", [](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 0.0, 1.0); }, nullptr},
      {"NH C1e zero", [](Model& m) { m.SetNeoHookeanMaterialParams(0.0, 1.0, 1.0); }, kNH},
      {"NH C1oe negative", [](Model& m) { m.SetNeoHookeanMaterialParams(1.0, -0.1, 1.0); }, kNH},
      {"NH eta zero", [](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, 0.0); }, kNH},
      {"NH NaN C1e passes", [](Model& m) { m.SetNeoHookeanMaterialParams(kNaN, 1.0, 1.0); },
       nullptr},
      {"NH nvp accepted", [=](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, nvp); },
       nullptr},
      {"NH nvp mu zero", [=](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, mu0); }, kNH},
      {"NH nvp seven elements",
       [=](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, nvp7, mul); }, nullptr},
      {"NH nvp five elements", [=](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, nvp5); },
       kNH},
      {"NH nvp empty", [=](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, Vector()); },
       kNH},
      {"NH Mullins two elements",
       [=](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 1.0, nvp, mul2); }, kNH},
      // Humphrey: the two exponent coefficients must be equal.
      {"HM accepted", [](Model& m) { m.SetHumphreyMaterialParams(1.0, 2.95, 0.0, 2.95, 1.0); },
       nullptr},
      {"HM C2oe differs",
       [](Model& m) { m.SetHumphreyMaterialParams(1.0, 2.95, 1.0, 2.9, 1.0); }, kHM},
      {"HM C1e zero", [](Model& m) { m.SetHumphreyMaterialParams(0.0, 1.0, 1.0, 1.0, 1.0); },
       kHM},
      {"HM C2e zero", [](Model& m) { m.SetHumphreyMaterialParams(1.0, 0.0, 1.0, 0.0, 1.0); },
       kHM},
      {"HM C1oe negative",
       [](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, -1.0, 1.0, 1.0); }, kHM},
      {"HM eta zero", [](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, 0.0); },
       kHM},
      {"HM NaN C2oe", [](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, kNaN, 1.0); },
       kHM},
      {"HM NaN C1oe passes",
       [](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, kNaN, 1.0, 1.0); }, nullptr},
      {"HM nvp accepted",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, nvp); }, nullptr},
      {"HM nvp mu zero", [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, mu0); },
       kHM},
      {"HM nvp five elements",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, nvp5); }, kHM},
      {"HM nvp+Mullins accepted",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, nvp, mul); }, nullptr},
      {"HM nvp+Mullins exponent differs",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.5, nvp, mul); }, kHM},
      {"HM nvp+Mullins two elements",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, nvp, mul2); }, kHM},
      {"HM linear+Mullins accepted",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, 1.0, mul); }, nullptr},
      {"HM linear+Mullins eta negative",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, -1.0, mul); }, kHM},
      {"HM linear+Mullins two elements",
       [=](Model& m) { m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, 1.0, mul2); }, kHM},
      // Yeoh: the second coefficients are free.
      {"YM negative C2 accepted",
       [](Model& m) { m.SetYeohMaterialParams(1.0, -0.5, 0.0, -0.5, 1.0); }, nullptr},
      {"YM C1e zero", [](Model& m) { m.SetYeohMaterialParams(0.0, 1.0, 1.0, 1.0, 1.0); }, kYM},
      {"YM C1oe negative", [](Model& m) { m.SetYeohMaterialParams(1.0, 1.0, -1.0, 1.0, 1.0); },
       kYM},
      {"YM eta zero", [](Model& m) { m.SetYeohMaterialParams(1.0, 1.0, 1.0, 1.0, 0.0); }, kYM},
      {"YM nvp mu negative",
       [](Model& m) {
         m.SetYeohMaterialParams(1.0, 1.0, 1.0, 1.0, Vector{-1.0, 1.5, 0.8, 0.3, 10.0, 3.0});
       },
       kYM},
      {"YM nvp five elements", [=](Model& m) { m.SetYeohMaterialParams(1.0, 1.0, 1.0, 1.0, nvp5); },
       kYM},
      {"YM nvp+Mullins accepted",
       [=](Model& m) { m.SetYeohMaterialParams(1.0, 1.0, 1.0, 1.0, nvp7, mul); }, nullptr},
      {"YM nvp+Mullins two elements",
       [=](Model& m) { m.SetYeohMaterialParams(1.0, 1.0, 1.0, 1.0, nvp, mul2); }, kYM},
  };
}

TEST(FNVModelDeathTest, SetterValidationTable) {
  for (const SetterCase& c : SetterCases()) {
    SCOPED_TRACE(c.label);
    auto run = [&c] {
      Model model;
      c.call(model);
      std::exit(0);
    };
    if (c.message == nullptr) {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(255),
                  "^" + RegexQuote(c.message) + "\n$");
    }
  }
}

TEST(FNVModelDeathTest, StressUpdateWithoutLawExits) {
  Model model;
  History h;
  EXPECT_EXIT(h.Step(model, Uniaxial(1.1), 0.1), ::testing::ExitedWithCode(255),
              "^" + RegexQuote("Error: No material law has been provided !!! ") + "\n$");
}

// ---------------------------------------------------------------------------
// Internal conditions: parameter values that validation lets through.

std::string AssertionRegex(const char* condition) {
  return RegexQuote("FNVModel.cpp") + ":[0-9]+: .*Assertion `" + RegexQuote(condition) +
         "' failed";
}

TEST(FNVModelDeathTest, InternalConditionsAbort) {
  struct AbortCase {
    const char* label;
    const char* condition;
    std::function<void()> run;
  };
  const std::vector<AbortCase> cases = {
      {"negative tau_k gives a negative Panda viscosity", "eta_viscosity > 0.0",
       [] {
         Model m;
         m.SetNeoHookeanMaterialParams(1.0, 1.0, Vector{1.0, 1.0, -1.0, -1.0, 1.0, 0.0});
         History().Step(m, Identity(), 0.1);
       }},
      {"unknown viscosity type gives -1", "eta_viscosity > 0.0",
       [] {
         Model m;
         m.SetNeoHookeanMaterialParams(1.0, 1.0, kNonlinear);
         m.SetViscosityType(static_cast<Model::ViscosityType>(2));
         History().Step(m, Identity(), 0.1);
       }},
      {"NaN linear viscosity fails the first check", "eta_viscosity > 0.0",
       [] {
         Model m;
         m.SetNeoHookeanMaterialParams(1.0, 1.0, kNaN);
         History().Step(m, Identity(), 0.1);
       }},
      {"NaN alpha gives a NaN factor", "isnan(Kappa) ==false",
       [] {
         Model m;
         m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, 1.0, Vector{kNaN, 1.0, 1.0});
         History().Step(m, Uniaxial(1.2), 0.1);
       }},
      {"negative beta raises the stress below the maximum", "Kappa <= 1.0",
       [] {
         Model m;
         m.SetHumphreyMaterialParams(1.0, 1.0, 1.0, 1.0, 1.0, Vector{1.0, -1.0, 1.0});
         History h;
         h.Step(m, Uniaxial(1.2), 0.1);
         h.Step(m, Uniaxial(1.1), 0.1);
       }},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DEATH(c.run(), AssertionRegex(c.condition));
  }
}

// A caller's history tensor that is not 3x3 stops the update at its own
// check, before any entry is read (also when the other three are fine).
TEST(FNVModelDeathTest, HistoryTensorsThatAreNot3x3Abort) {
  const struct {
    const char* label;
    Tensor bad;
  } shapes[] = {
      {"two rows", Tensor(2, Vector(3, 0.0))},
      {"four rows", Tensor(4, Vector(3, 0.0))},
      {"a short last row", {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0}}},
      {"a long first row", {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}},
      {"no rows", Tensor()},
  };
  enum Slot { kF, kF_old, kSoe, kBe };
  const struct {
    Slot slot;
    const char* condition;
  } slots[] = {{kF, "HObj.Is3x3(F)"}, {kF_old, "HObj.Is3x3(F_old)"},
               {kSoe, "HObj.Is3x3(Soe)"}, {kBe, "HObj.Is3x3(Be)"}};
  for (const auto& slot : slots) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(slot.condition) + ", " + shape.label);
      Tensor F = Uniaxial(1.1), F_old = Identity(), Soe = Zeros(), Be = Identity(), S = Zeros();
      Tensor* const target[] = {&F, &F_old, &Soe, &Be};
      *target[slot.slot] = shape.bad;
      Model model;
      model.SetNeoHookeanMaterialParams(1.0, 1.0, 1.0);
      EXPECT_DEATH(model.CalculateStress(F, F_old, Soe, Be, 0.1, S, Model::CauchyStress,
                                         Model::UniaxialLoading),
                   AssertionRegex(slot.condition));
    }
  }
}

// ---------------------------------------------------------------------------
// Invariants

// The measures under a general deformation: a sheared, stretched F with no
// symmetry, multiaxial loading, every law. P = F⁻¹·σ and S = F⁻¹·σ·F⁻ᵀ, so
// F·P = σ and F·S·Fᵀ = σ entry by entry; an unknown measure gives zero. A
// diagonal F cannot tell F⁻¹ from F⁻ᵀ or the side a factor stands on.
TEST(FNVModelTest, StressMeasuresUnderShearRecoverCauchy) {
  const Tensor F = {{1.15, 0.32, -0.07}, {0.05, 0.92, 0.21}, {-0.11, 0.04, 0.97}};
  HelperFunction hf;
  for (const LawCase& law : AllLaws()) {
    SCOPED_TRACE(law.name);
    Model model;
    law.configure(model);
    History h;
    Tensor half = {{1.07, 0.16, -0.03}, {0.02, 0.96, 0.1}, {-0.05, 0.02, 0.98}};
    h.Step(model, half, 0.1, Model::CauchyStress, Model::MultiaxialLoading);

    const auto step = [&](Model::StressType measure) {
      Model m = model;
      History copy = h;
      return copy.Step(m, F, 0.1, measure, Model::MultiaxialLoading);
    };
    Tensor cauchy = step(Model::CauchyStress);
    Tensor Fcopy = F;
    Tensor Ft = hf.Transpose(Fcopy);
    Tensor pk1 = step(Model::PK1Stress);
    Tensor pk2 = step(Model::PK2Stress);
    const struct {
      const char* name;
      Tensor back;
    } measures[] = {{"F·P", hf.Multiply(Fcopy, pk1)}, {"F·S·Fᵀ", hf.Multiply(Fcopy, pk2, Ft)}};
    const double tol = 1e-13 * MaxAbs(cauchy);
    ASSERT_GT(std::fabs(cauchy[0][1]), 1e-3 * MaxAbs(cauchy)) << "the shear must load";
    for (const auto& measure : measures)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(measure.back[i][j], cauchy[i][j], tol) << measure.name << " " << i << j;
    EXPECT_EQ(step(static_cast<Model::StressType>(3)), Zeros());
  }
}

// Uniaxial loading removes the [2][2] normal stress as a pressure: with
// unequal lateral stretches [2][2] is exactly zero and [1][1] is not.
TEST(FNVModelTest, UniaxialPressureComesFromTheThirdDirection) {
  for (const LawCase& law : AllLaws()) {
    SCOPED_TRACE(law.name);
    Model model;
    law.configure(model);
    History h;
    for (double lambda : {1.05, 1.1, 1.15, 1.2}) {
      const Tensor F = Diag(lambda, 1.0 / (lambda * 0.97), 0.97);
      Tensor S = h.Step(model, F, 0.1);
      EXPECT_EQ(S[2][2], 0.0) << "lambda " << lambda;
      EXPECT_GT(std::fabs(S[1][1]), 1e-6) << "lambda " << lambda;
    }
  }
}

// A ReturnStress of another shape is given the 3x3 shape; results land in
// the caller's own tensors.
TEST(FNVModelTest, ReturnStressOfAnyShapeBecomes3x3) {
  for (Tensor S : {Tensor(), Tensor(2, Vector(5, 7.0))}) {
    Model model;
    model.SetNeoHookeanMaterialParams(1.0, 1.0, 1.0);
    History h;
    Tensor F = Uniaxial(1.2);
    model.CalculateStress(F, h.F_old, h.Soe, h.Be, 0.1, S, Model::CauchyStress,
                          Model::UniaxialLoading);
    ASSERT_EQ(S.size(), 3u);
    for (const Vector& row : S) EXPECT_EQ(row.size(), 3u);
    EXPECT_GT(S[0][0], 0.0);
    EXPECT_EQ(h.F_old, F);
  }
}


TEST(FNVModelTest, UndeformedFirstStepGivesZeroStress) {
  const std::vector<Model::StressType> measures = {
      Model::PK1Stress, Model::PK2Stress, Model::CauchyStress,
      static_cast<Model::StressType>(7)};
  for (const LawCase& law : AllLaws()) {
    for (Model::StressType measure : measures) {
      SCOPED_TRACE(std::string(law.name) + ", measure " + std::to_string(measure));
      Model model;
      law.configure(model);
      History h;
      Tensor S = h.Step(model, Identity(), 0.1, measure);
      EXPECT_EQ(S, Zeros());
      EXPECT_EQ(h.F_old, Identity());
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(h.Be[i][j], i == j ? 1.0 : 0.0, 1e-15);
    }
  }
  // Without the pressure the neo-Hookean state is (2·C1e + 2·C1oe)·I.
  Model model;
  model.SetNeoHookeanMaterialParams(1.0, 2.0, 8.0);
  History h;
  Tensor S = h.Step(model, Identity(), 0.1, Model::CauchyStress, Model::MultiaxialLoading);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(S[i][j], i == j ? 6.0 : 0.0, 1e-14);
}

TEST(FNVModelTest, UniaxialLateralStressIsExactlyZero) {
  for (const LawCase& law : AllLaws()) {
    SCOPED_TRACE(law.name);
    Model model;
    law.configure(model);
    History h;
    for (double lambda : LoadUnloadPath()) {
      Tensor S = h.Step(model, Uniaxial(lambda), 0.1);
      EXPECT_EQ(S[2][2], 0.0) << "lambda " << lambda;
      EXPECT_NE(S[0][0], 0.0);
    }
  }
}

TEST(FNVModelTest, StressMeasuresAgreeWithCauchy) {
  for (const LawCase& law : AllLaws()) {
    SCOPED_TRACE(law.name);
    Model model;
    law.configure(model);
    History h;
    for (double lambda : {1.1, 1.2, 1.3}) h.Step(model, Uniaxial(lambda), 0.1);

    // Equal copies of the model and the history take the same step.
    const Tensor F = Uniaxial(1.25);
    Model m1 = model, m2 = model, m3 = model;
    History h1 = h, h2 = h, h3 = h;
    Tensor cauchy = h1.Step(m1, F, 0.1, Model::CauchyStress);
    Tensor pk1 = h2.Step(m2, F, 0.1, Model::PK1Stress);
    Tensor pk2 = h3.Step(m3, F, 0.1, Model::PK2Stress);
    const double tol = 1e-14 * MaxAbs(cauchy);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(pk1[i][j], cauchy[i][j] / F[i][i], tol);
        EXPECT_NEAR(pk2[i][j], cauchy[i][j] / F[i][i] / F[j][j], tol);
      }
    }
    EXPECT_EQ(h1.Be, h2.Be);
    EXPECT_EQ(h1.Soe, h3.Soe);
  }
}

TEST(FNVModelTest, HauptEqualsPandaAtUnitXi) {
  for (double xi : {1.0, 1.5}) {
    SCOPED_TRACE("xi " + std::to_string(xi));
    const Vector nvp = {2.0, xi, 0.8, 0.3, 10.0, 3.0};
    Model byDefault, panda, haupt;
    for (Model* m : {&byDefault, &panda, &haupt})
      m->SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, nvp);
    panda.SetViscosityType(Model::Panda);
    haupt.SetViscosityType(Model::Haupt);
    History hd, hp, hh;
    bool differ = false;
    for (double lambda : LoadUnloadPath()) {
      Tensor sd = hd.Step(byDefault, Uniaxial(lambda), 0.1);
      Tensor sp = hp.Step(panda, Uniaxial(lambda), 0.1);
      Tensor sh = hh.Step(haupt, Uniaxial(lambda), 0.1);
      EXPECT_EQ(sd, sp);
      if (xi == 1.0) {
        EXPECT_EQ(sp, sh);
      }
      differ = differ || sp != sh;
    }
    EXPECT_EQ(differ, xi != 1.0);
  }
}

TEST(FNVModelTest, MullinsSofteningOnlyBelowTheMaximum) {
  const double alpha = 1.5, beta = 4.0, gamma = 0.5;
  Model soft, plain;
  soft.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, kNonlinear, Vector{alpha, beta, gamma});
  plain.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, kNonlinear);
  History hs, hp;
  double maximum = 1.0;
  int softened = 0;
  for (double lambda : {1.1, 1.2, 1.3, 1.4, 1.3, 1.2, 1.1, 0.9, 1.25, 1.35, 1.45, 1.5, 1.2}) {
    SCOPED_TRACE("lambda " + std::to_string(lambda));
    const Tensor F = Uniaxial(lambda);
    Tensor ss = hs.Step(soft, F, 0.1);
    Tensor sp = hp.Step(plain, F, 0.1);
    // Softening scales the returned stress only, never the history.
    EXPECT_EQ(hs.Be, hp.Be);
    EXPECT_EQ(hs.Soe, hp.Soe);
    const double m = NormB(F);
    if (m > maximum) {
      maximum = m;
      EXPECT_EQ(ss, sp);
    } else {
      const double kappa =
          std::exp(-beta * std::pow(std::pow(m / maximum, gamma) * (maximum - m), alpha));
      ASSERT_LT(kappa, 1.0);
      EXPECT_NEAR(ss[0][0] / sp[0][0], kappa, 1e-13);
      ++softened;
    }
  }
  EXPECT_EQ(softened, 7);
}

// The nonlinear viscosity of each step, recomputed here from the stretch path
// (Euler step of q from 0, then tau_k and the Panda or Haupt formula), given
// to a twin model as its linear viscosity: both produce the same history.
TEST(FNVModelTest, NonlinearViscosityMatchesItsClosedForm) {
  const double mu = 2.0, xi = 1.5, tauMax = 0.8, tauMin = 0.3, tauQ = 10.0, zeta = 3.0;
  const double dt = 0.1;
  for (Model::ViscosityType type : {Model::Panda, Model::Haupt}) {
    SCOPED_TRACE(type == Model::Panda ? "Panda" : "Haupt");
    Model nonlinear, linear;
    nonlinear.SetNeoHookeanMaterialParams(1.0, 2.0, Vector{mu, xi, tauMax, tauMin, tauQ, zeta});
    nonlinear.SetViscosityType(type);
    History hn, hl;
    Tensor F_prev = Identity();
    double q = 0.0;
    for (double lambda : LoadUnloadPath()) {
      const Tensor F = Uniaxial(lambda);
      double sumD = 0.0;
      for (int i = 0; i < 3; ++i) {
        const double d = (F[i][i] - F_prev[i][i]) / dt / F[i][i];
        sumD += d * d;
      }
      const double magD = std::sqrt(sumD), magB = NormB(F);
      q += dt * ((1 - q) * zeta * magD - q / tauQ);
      const double tauK = q * tauMin + (1 - q) * tauMax;
      const double eta = type == Model::Panda
                             ? std::pow(magB, xi) * mu / (1 / tauK + magD)
                             : mu * magB / (1 / tauK + xi * magD);
      linear.SetNeoHookeanMaterialParams(1.0, 2.0, eta);
      Tensor sn = hn.Step(nonlinear, F, dt);
      Tensor sl = hl.Step(linear, F, dt);
      EXPECT_NEAR(sn[0][0], sl[0][0], 1e-12 * std::fabs(sl[0][0])) << "lambda " << lambda;
      F_prev = F;
    }
    EXPECT_GT(q, 0.1);  // the path drives q well away from 0
  }
}

// ---------------------------------------------------------------------------
// State that survives reconfiguration

// Runs the same path on two models and reports whether all stresses agree bit
// for bit.
bool SameResponse(Model& a, Model& b, const std::vector<double>& path) {
  History ha, hb;
  bool same = true;
  for (double lambda : path) {
    same = same && ha.Step(a, Uniaxial(lambda), 0.1) == hb.Step(b, Uniaxial(lambda), 0.1);
  }
  return same;
}

TEST(FNVModelTest, ReconfigurationKeepsFlagsAndHistory) {
  const std::vector<double> path = LoadUnloadPath();
  {
    SCOPED_TRACE("a scalar viscosity after a Vector one is stored but not used");
    Model a, b;
    a.SetNeoHookeanMaterialParams(1.0, 2.0, kNonlinear);
    a.SetNeoHookeanMaterialParams(1.0, 2.0, 8.0);
    b.SetNeoHookeanMaterialParams(1.0, 2.0, kNonlinear);
    EXPECT_TRUE(SameResponse(a, b, path));
  }
  {
    SCOPED_TRACE("a setter without Mullins values keeps softening, q_nvp and M_mullin");
    Model a, b;
    a.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, kNonlinear, kMullins);
    b.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, kNonlinear, kMullins);
    EXPECT_TRUE(SameResponse(a, b, path));
    a.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0);
    EXPECT_TRUE(SameResponse(a, b, path));
  }
  {
    SCOPED_TRACE("linear viscosity with Mullins switches nonlinear viscosity off");
    Model a, b;
    a.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, kNonlinear);
    a.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0, kMullins);
    b.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0, kMullins);
    EXPECT_TRUE(SameResponse(a, b, path));
  }
}

TEST(FNVModelTest, SecondHistoryStartsFromTheFirstOnesMullinsMaximum) {
  const double alpha = 1.5, beta = 4.0, gamma = 0.5;
  const Vector mullins = {alpha, beta, gamma};
  Model used, fresh, plain;
  used.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0, mullins);
  History first;
  for (double lambda : {1.2, 1.4, 1.6}) first.Step(used, Uniaxial(lambda), 0.1);
  const double maximum = NormB(Uniaxial(1.6));

  used.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0, mullins);
  fresh.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0, mullins);
  plain.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 3.0);
  History hu, hf, hp;
  for (double lambda : {1.1, 1.2, 1.3}) {
    SCOPED_TRACE("lambda " + std::to_string(lambda));
    const double m = NormB(Uniaxial(lambda));
    Tensor su = hu.Step(used, Uniaxial(lambda), 0.1);
    Tensor sf = hf.Step(fresh, Uniaxial(lambda), 0.1);
    Tensor sp = hp.Step(plain, Uniaxial(lambda), 0.1);
    EXPECT_EQ(sf, sp);  // loading to a new maximum of the fresh model
    const double kappa =
        std::exp(-beta * std::pow(std::pow(m / maximum, gamma) * (maximum - m), alpha));
    EXPECT_NEAR(su[0][0] / sp[0][0], kappa, 1e-13);
  }
}

TEST(FNVModelTest, SecondHistoryStartsFromTheFirstOnesViscosityVariable) {
  // With tau_min == tau_max the viscosity does not depend on q_nvp.
  for (double tauMin : {0.3, 0.8}) {
    SCOPED_TRACE("tau_min " + std::to_string(tauMin));
    const Vector nvp = {2.0, 1.5, 0.8, tauMin, 10.0, 3.0};
    Model used, fresh;
    used.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, nvp);
    History first;
    for (double lambda : LoadUnloadPath()) first.Step(used, Uniaxial(lambda), 0.1);
    used.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, nvp);
    fresh.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, nvp);
    EXPECT_EQ(SameResponse(used, fresh, LoadUnloadPath()), tauMin == 0.8);
  }
}

// ---------------------------------------------------------------------------
// Mechanics

// Without overstress the uniaxial Cauchy stress is φ·(λ² − 1/λ).
TEST(FNVModelTest, EquilibriumStressMatchesClosedForm) {
  struct Case {
    const char* name;
    std::function<void(Model&)> configure;
    std::function<double(double)> phi;  // of I1
  };
  const double c1 = 0.6, c2 = 1.7;
  const std::vector<Case> cases = {
      {"NeoHookean", [=](Model& m) { m.SetNeoHookeanMaterialParams(c1, 0.0, 1.0); },
       [=](double) { return 2 * c1; }},
      {"Humphrey", [=](Model& m) { m.SetHumphreyMaterialParams(c1, c2, 0.0, c2, 1.0); },
       [=](double I1) { return 2 * c1 * c2 * std::exp(c2 * (I1 - 3)); }},
      {"Yeoh", [=](Model& m) { m.SetYeohMaterialParams(c1, c2, 0.0, 0.0, 1.0); },
       [=](double I1) { return 2 * (c1 + 2 * c2 * (I1 - 3)); }},
  };
  for (const Case& c : cases) {
    for (double lambda : {0.6, 0.8, 1.25, 1.7, 2.2}) {
      SCOPED_TRACE(std::string(c.name) + ", lambda " + std::to_string(lambda));
      Model model;
      c.configure(model);
      History h;
      Tensor S = h.Step(model, Uniaxial(lambda), 0.1);
      const double I1 = lambda * lambda + 2 / lambda;
      const double expected = c.phi(I1) * (lambda * lambda - 1 / lambda);
      EXPECT_NEAR(S[0][0], expected, 1e-13 * std::fabs(expected));
      EXPECT_EQ(S[1][1], 0.0);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          if (i != j) {
            EXPECT_EQ(S[i][j], 0.0);
          }
        }
    }
  }
}

// Held deformation, a given elastic tensor: the returned Soe is the law's
// overstress of the returned Be, and the multiaxial Cauchy stress adds the
// equilibrium stress of B.
TEST(FNVModelTest, OverstressMatchesClosedForm) {
  struct Case {
    const char* name;
    std::function<void(Model&)> configure;
    std::function<double(double)> phiE, phiOE;  // of the first invariant
  };
  const std::vector<Case> cases = {
      {"NeoHookean", [](Model& m) { m.SetNeoHookeanMaterialParams(0.7, 1.3, 5.0); },
       [](double) { return 1.4; }, [](double) { return 2.6; }},
      {"Humphrey", [](Model& m) { m.SetHumphreyMaterialParams(0.7, 1.2, 1.3, 1.2, 5.0); },
       [](double I1) { return 2 * 0.7 * 1.2 * std::exp(1.2 * (I1 - 3)); },
       [](double I1) { return 2 * 1.3 * 1.2 * std::exp(1.2 * (I1 - 3)); }},
      {"Yeoh", [](Model& m) { m.SetYeohMaterialParams(0.7, 0.4, 1.3, -0.2, 5.0); },
       [](double I1) { return 2 * (0.7 + 2 * 0.4 * (I1 - 3)); },
       [](double I1) { return 2 * (1.3 + 2 * -0.2 * (I1 - 3)); }},
  };
  const Tensor F = Uniaxial(1.3);
  const Tensor B = Diag(1.69, 1 / 1.3, 1 / 1.3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    c.configure(model);
    History h;
    h.F_old = F;
    h.Be = {{1.4, 0.1, 0.0}, {0.1, 0.9, -0.05}, {0.0, -0.05, 0.85}};
    Tensor S = h.Step(model, F, 0.05, Model::CauchyStress, Model::MultiaxialLoading);
    const double trBe = h.Be[0][0] + h.Be[1][1] + h.Be[2][2];
    const double phiOE = c.phiOE(trBe), phiE = c.phiE(1.69 + 2 / 1.3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(h.Soe[i][j], phiOE * h.Be[i][j], 1e-14);
        EXPECT_NEAR(S[i][j], phiE * B[i][j] + phiOE * h.Be[i][j], 1e-14);
      }
    }
    EXPECT_EQ(h.F_old, F);
  }
}

// Held deformation (L = 0): successive halvings of the step shrink the
// difference of the end states sixteen-fold, the order of the classical
// Runge–Kutta step. A stage or weight fault lowers the ratio to 4 or 2.
TEST(FNVModelTest, RelaxationStepIsFourthOrder) {
  const std::vector<LawCase> laws = {
      {"NeoHookean", [](Model& m) { m.SetNeoHookeanMaterialParams(1.0, 2.0, 10.0); }},
      {"Humphrey", [](Model& m) { m.SetHumphreyMaterialParams(0.5, 1.5, 0.8, 1.5, 10.0); }},
      {"Yeoh", [](Model& m) { m.SetYeohMaterialParams(1.0, 0.4, 0.7, 0.5, 10.0); }},
  };
  const Tensor F = Uniaxial(1.2);
  auto relax = [&](const LawCase& law, int steps) {
    Model model;
    law.configure(model);
    History h;
    h.F_old = F;
    h.Be = Diag(1.5, 0.9, 0.8);
    for (int n = 0; n < steps; ++n) h.Step(model, F, 1.0 / steps);
    return h.Be[0][0];
  };
  for (const LawCase& law : laws) {
    SCOPED_TRACE(law.name);
    std::vector<double> be;
    for (int steps : {16, 32, 64, 128}) be.push_back(relax(law, steps));
    for (int k = 0; k + 2 < 4; ++k) {
      const double ratio = (be[k] - be[k + 1]) / (be[k + 1] - be[k + 2]);
      EXPECT_GT(ratio, 13.5);
      EXPECT_LT(ratio, 18.0);
    }
  }
}

// Small-strain limit: neo-Hookean with linear viscosity is the standard linear
// solid with E1 = 6·C1e, E2 = 6·C1oe and dashpot 1.5·η (relaxation time
// η/(4·C1oe)). Strain ramp to eps0 in tRamp, then held.
TEST(FNVModelTest, SmallStrainMatchesStandardLinearSolid) {
  const double c1e = 1.0, c1oe = 2.0, eta = 8.0;
  const double E1 = 6 * c1e, E2 = 6 * c1oe, tau = 1.5 * eta / E2;  // tau = 1
  const double eps0 = 1e-4, tRamp = 1.0, tEnd = 6.0, dt = 0.2;
  const double rate = eps0 / tRamp;

  // Ramp: spring E1·ε plus the Maxwell arm driven at a constant strain rate;
  // hold: the arm decays from its value at the end of the ramp.
  auto slsStress = [&](double t) {
    if (t <= tRamp) return E1 * rate * t + E2 * rate * tau * (1 - std::exp(-t / tau));
    const double arm = E2 * rate * tau * (1 - std::exp(-tRamp / tau));
    return E1 * eps0 + arm * std::exp(-(t - tRamp) / tau);
  };

  Model model;
  model.SetNeoHookeanMaterialParams(c1e, c1oe, eta);
  History h;
  const int steps = static_cast<int>(std::lround(tEnd / dt));
  const double peak = slsStress(tRamp);
  double worst = 0.0;
  for (int n = 1; n <= steps; ++n) {
    const double t = n * dt;
    const double eps = t <= tRamp ? rate * t : eps0;
    Tensor S = h.Step(model, Uniaxial(1.0 + eps), dt);
    worst = std::max(worst, std::fabs(S[0][0] - slsStress(t)));
  }
  // Error budget, relative to the peak stress:
  // - finite strain: the stretch 1 + ε against the linear strain, the rate of
  //   deformation λ̇/λ against ε̇ and the quadratic terms of the Be rate each
  //   contribute O(eps0); together about eps0/4;
  // - the Runge–Kutta step: O((dt/tau)^4), about 5e-6 = eps0/20 at dt/tau = 0.2;
  // - the backward-difference velocity gradient: exact for the linear ramp (the
  //   ramp ends on a step boundary) but for F⁻¹ taken at the step end, an
  //   O(eps0·dt) change of the rate.
  // A wrong factor or sign gives O(1) errors, a stage fault that lowers the
  // order O((dt/tau)^2) or O((dt/tau)^3) ones, 1e-4 and more: above the bound.
  EXPECT_LT(worst, 0.5 * eps0 * peak);
}

// Shear with stretch: the elastic tensor and the stress stay symmetric.
TEST(FNVModelTest, ShearResponseIsSymmetric) {
  for (const LawCase& law : AllLaws()) {
    SCOPED_TRACE(law.name);
    Model model;
    law.configure(model);
    History h;
    for (int n = 1; n <= 20; ++n) {
      Tensor F = Diag(1.0 + 0.015 * n, 1.0 / (1.0 + 0.015 * n), 1.0);
      F[0][1] = 0.03 * n;
      Tensor S = h.Step(model, F, 0.1, Model::CauchyStress, Model::MultiaxialLoading);
      const double tol = 1e-14 * MaxAbs(S);
      for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
          EXPECT_NEAR(S[i][j], S[j][i], tol);
          EXPECT_NEAR(h.Be[i][j], h.Be[j][i], 1e-14);
        }
      }
      EXPECT_GT(S[0][1], 0.0);
    }
  }
}

// A very viscous branch hardly relaxes and is carried with the motion: Be
// follows B = F·Fᵀ, with an error of first order in the step from the
// backward-difference velocity gradient.
TEST(FNVModelTest, StiffBranchFollowsTheDeformation) {
  auto error = [](int steps) {
    Model model;
    model.SetNeoHookeanMaterialParams(1.0, 1.0, 1e12);
    History h;
    Tensor F;
    for (int n = 1; n <= steps; ++n) {
      const double s = static_cast<double>(n) / steps;
      F = Diag(1.0 + 0.3 * s, 1.0 / (1.0 + 0.3 * s), 1.0);
      F[0][1] = 0.6 * s;
      h.Step(model, F, 1.0 / steps, Model::CauchyStress, Model::MultiaxialLoading);
    }
    double e = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double b = F[i][0] * F[j][0] + F[i][1] * F[j][1] + F[i][2] * F[j][2];
        e = std::max(e, std::fabs(h.Be[i][j] - b));
      }
    }
    return e;
  };
  const double e1 = error(50), e2 = error(100), e3 = error(200);
  EXPECT_LT(e1, 0.05);
  EXPECT_NEAR(e1 / e2, 2.0, 0.2);
  EXPECT_NEAR(e2 / e3, 2.0, 0.2);
}

}  // namespace
