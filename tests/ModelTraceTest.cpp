// The stress update step for step, to the last bit, against digests that the
// same histories gave with the model's earlier implementation (every tensor a
// heap-allocated vector of rows). Each configuration (law, viscosity,
// softening, loading) runs one history under a general, non-symmetric
// deformation gradient that loads and unloads; after every step the stress in
// all three measures, Be, Soe and F_old are folded into a 64-bit digest of
// their bit patterns. A change of evaluation order anywhere, in any law or
// measure, changes the digest.
//
// To regenerate the table (only ever from a trusted earlier build), compile
// this file with -DQUORVEL_PRINT_DIGESTS against that build's library and run
// it: it prints the rows.

#include "AllocationCount.h"
#include "FNVModel.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <functional>
#include <string>
#include <vector>

#ifndef QUORVEL_PRINT_DIGESTS
#include <gtest/gtest.h>
#endif

namespace {

struct TraceCase {
  const char* name;
  FNVModel::LoadingType loading;
  std::function<void(FNVModel&)> configure;
};

const Vector kNonlinear = {2.0, 1.5, 0.8, 0.3, 10.0, 3.0};
const Vector kMullins = {1.5, 2.0, 0.5};

std::vector<TraceCase> Cases() {
  std::vector<TraceCase> cases;
  for (FNVModel::LoadingType loading : {FNVModel::UniaxialLoading, FNVModel::MultiaxialLoading}) {
    const bool uni = loading == FNVModel::UniaxialLoading;
    auto add = [&](const char* name, std::function<void(FNVModel&)> configure) {
      cases.push_back({nullptr, loading, configure});
      static std::vector<std::string> names;  // keeps the composed names alive
      names.push_back(std::string(name) + (uni ? ", uniaxial" : ", multiaxial"));
      cases.back().name = names.back().c_str();
    };
    add("neo-Hookean linear", [](FNVModel& m) { m.SetNeoHookeanMaterialParams(1.2, 0.7, 3.0); });
    add("neo-Hookean Panda", [](FNVModel& m) { m.SetNeoHookeanMaterialParams(1.2, 0.7, kNonlinear); });
    add("neo-Hookean Haupt Mullins", [](FNVModel& m) {
      m.SetViscosityType(FNVModel::Haupt);
      m.SetNeoHookeanMaterialParams(1.2, 0.7, kNonlinear, kMullins);
    });
    add("Humphrey linear", [](FNVModel& m) { m.SetHumphreyMaterialParams(0.4, 1.3, 0.9, 1.3, 2.5); });
    add("Humphrey Panda Mullins", [](FNVModel& m) {
      m.SetHumphreyMaterialParams(0.4, 1.3, 0.9, 1.3, kNonlinear, kMullins);
    });
    add("Humphrey linear Mullins", [](FNVModel& m) {
      m.SetHumphreyMaterialParams(0.4, 1.3, 0.9, 1.3, 2.5, kMullins);
    });
    add("Yeoh linear", [](FNVModel& m) { m.SetYeohMaterialParams(0.8, -0.2, 0.5, 0.3, 1.7); });
    add("Yeoh Haupt", [](FNVModel& m) {
      m.SetViscosityType(FNVModel::Haupt);
      m.SetYeohMaterialParams(0.8, -0.2, 0.5, 0.3, kNonlinear);
    });
    add("Yeoh Panda Mullins", [](FNVModel& m) {
      m.SetYeohMaterialParams(0.8, -0.2, 0.5, 0.3, kNonlinear, kMullins);
    });
  }
  return cases;
}

// F(t) = I + s(t)·A with a general A (no symmetry, no zero entry) and
// s(t) = 0.3·sin(t): loading, unloading and reversed loading within 40 steps.
Tensor Deformation(int step) {
  const double s = 0.3 * std::sin(0.1 * step);
  const double A[3][3] = {{0.9, 0.35, -0.2}, {-0.15, -0.4, 0.25}, {0.3, 0.1, -0.45}};
  Tensor F(3, Vector(3, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) F[i][j] = (i == j ? 1.0 : 0.0) + s * A[i][j];
  return F;
}

struct Digest {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a offset basis
  bool finite = true;                          // a digest of NaNs would prove little
  void Fold(const Tensor& T) {
    for (const Vector& row : T)
      for (double x : row) {
        finite = finite && std::isfinite(x);
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 8; ++b) {
          h ^= (bits >> (8 * b)) & 0xffu;
          h *= 1099511628211ull;
        }
      }
  }
};

// Digest of one configuration's history; each step takes the Cauchy branch
// on to the next step, the other two measures from equal copies.
Digest TraceDigest(const TraceCase& c) {
  FNVModel model;
  c.configure(model);
  Tensor F_old(3, Vector(3, 0.0)), Be(3, Vector(3, 0.0)), Soe(3, Vector(3, 0.0));
  for (int i = 0; i < 3; ++i) F_old[i][i] = Be[i][i] = 1.0;
  Digest digest;
  for (int step = 0; step < 40; ++step) {
    Tensor F = Deformation(step);
    for (FNVModel::StressType measure : {FNVModel::PK1Stress, FNVModel::PK2Stress}) {
      FNVModel copy = model;
      Tensor F_old2 = F_old, Be2 = Be, Soe2 = Soe, stress(3, Vector(3, 0.0));
      copy.CalculateStress(F, F_old2, Soe2, Be2, 0.1, stress, measure, c.loading);
      digest.Fold(stress);
    }
    Tensor stress(3, Vector(3, 0.0));
    model.CalculateStress(F, F_old, Soe, Be, 0.1, stress, FNVModel::CauchyStress, c.loading);
    digest.Fold(stress);
    digest.Fold(Be);
    digest.Fold(Soe);
    digest.Fold(F_old);
  }
  return digest;
}

}  // namespace

