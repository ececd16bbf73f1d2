// The solver interface's material-point update: its tangent against
// central differences, objectivity, the limits it must approach (large K,
// small increments, relaxation), sub-stepping and its refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Tensor3Math.h"
#include "AllocationCount.h"
#include "HistoryRunner.h"
#include "InputError.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "MaterialFile.h"
#include "SolverUpdate.h"

namespace {

using tensor3math::Product;
using tensor3math::Transposed;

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

// The largest magnitude of a 3x3 or 6x6 array.
template <class Rows>
double MaxAbs(const Rows& a) {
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
  // Along every history of these tests the dissipation never falls.
  EXPECT_GE(r.state[10], state[10]);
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
      Tensor3 dF = Product(S, x.F1);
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

namespace {

// A rotation by angle about the unit axis n (Rodrigues).
Tensor3 Rotation(const std::array<double, 3>& n, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Tensor3 R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = (i == j ? c : 0.0) + (1.0 - c) * n[i] * n[j];
  R[0][1] -= s * n[2]; R[1][0] += s * n[2];
  R[0][2] += s * n[1]; R[2][0] -= s * n[1];
  R[1][2] -= s * n[0]; R[2][1] += s * n[0];
  return R;
}

// Uniform in [0, 1) from the standard's fixed engine, the same on every platform.
double Uniform(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

// Voigt tangent → its minor-symmetric fourth-order tensor, rotated by Q, and back.
Voigt Rotated(const Voigt& d, const Tensor3& Q) {
  double C[3][3][3][3];
  const int v[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) C[i][j][k][l] = d[v[i][j]][v[k][l]];
  Voigt r{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const int i = kI[a], j = kJ[a], k = kI[b], l = kJ[b];
      double sum = 0.0;
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
          for (int s = 0; s < 3; ++s)
            for (int t = 0; t < 3; ++t) sum += Q[i][p] * Q[j][q] * Q[k][s] * Q[l][t] * C[p][q][s][t];
      r[a][b] = sum;
    }
  return r;
}

}  // namespace

// A rigid rotation superposed on the motion, changing by up to 90 degrees
// from one increment to the next, rotates the stress and the tangent and
// leaves the state (Cv^-1 is a reference-configuration tensor) as it is.
TEST(SolverObjectivityTest, SuperposedRotationsRotateStressAndTangentAndKeepTheState) {
  std::mt19937_64 engine(25);
  for (const NamedMaterial& m : Materials()) {
    State plain = Fresh(), rotated = Fresh();
    Tensor3 Fn = Identity(), Qn = Identity();
    for (int k = 1; k <= 30; ++k) {
      const double s = k <= 20 ? 0.04 * k : 0.8 - 0.05 * (k - 20);
      const double dt = k == 12 ? 5.0 : 0.05;  // one increment of many sub-steps
      std::array<double, 3> n = {Uniform(engine) - 0.5, Uniform(engine) - 0.5, Uniform(engine) - 0.5};
      const double norm = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (double& x : n) x /= norm;
      const Tensor3 Q = Product(Rotation(n, Uniform(engine) * M_PI / 2.0), Qn);
      const Tensor3 F1 = General(s);
      const SolverResult a = Advance(m.p, Fn, F1, dt, plain);
      const SolverResult b = Advance(m.p, Product(Qn, Fn), Product(Q, F1), dt, rotated);
      const Tensor3 expected = Product(Product(Q, a.cauchy), Transposed(Q));
      double stress = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) stress = std::max(stress, std::fabs(b.cauchy[i][j] - expected[i][j]));
      EXPECT_LE(stress, 1e-12 * MaxAbs(a.cauchy)) << m.name << ", increment " << k;
      for (int i = 1; i <= 10; ++i)
        EXPECT_LE(std::fabs(b.state[i] - a.state[i]), 1e-12 * std::max(1.0, std::fabs(a.state[i])))
            << m.name << ", increment " << k << ", state " << i;
      EXPECT_LE(MaxDifference(b.ddsdde, Rotated(a.ddsdde, Q)), 1e-12 * MaxAbs(a.ddsdde))
          << m.name << ", increment " << k;
      Fn = F1;
      Qn = Q;
    }
  }
}

namespace {

// Uniaxial stress with traction-free lateral faces: F = diag(λ, a, a), a
// from Newton on σ22 = 0 with the tangent (dσ22/d ln a = D22 + D23), as a
// solver finds it. Returns σ11 for each λ of the rows, one increment each.
std::vector<double> UniaxialStress(const SolverParameters& p, const std::vector<double>& stretches, double dt) {
  std::vector<double> axial;
  State state = Fresh();
  Tensor3 Fn = Identity();
  double a = 1.0;
  for (double lambda : stretches) {
    SolverResult r;
    for (int iteration = 0;; ++iteration) {
      const Tensor3 F1 = {{{lambda, 0.0, 0.0}, {0.0, a, 0.0}, {0.0, 0.0, a}}};
      r = SolverUpdate(p, Fn, F1, dt, state.data(), true);
      EXPECT_EQ(r.status, SolverStatus::Ok);
      // Converged to the rounding of K (J - 1), or no change left.
      const double next = a * std::exp(-r.cauchy[1][1] / (r.ddsdde[1][1] + r.ddsdde[1][2]));
      if (std::fabs(r.cauchy[1][1]) <= 1e-15 * p.bulkModulus || next == a || iteration == 20) {
        EXPECT_LT(iteration, 20);
        Fn = F1;
        break;
      }
      a = next;
    }
    state = r.state;
    axial.push_back(r.cauchy[0][0]);
  }
  return axial;
}

Material ToMaterial(const SolverParameters& p) { return p.ToMaterial(); }

// The initial shear modulus mu = 2 (W1e + W1oe) at I1 = 3.
double ShearModulus(const SolverParameters& p) {
  auto w1 = [&](double c1, double c2) { return p.law == Material::Law::Humphrey ? c1 * c2 : c1; };
  return 2.0 * (w1(p.c1e, p.c2e) + w1(p.c1oe, p.c2oe));
}

// Cauchy σ11 − σ33 of the existing update (fnv drive's uniaxial loading,
// F = diag(λ, λ^-1/2, λ^-1/2)) for the same rows.
std::vector<double> DriveUniaxial(const SolverParameters& p, const std::vector<double>& stretches, double dt) {
  LoadingHistory h(TestMode::Uniaxial, "rows");
  for (std::size_t k = 0; k < stretches.size(); ++k) h.Append(dt * (k + 1), dt, &stretches[k]);
  return HistoryRunner(ToMaterial(p), HistoryRunner::Measure::Cauchy).RunAxial(h);
}

// λ up to 1.3 and back to 1.1 in rows of a load step of 1/perUnit.
std::vector<double> UpAndDown(int perUnit) {
  std::vector<double> s;
  for (int k = 1; k <= perUnit; ++k) s.push_back(1.0 + 0.3 * k / perUnit);
  for (int k = 1; k <= perUnit; ++k) s.push_back(1.3 - 0.2 * k / perUnit);
  return s;
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a[k] - b[k]));
  return m;
}

double MaxAbs(const std::vector<double>& a) {
  double m = 0.0;
  for (double x : a) m = std::max(m, std::fabs(x));
  return m;
}

}  // namespace

