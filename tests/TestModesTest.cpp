// The test modes: each mode's stress against the closed form of the three
// laws in every measure, against the general history of the same F with the
// pressure removed by hand, the quasi-static responses as the limits of slow
// and fast histories, and hyperelastic materials.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Tensor3Math.h"
#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "MaterialFile.h"
#include "Stability.h"
#include "TestModes.h"

namespace {

using tensor3math::Product;
using tensor3math::Transposed;

using Measure = StressMeasure;
using M3 = Tensor3;

M3 Inverted(const M3& a) {
  M3 inverse{};
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cofactor of a[j][i], from the cyclic successors of j and i.
      const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
      inverse[i][j] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  return inverse;
}

// A general F of unit determinant with no symmetry, s = 0 the identity:
// [[a, g, h], [k, b, 0], [0, 0, 1 / (a b - g k)]].
std::vector<double> GeneralF(double s) {
  const double a = 1.0 + 0.2 * s, g = 0.3 * s, h = 0.1 * s, k = 0.05 * s, b = 1.0 - 0.1 * s;
  return {a, g, h, k, b, 0.0, 0.0, 0.0, 1.0 / (a * b - g * k)};
}

// The controls of one row of a mode at the "size" s of the deformation.
std::vector<double> Controls(TestMode mode, double s) {
  switch (mode) {
    case TestMode::Biaxial: return {s, 1.0 + 0.4 * (s - 1.0)};
    case TestMode::SimpleShear: return {s - 1.0};
    default: return {s};
  }
}

// F and its inverse in closed form, written out per mode.
void ClosedFormKinematics(TestMode mode, const std::vector<double>& c, M3& F, M3& inverse) {
  F = M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  inverse = F;
  auto diagonal = [&](double a, double b, double d) {
    F[0][0] = a, F[1][1] = b, F[2][2] = d;
    inverse[0][0] = 1 / a, inverse[1][1] = 1 / b, inverse[2][2] = 1 / d;
  };
  switch (mode) {
    case TestMode::Uniaxial: diagonal(c[0], 1 / std::sqrt(c[0]), 1 / std::sqrt(c[0])); break;
    case TestMode::Equibiaxial: diagonal(c[0], c[0], 1 / (c[0] * c[0])); break;
    case TestMode::Biaxial: diagonal(c[0], c[1], 1 / (c[0] * c[1])); break;
    case TestMode::PureShear: diagonal(c[0], 1, 1 / c[0]); break;
    case TestMode::SimpleShear:
      F[0][1] = c[0];
      inverse[0][1] = -c[0];
      break;
    case TestMode::General: break;
  }
}

struct Law {
  const char* name;
  const char* material;  // a hyperelastic material file
  // dW/dI1
  double (*w1)(double I1);
};

const Law kLaws[] = {
    {"neo-hookean", "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n",
     [](double) { return 0.7; }},
    {"humphrey", "law = \"humphrey\"\n[equilibrium]\nc1 = 0.3\nc2 = 1.7\n",
     [](double I1) { return 0.3 * 1.7 * std::exp(1.7 * (I1 - 3.0)); }},
    {"yeoh", "law = \"yeoh\"\n[equilibrium]\nc1 = 0.5\nc2 = -0.02\n",
     [](double I1) { return 0.5 + 2 * -0.02 * (I1 - 3.0); }},
};

const TestMode kStandard[] = {TestMode::Uniaxial, TestMode::Equibiaxial, TestMode::Biaxial,
                              TestMode::PureShear, TestMode::SimpleShear};
const Measure kMeasures[] = {Measure::Cauchy, Measure::PK1, Measure::PK2, Measure::Nominal};

// σ = 2 W1(I1) B − p I with σ33 = 0, then the measure, all in closed form.
M3 ClosedForm(const Law& law, TestMode mode, const std::vector<double>& c, Measure measure) {
  M3 F, inverse;
  ClosedFormKinematics(mode, c, F, inverse);
  const M3 B = Product(F, Transposed(F));
  const double w1 = law.w1(B[0][0] + B[1][1] + B[2][2]);
  M3 sigma{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sigma[i][j] = 2 * w1 * (B[i][j] - (i == j ? B[2][2] : 0.0));
  switch (measure) {
    case Measure::PK1: return Product(inverse, sigma);
    case Measure::PK2: return Product(Product(inverse, sigma), Transposed(inverse));
    case Measure::Nominal: return Product(sigma, Transposed(inverse));
    default: return sigma;
  }
}

LoadingHistory Ramp(TestMode mode, Response response, const std::vector<double>& sizes, double dt) {
  LoadingHistory history(LoadingHistory::Loading{mode, response, -1}, "ramp");
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::vector<double> c = Controls(mode, sizes[k]);
    history.Append(dt * static_cast<double>(k), dt, c.data());
  }
  return history;
}

std::vector<Tensor> Stresses(const Material& material, const LoadingHistory& history, Measure measure) {
  std::vector<Tensor> out;
  HistoryRunner(material, measure).Run(history, [&out](std::size_t, const Tensor&, const Tensor& s) { out.push_back(s); });
  return out;
}

// Every mode of every law in every measure: the equilibrium response of a
// hyperelastic material against its closed form, all nine components, the
// free face's normal stress exactly zero; the full response of a
// hyperelastic material equal to it to the bit (its viscous branch carries
// nothing).
TEST(TestModesTest, EveryModeMatchesTheClosedFormOfEveryLawInEveryMeasure) {
  const std::vector<double> sizes = {1.0, 1.1, 1.3, 1.6, 1.25, 0.8, 0.6};
  for (const Law& law : kLaws) {
    const Material material = MaterialFile::Parse("hyper.toml", law.material);
    ASSERT_TRUE(material.Hyperelastic());
    for (TestMode mode : kStandard) {
      for (Measure measure : kMeasures) {
        SCOPED_TRACE(std::string(law.name) + " " + TestModes::Name(mode) + " " + TestModes::Name(measure));
        const std::vector<Tensor> quasi = Stresses(material, Ramp(mode, Response::Equilibrium, sizes, 0.0), measure);
        const std::vector<Tensor> full = Stresses(material, Ramp(mode, Response::Full, sizes, 0.5), measure);
        ASSERT_EQ(quasi.size(), sizes.size());
        for (std::size_t k = 0; k < sizes.size(); ++k) {
          const M3 expected = ClosedForm(law, mode, Controls(mode, sizes[k]), measure);
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
              const double scale = std::fabs(expected[0][0]) + std::fabs(expected[0][1]) + 1e-300;
              EXPECT_NEAR(quasi[k][i][j], expected[i][j], 1e-13 * scale) << "row " << k << " [" << i << "][" << j << "]";
              EXPECT_EQ(full[k][i][j], quasi[k][i][j]) << "row " << k << " [" << i << "][" << j << "]";
            }
          if (measure == Measure::Cauchy) {
            EXPECT_EQ(quasi[k][2][2], 0.0);
          }
        }
      }
    }
  }
}