#ifdef QUORVEL_PRINT_DIGESTS
int main() {
  for (const TraceCase& c : Cases())
    std::printf("      {\"%s\", 0x%016llxull},\n", c.name, static_cast<unsigned long long>(TraceDigest(c).h));
}
#else
// A caller that keeps its 3x3 tensors, as the cases do, causes no heap
// allocation in any configuration or measure.
TEST(ModelTraceTest, StressUpdateWithCallerTensorsAllocatesNothing) {
  for (const TraceCase& c : Cases()) {
    FNVModel model;
    c.configure(model);
    Tensor F_old(3, Vector(3, 0.0)), Be(3, Vector(3, 0.0)), Soe(3, Vector(3, 0.0));
    Tensor stress(3, Vector(3, 0.0));
    for (int i = 0; i < 3; ++i) F_old[i][i] = Be[i][i] = 1.0;
    for (int step = 0; step < 10; ++step) {
      Tensor F = Deformation(step);
      for (FNVModel::StressType measure : {FNVModel::PK1Stress, FNVModel::PK2Stress, FNVModel::CauchyStress}) {
        const long long before = Allocations();
        model.CalculateStress(F, F_old, Soe, Be, 0.1, stress, measure, c.loading);
        EXPECT_EQ(Allocations() - before, 0) << c.name << ", step " << step;
      }
    }
  }
}

TEST(ModelTraceTest, EveryStepEqualsTheEarlierImplementationBitForBit) {
  const struct {
    const char* name;
    std::uint64_t digest;
  } expected[] = {
#include "ModelTraceDigests.inc"
  };
  const std::vector<TraceCase> cases = Cases();
  ASSERT_EQ(cases.size(), sizeof expected / sizeof expected[0]);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_STREQ(cases[i].name, expected[i].name);
    const Digest digest = TraceDigest(cases[i]);
    EXPECT_TRUE(digest.finite) << cases[i].name;
    EXPECT_EQ(digest.h, expected[i].digest) << cases[i].name;
  }
}
#endif