// As K grows the free-face uniaxial stress approaches the incompressible
// model's at the rate mu/K. Hyperelastic materials have no time error: the
// difference itself falls tenfold per decade of K. A viscous material on
// fine increments agrees to its time error plus O(mu/K).
TEST(SolverLimitTest, LargeBulkModulusApproachesTheIncompressibleModelAtRateMuOverK) {
  using L = Material::Law;
  using V = Material::Viscosity;
  for (SolverParameters p : {Base(L::NeoHookean, V::None, false), Base(L::Humphrey, V::None, false),
                             Base(L::Yeoh, V::None, true)}) {
    const std::vector<double> rows = UpAndDown(10);
    const std::vector<double> drive = DriveUniaxial(p, rows, 0.1);
    double previous = 0.0;
    for (double ratio : {1e2, 1e3, 1e4}) {
      p.bulkModulus = ratio * ShearModulus(p);
      const double difference = MaxDifference(UniaxialStress(p, rows, 0.1), drive) / MaxAbs(drive);
      std::printf("%s K/mu %g: max |sigma - drive| / max |drive| = %.3e\n", Material::LawName(p.law), ratio,
                  difference);
      EXPECT_LE(difference, 2.0 / ratio);
      if (previous > 0.0) {
        EXPECT_NEAR(previous / difference, 10.0, 1.0);
      }
      previous = difference;
    }
  }
  SolverParameters viscous = Base(L::NeoHookean, V::Constant, false);
  const std::vector<double> rows = UpAndDown(2000);
  const std::vector<double> drive = DriveUniaxial(viscous, rows, 0.0005);
  for (double ratio : {1e2, 1e3, 1e4}) {
    viscous.bulkModulus = ratio * ShearModulus(viscous);
    const double difference = MaxDifference(UniaxialStress(viscous, rows, 0.0005), drive) / MaxAbs(drive);
    std::printf("viscous neo-hookean K/mu %g: %.3e\n", ratio, difference);
    EXPECT_LE(difference, 2.0 / ratio + 1e-4);
  }
}