// A viscoelastic material with softening along a loading-unloading history:
// each mode equals the general history of the same F with σ33 removed by
// hand and the measure formed by hand: bit for bit in Cauchy stress where
// the mode removes the pressure itself; to rounding where the model removes
// it (uniaxial, before its softening factor) and where the measure's inverse
// of F is formed otherwise than here.
TEST(TestModesTest, EveryModeIsTheGeneralHistoryLessThePressure) {
  const Material material = MaterialFile::Read(std::string(std::getenv("QUORVEL_SOURCE_DIR")) +
                                               "/examples/cyclic-loading.toml");
  std::vector<double> sizes;
  for (int k = 0; k <= 40; ++k) sizes.push_back(1.0 + 0.5 * (k <= 20 ? k : 40 - k) / 20.0);
  for (int k = 0; k <= 10; ++k) sizes.push_back(1.0 + 0.3 * k / 10.0);
  for (TestMode mode : kStandard) {
    const LoadingHistory ramp = Ramp(mode, Response::Full, sizes, 0.1);
    LoadingHistory general(TestMode::General, "general");
    for (std::size_t k = 0; k < ramp.Size(); ++k) {
      const Tensor3 F = ramp.DeformationGradient(k);
      const double f[9] = {F[0][0], F[0][1], F[0][2], F[1][0], F[1][1], F[1][2], F[2][0], F[2][1], F[2][2]};
      general.Append(ramp.Time(k), ramp.Step(k), f);
    }
    const std::vector<Tensor> sigma = Stresses(material, general, Measure::Cauchy);
    for (Measure measure : kMeasures) {
      SCOPED_TRACE(std::string(TestModes::Name(mode)) + " " + TestModes::Name(measure));
      const std::vector<Tensor> moded = Stresses(material, ramp, measure);
      for (std::size_t k = 0; k < ramp.Size(); ++k) {
        M3 F = ramp.DeformationGradient(k), inverse;
        ClosedFormKinematics(mode, Controls(mode, sizes[k]), F, inverse);
        M3 s{};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) s[i][j] = sigma[k][i][j] - (i == j ? sigma[k][2][2] : 0.0);
        M3 expected = s;
        if (measure == Measure::PK1) {
          expected = Product(inverse, s);
        } else if (measure == Measure::PK2) {
          expected = Product(Product(inverse, s), Transposed(inverse));
        } else if (measure == Measure::Nominal) {
          expected = Product(s, Transposed(inverse));
        }
        // Rounding of the terms: the general stress and the inverse's entries.
        double size = 0.0, inverseSize = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) size += std::fabs(sigma[k][i][j]), inverseSize += std::fabs(inverse[i][j]);
        const bool exact = mode != TestMode::Uniaxial && measure == Measure::Cauchy;
        const double tolerance = exact ? 0.0 : 1e-15 * size * inverseSize * inverseSize;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            ASSERT_NEAR(moded[k][i][j], expected[i][j], tolerance) << "row " << k << " [" << i << "][" << j << "]";
      }
    }
  }
}

