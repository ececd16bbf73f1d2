// The solver interface's material-point update: its tangent against
// central differences, objectivity, the limits it must approach (large K,
// small increments, relaxation), sub-stepping and its refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "SolverUpdate.h"

namespace {

using State = std::array<double, SolverLayout::kState>;
using Voigt = std::array<std::array<double, 6>, 6>;

const int kI[6] = {0, 1, 2, 0, 0, 1};
const int kJ[6] = {0, 1, 2, 1, 2, 2};

struct NamedMaterial {
  const char* name;
  SolverParameters p;
};

SolverParameters Base(Material::Law law, Material::Viscosity form, bool softening, double K = 2000.0) {
  SolverParameters p;
  p.law = law;
  p.viscosity = form;
  p.softening = softening;
  p.bulkModulus = K;
  switch (law) {
    case Material::Law::NeoHookean: p.c1e = 0.5; break;
    case Material::Law::Humphrey: p.c1e = 0.2; p.c2e = 1.5; break;
    case Material::Law::Yeoh: p.c1e = 0.4; p.c2e = 0.08; break;
  }
  if (form != Material::Viscosity::None) {
    p.c1oe = law == Material::Law::Humphrey ? 0.6 : 1.0;
    p.c2oe = law == Material::Law::NeoHookean ? 0.0 : law == Material::Law::Humphrey ? p.c2e : 0.15;
  }
  if (form == Material::Viscosity::Constant) p.eta = 2.0;
  if (form == Material::Viscosity::Panda || form == Material::Viscosity::Haupt) {
    p.mu = 3.0; p.xi = form == Material::Viscosity::Panda ? 1.5 : 0.7;
    p.tauMax = 0.9; p.tauMin = 0.35; p.tauQ = 25.0; p.zeta = 2.5;
  }
  if (softening) { p.alpha = 3.0; p.beta = 0.6; p.gamma = 0.2; }
  return p;
}

// Every law and viscosity form, with and without softening (neo-Hookean and
// Yeoh soften with a nonlinear viscosity or none, as the material file allows).
std::vector<NamedMaterial> Materials() {
  using L = Material::Law;
  using V = Material::Viscosity;
  return {
      {"neo-hookean constant", Base(L::NeoHookean, V::Constant, false)},
      {"neo-hookean panda softening", Base(L::NeoHookean, V::Panda, true)},
      {"neo-hookean haupt", Base(L::NeoHookean, V::Haupt, false)},
      {"humphrey constant softening", Base(L::Humphrey, V::Constant, true)},
      {"humphrey panda", Base(L::Humphrey, V::Panda, false)},
      {"humphrey haupt softening", Base(L::Humphrey, V::Haupt, true)},
      {"yeoh constant", Base(L::Yeoh, V::Constant, false)},
      {"yeoh panda softening", Base(L::Yeoh, V::Panda, true)},
      {"yeoh haupt", Base(L::Yeoh, V::Haupt, false)},
      {"neo-hookean hyperelastic softening", Base(L::NeoHookean, V::None, true)},
      {"yeoh hyperelastic", Base(L::Yeoh, V::None, false)},
  };
}

State Fresh() { return State{}; }

Tensor3 Identity() { return {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; }

Tensor3 Mul(const Tensor3& a, const Tensor3& b) {
  Tensor3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Tensor3 Transposed(const Tensor3& a) {
  Tensor3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
  return r;
}

double Det(const Tensor3& F) {
  return F[0][0] * (F[1][1] * F[2][2] - F[1][2] * F[2][1]) - F[0][1] * (F[1][0] * F[2][2] - F[1][2] * F[2][0]) +
         F[0][2] * (F[1][0] * F[2][1] - F[1][1] * F[2][0]);
}

// A general deformation at the load level s: shear and stretch, and a
// volume change of 1 + 0.01 s.
Tensor3 General(double s) {
  Tensor3 F = {{{1.0 + 0.35 * s, 0.25 * s, 0.05 * s}, {-0.04 * s, 1.0 - 0.12 * s, 0.1 * s},
                {0.02 * s, -0.06 * s, 1.0 - 0.08 * s}}};
  const double scale = std::cbrt((1.0 + 0.01 * s) / Det(F));
  for (auto& row : F)
    for (double& x : row) x *= scale;
  return F;
}

double MaxAbs(const Tensor3& a) {
  double m = 0.0;
  for (const auto& row : a)
    for (double x : row) m = std::max(m, std::fabs(x));
  return m;
}

// Runs `steps` increments of dt along F(s(t)); returns the last result and
// the state and F before it.
struct Point {
  Tensor3 Fn, F1;
  State stateN;
  double dt;
};

SolverResult Advance(const SolverParameters& p, const Tensor3& Fn, const Tensor3& F1, double dt, State& state,
                     bool tangent = true) {
  const SolverResult r = SolverUpdate(p, Fn, F1, dt, state.data(), tangent);
  EXPECT_EQ(r.status, SolverStatus::Ok) << (r.reason ? r.reason : "");
  state = r.state;
  return r;
}

// The increment at the end of a history of load levels s_k at times k dt.
Point History(const SolverParameters& p, const std::vector<double>& levels, double dt, int holdSteps) {
  State state = Fresh();
  Tensor3 Fn = Identity();
  for (double s : levels) {
    const Tensor3 F1 = General(s);
    Advance(p, Fn, F1, dt, state, false);
    Fn = F1;
  }
  for (int k = 0; k < holdSteps; ++k) Advance(p, Fn, Fn, dt, state, false);
  return {Fn, Fn, state, dt};
}

std::vector<double> Ramp(double from, double to, int n) {
  std::vector<double> s;
  for (int k = 1; k <= n; ++k) s.push_back(from + (to - from) * k / n);
  return s;
}

// Miehe's central differences of the Kirchhoff stress along F ± ε S_kl F, over J.
Voigt CentralDifferences(const SolverParameters& p, const Point& x, double eps) {
  Voigt d{};
  const SolverResult r0 = SolverUpdate(p, x.Fn, x.F1, x.dt, x.stateN.data(), false);
  const double J = Det(x.F1);
  (void)r0;
  for (int c = 0; c < 6; ++c) {
    Tensor3 S{};
    S[kI[c]][kJ[c]] += 0.5;
    S[kJ[c]][kI[c]] += 0.5;
    std::array<std::array<double, 6>, 2> tau{};
    for (int side = 0; side < 2; ++side) {
      Tensor3 dF = Mul(S, x.F1);
      Tensor3 F = x.F1;
      const double e = side == 0 ? eps : -eps;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) F[i][j] += e * dF[i][j];
      const double Je = Det(F);
      const SolverResult r = SolverUpdate(p, x.Fn, F, x.dt, x.stateN.data(), false);
      EXPECT_EQ(r.status, SolverStatus::Ok);
      for (int v = 0; v < 6; ++v) tau[side][v] = Je * r.cauchy[kI[v]][kJ[v]];
    }
    for (int v = 0; v < 6; ++v) d[v][c] = (tau[0][v] - tau[1][v]) / (2.0 * eps) / J;
  }
  return d;
}

double MaxAbs(const Voigt& a) {
  double m = 0.0;
  for (const auto& row : a)
    for (double x : row) m = std::max(m, std::fabs(x));
  return m;
}

double MaxDifference(const Voigt& a, const Voigt& b) {
  double m = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) m = std::max(m, std::fabs(a[i][j] - b[i][j]));
  return m;
}

}  // namespace