namespace {

// σ11 − σ33 under the isochoric F = diag(λ, λ^-1/2, λ^-1/2), the rows one
// increment of dt each, as the existing update's uniaxial loading forms it.
std::vector<double> IsochoricUniaxial(const SolverParameters& p, const std::vector<double>& stretches, double dt,
                                      State* last = nullptr) {
  std::vector<double> axial;
  State state = Fresh();
  Tensor3 Fn = Identity();
  for (double lambda : stretches) {
    const double a = 1.0 / std::sqrt(lambda);
    const Tensor3 F1 = {{{lambda, 0.0, 0.0}, {0.0, a, 0.0}, {0.0, 0.0, a}}};
    const SolverResult r = Advance(p, Fn, F1, dt, state, false);
    axial.push_back(r.cauchy[0][0] - r.cauchy[2][2]);
    Fn = F1;
  }
  if (last) *last = state;
  return axial;
}

}  // namespace

// Without rotation the update integrates the existing update's equations:
// as the increments shrink both converge to one stress. The observed orders
// (the last row at t = 2, against a run of 1/1280): two for a constant
// viscosity (Runge-Kutta along the exact C of the increment), one where the
// explicit Euler step of q limits it, and one for the existing update,
// whose velocity gradient is a backward difference.
TEST(SolverLimitTest, ConvergesToTheExistingUpdateAsIncrementsShrink) {
  using L = Material::Law;
  using V = Material::Viscosity;
  struct Case {
    SolverParameters p;
    double order;
  };
  for (const Case& c : {Case{Base(L::NeoHookean, V::Constant, false), 1.9},
                        Case{Base(L::Humphrey, V::Panda, true), 0.9}, Case{Base(L::Yeoh, V::Haupt, false), 0.9}}) {
    auto last = [&](int perUnit, bool existing) {
      const std::vector<double> rows = UpAndDown(perUnit);
      const double dt = 1.0 / perUnit;
      return existing ? DriveUniaxial(c.p, rows, dt).back() : IsochoricUniaxial(c.p, rows, dt).back();
    };
    const double reference = last(1280, false), existingReference = last(1280, true);
    double errors[2][4];
    for (int k = 0; k < 4; ++k) {
      errors[0][k] = std::fabs(last(10 << k, false) - reference);
      errors[1][k] = std::fabs(last(10 << k, true) - existingReference);
    }
    for (int k = 1; k < 4; ++k) {
      const double order = std::log2(errors[0][k - 1] / errors[0][k]);
      const double existingOrder = std::log2(errors[1][k - 1] / errors[1][k]);
      std::printf("%s %s: 1/%d: error %.3e order %.2f; existing update error %.3e order %.2f\n",
                  Material::LawName(c.p.law), Material::ViscosityName(c.p.viscosity), 10 << k, errors[0][k], order,
                  errors[1][k], existingOrder);
      EXPECT_GE(order, c.order);
      EXPECT_GE(existingOrder, 0.85);
    }
    // The two limits agree to the errors of the two runs at 1/1280.
    EXPECT_LE(std::fabs(reference - existingReference), 1.5 * (errors[0][3] + errors[1][3]) / 16.0);
  }
}