// The quasi-static responses are the limits of the full model: a ramp over
// a time T to the same state converges to the instantaneous response as
// T -> 0 and to the equilibrium response as T -> infinity, the error falling
// in proportion to T (fast) or to 1/T (slow). Neo-Hookean with a constant
// viscosity, relaxation time tau = eta / (4 C1oe) = 2.5; ramps of 20000
// steps, whose backward-difference kinematics adds an error of about 4e-6.
TEST(TestModesTest, QuasiStaticResponsesAreTheLimitsOfFastAndSlowHistories) {
  const Material material = MaterialFile::Parse(
      "m.toml", "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.5\n[viscous]\nc1 = 1.0\n[viscosity]\n"
                "form = \"constant\"\neta = 10.0\n");
  const int steps = 20000;
  std::vector<double> sizes;
  for (int k = 0; k <= steps; ++k) sizes.push_back(1.0 + 0.4 * k / steps);
  for (TestMode mode : kStandard) {
    SCOPED_TRACE(TestModes::Name(mode));
    const Component c = TestModes::Recorded(mode)[0];
    auto end = [&](Response response, double duration) {
      return Stresses(material, Ramp(mode, response, sizes, duration / steps), Measure::Nominal).back()[c.i][c.j];
    };
    const double fast = end(Response::Instantaneous, 0.0), slow = end(Response::Equilibrium, 0.0);
    auto error = [&](double duration, double limit) {
      return std::fabs(end(Response::Full, duration) - limit) / std::fabs(limit);
    };
    const double fast1 = error(2.5e-2, fast), fast2 = error(2.5e-3, fast);  // tau / 100, tau / 1000
    EXPECT_LT(fast2, 1e-3);
    EXPECT_NEAR(fast1 / fast2, 10.0, 0.5);
    const double slow1 = error(2.5e3, slow), slow2 = error(2.5e4, slow);  // 1000 tau, 10000 tau
    EXPECT_LT(slow2, 1e-3);
    EXPECT_NEAR(slow1 / slow2, 10.0, 0.5);
  }
}