// The tangent from the dual numbers against central differences at four
// kinds of states; the value parts of the dual run are the double run's bits.
TEST(SolverTangentTest, MatchesCentralDifferencesAtEveryKindOfState) {
  struct Case {
    const char* state;
    std::vector<double> levels;
    double dt;
    int hold;
    double next;  // the load level of the increment checked (NaN: held F)
    double eps;   // the differences' step
    double checkDt = 0.0;  // the checked increment's dt (0: dt)
  };
  // Under a held F the rate |D| is zero, a kink of the nonlinear viscosities
  // (|D| ~ |eps|): the stress has an eps |eps| term there, which the central
  // differences see at O(eps), so that state takes a smaller step.
  const std::vector<Case> cases = {
      {"loading", Ramp(0.0, 0.6, 12), 0.05, 0, 0.65, 1e-6},
      {"unloading", [] { auto s = Ramp(0.0, 0.8, 10); auto d = Ramp(0.8, 0.4, 8); s.insert(s.end(), d.begin(), d.end()); return s; }(),
       0.05, 0, 0.35, 1e-6},
      {"relaxed", Ramp(0.0, 0.6, 12), 0.05, 400, NAN, 1e-7},
      {"strongly viscous", Ramp(0.0, 0.7, 10), 0.002, 0, 0.77, 1e-6},
      {"sub-stepped", Ramp(0.0, 0.6, 12), 0.05, 0, 0.7, 1e-6, 6.0},
  };
  for (NamedMaterial m : Materials())
    for (const Case& c : cases) {
      m.p.bulkModulus = 10.0;  // a volumetric part of the tangent's size, not above it
      Point x = History(m.p, c.levels, c.dt, c.hold);
      if (!std::isnan(c.next)) x.F1 = General(c.next);
      if (c.checkDt > 0.0) x.dt = c.checkDt;
      const SolverResult exact = SolverUpdate(m.p, x.Fn, x.F1, x.dt, x.stateN.data(), true);
      const SolverResult plain = SolverUpdate(m.p, x.Fn, x.F1, x.dt, x.stateN.data(), false);
      ASSERT_EQ(exact.status, SolverStatus::Ok) << m.name << ", " << c.state;
      EXPECT_EQ(exact.cauchy, plain.cauchy) << m.name << ", " << c.state;
      EXPECT_EQ(exact.state, plain.state) << m.name << ", " << c.state;
      const Voigt numeric = CentralDifferences(m.p, x, c.eps);
      EXPECT_LE(MaxDifference(exact.ddsdde, numeric), 1e-8 * MaxAbs(exact.ddsdde)) << m.name << ", " << c.state;
    }
}