// Under a held F the overstress decays to the equilibrium branch (the same
// material without its viscous branch), and the dissipation grows, never
// falls.
TEST(SolverRelaxationTest, HeldDeformationRelaxesToTheEquilibriumBranch) {
  for (const NamedMaterial& m : Materials()) {
    if (m.p.viscosity == Material::Viscosity::None) continue;
    SolverParameters equilibrium = m.p;
    equilibrium.viscosity = Material::Viscosity::None;
    equilibrium.c1oe = equilibrium.c2oe = equilibrium.eta = 0.0;
    equilibrium.mu = equilibrium.xi = equilibrium.tauMax = equilibrium.tauMin = equilibrium.tauQ =
        equilibrium.zeta = 0.0;
    State state = Fresh(), relaxed = Fresh();
    Tensor3 Fn = Identity();
    for (int k = 1; k <= 10; ++k) {
      const Tensor3 F1 = General(0.07 * k);
      Advance(m.p, Fn, F1, 0.01, state);
      Advance(equilibrium, Fn, F1, 0.01, relaxed);
      Fn = F1;
    }
    const SolverResult target = Advance(equilibrium, Fn, Fn, 1.0, relaxed);
    double previous = HUGE_VAL;
    for (int k = 0; k < 100; ++k) {
      const SolverResult r = Advance(m.p, Fn, Fn, 1.0, state);
      double over = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) over = std::max(over, std::fabs(r.cauchy[i][j] - target.cauchy[i][j]));
      EXPECT_LE(over, previous + 1e-14 * MaxAbs(target.cauchy)) << m.name << ", hold step " << k;
      previous = over;
    }
    EXPECT_LE(previous, 1e-10 * MaxAbs(target.cauchy)) << m.name;
  }
}

namespace {

// diag(λ, a, a) with the C of the straight line from C_n = I to
// C = diag(λ1², a1², a1²) at s: the path that one increment interpolates.
Tensor3 OnLine(double lambda1, double a1, double s) {
  const double l = std::sqrt(1.0 + s * (lambda1 * lambda1 - 1.0));
  const double a = std::sqrt(1.0 + s * (a1 * a1 - 1.0));
  return {{{l, 0.0, 0.0}, {0.0, a, 0.0}, {0.0, 0.0, a}}};
}

}  // namespace

// An increment 100 times the Runge-Kutta bound (dt 4 W1/eta = 2.785 at the
// undeformed state) is sub-stepped to the stress of 100 increments along the
// same C; a limit of sub-steps turns into a cut-back without a state change.
TEST(SolverSubstepTest, LongIncrementEqualsManyShortOnesAndTheLimitCutsBack) {
  using L = Material::Law;
  using V = Material::Viscosity;
  for (const SolverParameters& p : {Base(L::NeoHookean, V::Constant, false), Base(L::Yeoh, V::Constant, false),
                                    Base(L::Humphrey, V::Constant, true)}) {
    const double rate = 4.0 * (p.law == L::Humphrey ? p.c1oe * p.c2oe : p.c1oe) / p.eta;
    const double bound = 2.785293563405282 / rate;
    const double dt = 100.0 * bound;
    State one = Fresh(), many = Fresh();
    const SolverResult whole = Advance(p, Identity(), OnLine(1.25, 0.9, 1.0), dt, one);
    SolverResult r;
    for (int k = 1; k <= 100; ++k) r = Advance(p, OnLine(1.25, 0.9, (k - 1) / 100.0), OnLine(1.25, 0.9, k / 100.0),
                                               dt / 100.0, many);
    EXPECT_GE(whole.substeps, 200);
    double difference = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) difference = std::max(difference, std::fabs(whole.cauchy[i][j] - r.cauchy[i][j]));
    std::printf("%s %s: %d sub-steps against 100 increments: %.3e relative\n", Material::LawName(p.law),
                Material::ViscosityName(p.viscosity), whole.substeps, difference / MaxAbs(r.cauchy));
    EXPECT_LE(difference, 1e-6 * MaxAbs(r.cauchy));

    // Past the limit: 1000 sub-steps of half the bound reach 500 bounds.
    const State before = one;
    const SolverResult cut = SolverUpdate(p, OnLine(1.25, 0.9, 1.0), OnLine(1.25, 0.9, 0.5), 600.0 * bound,
                                          before.data(), true);
    EXPECT_EQ(cut.status, SolverStatus::CutBack);
    EXPECT_EQ(cut.state, before);
    EXPECT_GT(cut.suggestedRatio, 0.0);
    EXPECT_LT(cut.suggestedRatio, 1.0);
    const SolverResult retried = SolverUpdate(p, OnLine(1.25, 0.9, 1.0), OnLine(1.25, 0.9, 0.5),
                                              600.0 * bound * cut.suggestedRatio, before.data(), true);
    EXPECT_EQ(retried.status, SolverStatus::Ok);
  }
  // A nonlinear viscosity whose bound tightens along the increment (the
  // Humphrey rate grows with the stretch): the count is found part-way, and
  // the two partitions agree to the first-order error of q's Euler steps.
  const SolverParameters panda = Base(L::Humphrey, V::Panda, true);
  State one = Fresh(), many = Fresh();
  const SolverResult whole = Advance(panda, Identity(), OnLine(1.6, 0.8, 1.0), 100.0, one);
  SolverResult r;
  for (int k = 1; k <= 100; ++k)
    r = Advance(panda, OnLine(1.6, 0.8, (k - 1) / 100.0), OnLine(1.6, 0.8, k / 100.0), 1.0, many);
  double difference = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) difference = std::max(difference, std::fabs(whole.cauchy[i][j] - r.cauchy[i][j]));
  std::printf("humphrey panda: %d sub-steps against 100 increments: %.3e relative\n", whole.substeps,
              difference / MaxAbs(r.cauchy));
  EXPECT_LE(difference, 1e-5 * MaxAbs(r.cauchy));
  EXPECT_LE(std::fabs(whole.state[7] - r.state[7]), 1e-3);
}