// Instantaneously the viscous branch deforms with F, Be = F Fᵀ = B, and its
// law adds to the equilibrium one: a pair of either law (Humphrey: one
// exponent) gives the stress of the hyperelastic law of the summed
// coefficients, all nine components, in every standard mode and in a
// general history of a non-symmetric F (face 3 free), where Fᵀ F would give
// other normal stresses.
TEST(TestModesTest, TheInstantaneousResponseIsTheSumOfBothBranchesAtBeEqualB) {
  struct Pair {
    const char* law;
    const char* pair;
    const char* sum;
  };
  const char* const viscosity = "[viscosity]\nform = \"constant\"\neta = 3.0\n";
  const Pair pairs[] = {
      {"neo-hookean", "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n",
       "law = \"neo-hookean\"\n[equilibrium]\nc1 = 1.2\n"},
      {"humphrey", "law = \"humphrey\"\n[equilibrium]\nc1 = 0.3\nc2 = 1.7\n[viscous]\nc1 = 0.2\nc2 = 1.7\n",
       "law = \"humphrey\"\n[equilibrium]\nc1 = 0.5\nc2 = 1.7\n"},
      {"yeoh", "law = \"yeoh\"\n[equilibrium]\nc1 = 0.5\nc2 = -0.02\n[viscous]\nc1 = 0.3\nc2 = 0.01\n",
       "law = \"yeoh\"\n[equilibrium]\nc1 = 0.8\nc2 = -0.01\n"},
  };
  const std::vector<double> sizes = {1.0, 1.2, 1.5, 0.8};
  std::vector<LoadingHistory> histories;
  for (TestMode mode : kStandard)
    for (Response response : {Response::Instantaneous, Response::Equilibrium})
      histories.push_back(Ramp(mode, response, sizes, 0.0));
  for (Response response : {Response::Instantaneous, Response::Equilibrium}) {
    histories.emplace_back(LoadingHistory::Loading{TestMode::General, response, 2}, "general");
    for (double s : sizes) histories.back().Append(0.0, 0.0, GeneralF(s - 1.0).data());
  }
  for (const Pair& pair : pairs) {
    const Material viscous = MaterialFile::Parse("pair.toml", std::string(pair.pair) + viscosity);
    const Material sum = MaterialFile::Parse("sum.toml", pair.sum);
    for (std::size_t h = 0; h < histories.size(); h += 2) {
      SCOPED_TRACE(std::string(pair.law) + " " + TestModes::Name(histories[h].Mode()));
      const std::vector<Tensor> fast = Stresses(viscous, histories[h], Measure::Cauchy);
      const std::vector<Tensor> expected = Stresses(sum, histories[h + 1], Measure::Cauchy);
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        double scale = 1e-300;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) scale += std::fabs(expected[k][i][j]);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(fast[k][i][j], expected[k][i][j], 1e-14 * scale) << "row " << k << " [" << i << "][" << j << "]";
      }
    }
  }
}

// A general history without a free face: the model's Cauchy stress, and
// each other measure formed from it as its definition says, for an F with no
// symmetry along a timed ramp of a viscoelastic, softening material: pk1
// F⁻¹σ, pk2 F⁻¹σF⁻ᵀ, nominal σF⁻ᵀ (pk1's transpose, another tensor here).
TEST(TestModesTest, AGeneralHistoryWithoutAFreeFaceFormsEveryMeasureFromItsCauchyStress) {
  const Material material = MaterialFile::Read(std::string(std::getenv("QUORVEL_SOURCE_DIR")) +
                                               "/examples/cyclic-loading.toml");
  LoadingHistory general(TestMode::General, "general");
  for (int k = 0; k <= 20; ++k) general.Append(0.1 * k, 0.1, GeneralF(k / 20.0).data());
  const std::vector<Tensor> sigma = Stresses(material, general, Measure::Cauchy);
  for (Measure measure : {Measure::PK1, Measure::PK2, Measure::Nominal}) {
    SCOPED_TRACE(TestModes::Name(measure));
    const std::vector<Tensor> stress = Stresses(material, general, measure);
    for (std::size_t k = 1; k < general.Size(); ++k) {
      const M3 inverse = Inverted(general.DeformationGradient(k));
      M3 s{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[i][j] = sigma[k][i][j];
      const M3 expected = measure == Measure::PK1   ? Product(inverse, s)
                          : measure == Measure::PK2 ? Product(Product(inverse, s), Transposed(inverse))
                                                    : Product(s, Transposed(inverse));
      double size = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) size += std::fabs(s[i][j]);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(stress[k][i][j], expected[i][j], 1e-13 * size) << "row " << k << " [" << i << "][" << j << "]";
    }
  }
}

// A hyperelastic material of either law with softening: every row on a new
// maximum of |B| is the unsoftened stress, every row below it that stress
// times κ = exp(−β ((m/M)^γ (M − m))^α), m = |B| of the row, M the maximum.
TEST(TestModesTest, AHyperelasticMaterialSoftensInEveryLaw) {
  const double alpha = 1.5, beta = 3.0, gamma = 0.2;
  const std::string mullins = "[mullins]\nalpha = 1.5\nbeta = 3.0\ngamma = 0.2\n";
  const std::vector<double> sizes = {1.0, 1.5, 1.2, 1.6, 0.9};
  for (const Law& law : kLaws) {
    SCOPED_TRACE(law.name);
    const Material plain = MaterialFile::Parse("plain.toml", law.material);
    const Material soft = MaterialFile::Parse("soft.toml", std::string(law.material) + mullins);
    ASSERT_TRUE(soft.Hyperelastic());
    const LoadingHistory ramp = Ramp(TestMode::Uniaxial, Response::Equilibrium, sizes, 0.0);
    const std::vector<Tensor> expected = Stresses(plain, ramp, Measure::Cauchy);
    const std::vector<Tensor> softened = Stresses(soft, ramp, Measure::Cauchy);
    double M = 1.0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const M3 F = ramp.DeformationGradient(k), B = Product(F, Transposed(F));
      double bb = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) bb += B[i][j] * B[i][j];
      const double m = std::sqrt(bb);
      M = std::max(M, m);
      const double kappa = std::exp(-beta * std::pow(std::pow(m / M, gamma) * (M - m), alpha));
      if (k == 2 || k == 4) {
        EXPECT_LT(kappa, 0.99) << "row " << k << " lies below the maximum";
      }
      EXPECT_NEAR(softened[k][0][0], kappa * expected[k][0][0], 1e-14 * std::fabs(expected[k][0][0])) << "row " << k;
    }
  }
}