// Every refusal: its status, and nothing changed (the state handed back is
// the state handed in, the stress zero).
TEST(SolverRefusalTest, BadInputsAreRefusedWithTheirStatus) {
  const SolverParameters good = Base(Material::Law::Humphrey, Material::Viscosity::Panda, true);
  State valid = Fresh();
  Advance(good, Identity(), General(0.3), 0.1, valid);
  struct Case {
    const char* what;
    SolverStatus status;
    SolverParameters p;
    Tensor3 Fn, F1;
    double dt;
    State state;
  };
  auto with = [&](auto change) {
    Case c{"", SolverStatus::Ok, good, General(0.3), General(0.35), 0.1, valid};
    change(c);
    return c;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      with([&](Case& c) { c.what = "F_n+1 not finite"; c.status = SolverStatus::NonFiniteInput; c.F1[1][2] = nan; }),
      with([&](Case& c) { c.what = "F_n infinite"; c.status = SolverStatus::NonFiniteInput; c.Fn[0][0] = HUGE_VAL; }),
      with([&](Case& c) { c.what = "dt not finite"; c.status = SolverStatus::NonFiniteInput; c.dt = nan; }),
      with([&](Case& c) { c.what = "dt negative"; c.status = SolverStatus::NonFiniteInput; c.dt = -0.1; }),
      with([&](Case& c) { c.what = "det F_n+1 < 0"; c.status = SolverStatus::NonPositiveJacobian; c.F1[2][2] *= -1; }),
      with([&](Case& c) {
        c.what = "det F_n = 0";
        c.status = SolverStatus::NonPositiveJacobian;
        c.Fn = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
      }),
      with([&](Case& c) { c.what = "version 2"; c.status = SolverStatus::BadState; c.state[0] = 2.0; }),
      with([&](Case& c) { c.what = "fresh, not zero"; c.status = SolverStatus::BadState; c.state = Fresh(); c.state[7] = 0.5; }),
      with([&](Case& c) { c.what = "state NaN"; c.status = SolverStatus::BadState; c.state[3] = nan; }),
      with([&](Case& c) { c.what = "Cv^-1 indefinite"; c.status = SolverStatus::BadState; c.state[4] = 5.0; }),
      with([&](Case& c) { c.what = "q above 1"; c.status = SolverStatus::BadState; c.state[7] = 1.5; }),
      with([&](Case& c) { c.what = "M below 1"; c.status = SolverStatus::BadState; c.state[8] = 0.5; }),
      with([&](Case& c) { c.what = "K = 0"; c.status = SolverStatus::InvalidParameters; c.p.bulkModulus = 0.0; }),
      with([&](Case& c) { c.what = "c1e < 0"; c.status = SolverStatus::InvalidParameters; c.p.c1e = -1.0; }),
      with([&](Case& c) { c.what = "exponents differ"; c.status = SolverStatus::InvalidParameters; c.p.c2oe = 2.0; }),
      with([&](Case& c) { c.what = "tau_q = 0"; c.status = SolverStatus::InvalidParameters; c.p.tauQ = 0.0; }),
      with([&](Case& c) { c.what = "beta NaN"; c.status = SolverStatus::InvalidParameters; c.p.beta = nan; }),
  };
  for (const Case& c : cases) {
    const SolverResult r = SolverUpdate(c.p, c.Fn, c.F1, c.dt, c.state.data(), true);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.reason, nullptr) << c.what;
    EXPECT_EQ(std::memcmp(r.state.data(), c.state.data(), sizeof(State)), 0) << c.what;
    EXPECT_EQ(r.cauchy, Tensor3{}) << c.what;
  }
}

// PROPS read back into the same doubles, and a PROPS that breaks a rule of
// the layout or of the material file is refused with a reason.
TEST(SolverRefusalTest, PropsRoundTripAndTheirRules) {
  for (const NamedMaterial& m : Materials()) {
    double props[SolverLayout::kProps];
    m.p.ToProps(props);
    SolverParameters back;
    ASSERT_EQ(SolverParameters::FromProps(props, SolverLayout::kProps, back), nullptr) << m.name;
    double again[SolverLayout::kProps];
    back.ToProps(again);
    EXPECT_EQ(std::vector<double>(props, props + SolverLayout::kProps),
              std::vector<double>(again, again + SolverLayout::kProps))
        << m.name;
    const SolverParameters viaMaterial = SolverParameters::FromMaterial(m.p.ToMaterial(), m.p.bulkModulus);
    viaMaterial.ToProps(again);
    EXPECT_EQ(std::vector<double>(props, props + SolverLayout::kProps),
              std::vector<double>(again, again + SolverLayout::kProps))
        << m.name;
  }
  double base[SolverLayout::kProps];
  Base(Material::Law::NeoHookean, Material::Viscosity::Constant, false).ToProps(base);
  struct Case {
    int entry;
    double value;
    const char* fragment;
  };
  const Case cases[] = {
      {0, 2.0, "layout version"}, {1, 4.0, "the law"},      {1, 1.5, "the law"},
      {2, 4.0, "the viscosity"},  {3, 2.0, "softening"},    {4, -1.0, "bulk modulus"},
      {5, 0.0, "equilibrium.c1"}, {6, 1.0, "equilibrium.c2"}, {9, -2.0, "viscosity.eta"},
      {10, 1.0, "viscosity.mu"},  {3, 1.0, "mullins"},    {9, std::nan(""), "viscosity.eta"},
  };
  for (const Case& c : cases) {
    double props[SolverLayout::kProps];
    std::copy(base, base + SolverLayout::kProps, props);
    props[c.entry] = c.value;
    SolverParameters p;
    const char* reason = SolverParameters::FromProps(props, SolverLayout::kProps, p);
    ASSERT_NE(reason, nullptr) << c.entry;
    EXPECT_NE(std::string(reason).find(c.fragment), std::string::npos) << reason;
  }
  SolverParameters p;
  EXPECT_NE(SolverParameters::FromProps(base, 18, p), nullptr);
}

// Many threads on different points give the bits of the sequential calls.
TEST(SolverThreadTest, ConcurrentCallsGiveTheSequentialBits) {
  const std::vector<NamedMaterial> materials = Materials();
  constexpr int kThreads = 8, kIncrements = 40;
  auto run = [&](int t) {
    const SolverParameters& p = materials[t % materials.size()].p;
    State state = Fresh();
    Tensor3 Fn = Identity();
    std::vector<double> out;
    for (int k = 1; k <= kIncrements; ++k) {
      const Tensor3 F1 = General(0.02 * k + 0.01 * t);
      const SolverResult r = SolverUpdate(p, Fn, F1, 0.05, state.data(), true);
      state = r.state;
      for (const auto& row : r.cauchy) out.insert(out.end(), row.begin(), row.end());
      for (const auto& row : r.ddsdde) out.insert(out.end(), row.begin(), row.end());
      out.insert(out.end(), state.begin(), state.end());
      Fn = F1;
    }
    return out;
  };
  std::vector<std::vector<double>> sequential, concurrent(kThreads);
  for (int t = 0; t < kThreads; ++t) sequential.push_back(run(t));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { concurrent[t] = run(t); });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(concurrent[t], sequential[t]) << "thread " << t;
}