// The stable range of a Yeoh material with a negative second coefficient
// ends where the model's nominal stress curve has its maximum: just inside
// the bound the stress still rises, just beyond it falls. Neo-Hookean and
// Humphrey laws cannot lose stability.
TEST(StabilityTest, TheBoundIsTheMaximumOfTheModelsNominalStress) {
  const Material yeoh = MaterialFile::Parse("y.toml", kLaws[2].material);
  EXPECT_TRUE(Stability::CanLose(yeoh));
  for (const Law& law : {kLaws[0], kLaws[1]}) EXPECT_FALSE(Stability::CanLose(MaterialFile::Parse("m.toml", law.material)));
  for (TestMode mode : {TestMode::Uniaxial, TestMode::Equibiaxial, TestMode::PureShear, TestMode::SimpleShear}) {
    SCOPED_TRACE(TestModes::Name(mode));
    const Stability::Range range = Stability::StableRange(yeoh, mode, Response::Equilibrium);
    ASSERT_TRUE(range.boundedAbove);
    const bool shear = mode == TestMode::SimpleShear;
    // The shear bound is symmetric; a stretch mode is stable down to the
    // search's end in compression only if the curve keeps rising there.
    if (shear) {
      EXPECT_NEAR(range.lower, -range.upper, 1e-9);
    }
    auto nominal = [&](double x) {
      const std::vector<double> sizes = {1.0, shear ? x + 1.0 : x};
      const Tensor last = Stresses(yeoh, Ramp(mode, Response::Equilibrium, sizes, 0.0), Measure::Nominal).back();
      const Component c = TestModes::Recorded(mode)[0];
      return last[c.i][c.j];
    };
    const double peak = nominal(range.upper), step = 1e-3 * range.upper;
    EXPECT_LT(nominal(range.upper - step), peak);
    EXPECT_LT(nominal(range.upper + step), peak);
    EXPECT_TRUE(range.Contains(range.upper - step));
    EXPECT_FALSE(range.Contains(range.upper + step));
  }
  // Softer in the instantaneous response when the viscous branch's c2 is negative too.
  const Material viscous = MaterialFile::Parse(
      "v.toml", "law = \"yeoh\"\n[equilibrium]\nc1 = 0.5\nc2 = 0.01\n[viscous]\nc1 = 0.3\nc2 = -0.05\n"
                "[viscosity]\nform = \"constant\"\neta = 1\n");
  EXPECT_TRUE(Stability::CanLose(viscous));
  EXPECT_FALSE(Stability::StableRange(viscous, TestMode::Uniaxial, Response::Equilibrium).boundedAbove);
  EXPECT_TRUE(Stability::StableRange(viscous, TestMode::Uniaxial, Response::Instantaneous).boundedAbove);
}

TEST(TestModesTest, NamesAndControls) {
  EXPECT_EQ(TestModes::ModeNames(),
            "\"uniaxial\", \"equibiaxial\", \"biaxial\", \"pure-shear\", \"simple-shear\" or \"general\"");
  for (TestMode mode : TestModes::All()) EXPECT_EQ(TestModes::ModeNamed(TestModes::Name(mode)), mode);
  EXPECT_EQ(TestModes::ModeNamed("planar"), std::nullopt);
  EXPECT_EQ(TestModes::MeasureNamed("nominal"), Measure::Nominal);
  EXPECT_EQ(TestModes::ResponseNamed("instantaneous"), Response::Instantaneous);
  const std::size_t controls[] = {1, 1, 2, 1, 1, 9};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(TestModes::Controls(TestModes::All()[k]), controls[k]);
}

}  // namespace