// The material file's [volumetric] table: read, written back, checked; a
// file without it reads and writes as before.
TEST(SolverMaterialFileTest, BulkModulusKeyReadsWritesAndIsChecked) {
  const std::string base = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.5\n";
  const Material without = MaterialFile::Parse("m.toml", base);
  EXPECT_FALSE(without.bulkModulus.has_value());
  EXPECT_EQ(MaterialFile::ToToml(without).find("volumetric"), std::string::npos);
  const Material with = MaterialFile::Parse("m.toml", base + "[volumetric]\nbulk_modulus = 0.1\n");
  ASSERT_TRUE(with.bulkModulus.has_value());
  EXPECT_EQ(*with.bulkModulus, 0.1);
  const Material back = MaterialFile::Parse("m.toml", MaterialFile::ToToml(with));
  EXPECT_EQ(back.bulkModulus, with.bulkModulus);
  EXPECT_EQ(with.Keys(), without.Keys());
  for (const char* bad : {"bulk_modulus = 0", "bulk_modulus = -3.0", "bulk_modulus = nan", "bulk_modulus = \"1\"",
                          "bulk = 1.0"}) {
    try {
      MaterialFile::Parse("m.toml", base + "[volumetric]\n" + bad + "\n");
      ADD_FAILURE() << bad;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find("m.toml:5:"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("volumetric.bulk"), std::string::npos) << error.what();
    }
  }
}

// The isochoric-volumetric split: a constant volume change J superposed on
// an isochoric history (from F = J^(1/3) I on) leaves the state and the
// deviatoric Kirchhoff stress as they are and adds the pressure term
// K J (J - 1) to the Kirchhoff stress.
TEST(SolverSplitTest, ConstantVolumeChangeAddsOnlyThePressure) {
  const double J = 1.04, cube = std::cbrt(J);
  for (const NamedMaterial& m : Materials()) {
    State plain = Fresh(), dilated = Fresh();
    Tensor3 Fn = Identity();
    Tensor3 Dn = {{{cube, 0.0, 0.0}, {0.0, cube, 0.0}, {0.0, 0.0, cube}}};
    for (int k = 1; k <= 20; ++k) {
      const double s = k <= 12 ? 0.06 * k : 0.72 - 0.05 * (k - 12);
      Tensor3 F1 = General(s), D1;
      const double iso = std::cbrt(Det(F1));
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          F1[i][j] /= iso;
          D1[i][j] = F1[i][j] * cube;
        }
      const SolverResult a = Advance(m.p, Fn, F1, 0.05, plain);
      const SolverResult b = Advance(m.p, Dn, D1, 0.05, dilated);
      for (int i = 1; i <= 8; ++i)
        EXPECT_LE(std::fabs(b.state[i] - a.state[i]), 1e-12 * std::max(1.0, std::fabs(a.state[i])))
            << m.name << ", increment " << k << ", state " << i;
      const double meanA = (a.cauchy[0][0] + a.cauchy[1][1] + a.cauchy[2][2]) / 3.0;
      const double meanB = (b.cauchy[0][0] + b.cauchy[1][1] + b.cauchy[2][2]) / 3.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double devA = a.cauchy[i][j] - (i == j ? meanA : 0.0);
          const double devB = J * b.cauchy[i][j] - (i == j ? J * meanB : 0.0);
          EXPECT_NEAR(devB, devA, 1e-12 * MaxAbs(a.cauchy)) << m.name << ", increment " << k;
        }
      EXPECT_NEAR(J * meanB - meanA, m.p.bulkModulus * J * (J - 1.0), 1e-10 * m.p.bulkModulus)
          << m.name << ", increment " << k;
      Fn = F1;
      Dn = D1;
    }
  }
}

// A solver calls per integration point and iteration: reading a valid PROPS
// and the update, with and without its tangent and sub-stepped, allocate
// nothing.
TEST(SolverHeapTest, PropsAndUpdateAllocateNothing) {
  for (const NamedMaterial& m : Materials()) {
    double props[SolverLayout::kProps];
    m.p.ToProps(props);
    State state = Fresh();
    Advance(m.p, Identity(), General(0.3), 0.1, state);
    for (double dt : {0.1, 6.0})
      for (bool tangent : {false, true}) {
        const long long before = Allocations();
        SolverParameters p;
        const char* reason = SolverParameters::FromProps(props, SolverLayout::kProps, p);
        const SolverResult r = SolverUpdate(p, General(0.3), General(0.4), dt, state.data(), tangent);
        EXPECT_EQ(Allocations() - before, 0) << m.name << ", dt " << dt << ", tangent " << tangent;
        EXPECT_EQ(reason, nullptr);
        EXPECT_EQ(r.status, SolverStatus::Ok);
      }
  }
}
