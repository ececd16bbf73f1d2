#include "SolverUpdate.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Dual.h"
#include "FNVUpdate.h"
#include "StepCheck.h"

// The update of docs/model.md, "The solver interface", over a scalar T: the
// double run gives the stress and the state, the run over Dual<6> seeded
// along Miehe's six directions dF = S_kl F_n+1 gives the same numbers to the
// last bit and the tangent with them. Every decision (sub-step counts,
// branches) reads values only, so both runs take the same path.

namespace {

using Law = Material::Law;
using Viscosity = Material::Viscosity;

// Symmetric tensors as their components 11, 22, 33, 12, 13, 23 (the order of
// STATEV and of the Voigt vectors).
template <class T>
using Sym = std::array<T, 6>;
template <class T>
using Full = std::array<std::array<T, 3>, 3>;
constexpr int kV[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
constexpr int kRow[6] = {0, 1, 2, 0, 0, 1};
constexpr int kCol[6] = {0, 1, 2, 1, 2, 2};

// Each sub-step keeps h k within this fraction of the Runge–Kutta limit and
// h (1/τ_q + ζ|D|) within this fraction of 1.
constexpr double kSafety = 0.5;

// One third, the double nearest to it: a product, not a quotient, in the
// dual numbers' derivatives too.
constexpr double kThird = 1.0 / 3.0;

// Tensors built entry by entry in place from f(v) or f(i, j): a dual
// number's array is not first set to zero and then overwritten.
template <class R, class F, std::size_t... V>
Sym<R> BuildSym(const F& f, std::index_sequence<V...>) {
  return Sym<R>{{R(f(static_cast<int>(V)))...}};
}
template <class R, class F>
Sym<R> BuildSym(const F& f) {
  return BuildSym<R>(f, std::make_index_sequence<6>());
}
template <class R, class F>
Full<R> BuildFull(const F& f) {
  return Full<R>{{{{R(f(0, 0)), R(f(0, 1)), R(f(0, 2))}},
                  {{R(f(1, 0)), R(f(1, 1)), R(f(1, 2))}},
                  {{R(f(2, 0)), R(f(2, 1)), R(f(2, 2))}}}};
}

// a·b of symmetric a, b; sums over k in increasing order.
template <class T>
Full<T> Product(const Sym<T>& a, const Sym<T>& b) {
  return BuildFull<T>([&](int i, int j) {
    return (a[kV[i][0]] * b[kV[0][j]] + a[kV[i][1]] * b[kV[1][j]]) + a[kV[i][2]] * b[kV[2][j]];
  });
}

// g·x for symmetric g and x = c·g with symmetric c: g·c·g, symmetric.
template <class T>
Sym<T> SymmetricProduct(const Sym<T>& g, const Full<T>& x) {
  return BuildSym<T>([&](int v) {
    const int i = kRow[v], j = kCol[v];
    return (g[kV[i][0]] * x[0][j] + g[kV[i][1]] * x[1][j]) + g[kV[i][2]] * x[2][j];
  });
}

template <class T>
T Trace(const Full<T>& a) {
  return (a[0][0] + a[1][1]) + a[2][2];
}

template <class T>
T Trace(const Sym<T>& a) {
  return (a[0] + a[1]) + a[2];
}

// tr(a·a) = Σ a_ij a_ji, rows then columns.
template <class T>
T TraceOfSquare(const Full<T>& a) {
  T sum = T(0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sum = sum + a[i][j] * a[j][i];
  return sum;
}

// |a|² = tr(a·a) of a symmetric a.
template <class T>
T SquaredNorm(const Sym<T>& a) {
  const T diagonal = (a[0] * a[0] + a[1] * a[1]) + a[2] * a[2];
  const T shear = (a[3] * a[3] + a[4] * a[4]) + a[5] * a[5];
  return diagonal + 2.0 * shear;
}

template <class T>
T Determinant(const Full<T>& f) {
  return (f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0])) +
         f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
}

template <class T>
Sym<T> Inverse(const Sym<T>& c) {
  Sym<T> adj;
  adj[0] = c[1] * c[2] - c[5] * c[5];
  adj[1] = c[0] * c[2] - c[4] * c[4];
  adj[2] = c[0] * c[1] - c[3] * c[3];
  adj[3] = c[4] * c[5] - c[3] * c[2];
  adj[4] = c[3] * c[5] - c[4] * c[1];
  adj[5] = c[3] * c[4] - c[0] * c[5];
  const T det = (c[0] * adj[0] + c[3] * adj[3]) + c[4] * adj[4];
  for (T& x : adj) x = x / det;
  return adj;
}

// aᵀ·a (a = F: C) or a·aᵀ (B).
template <class T>
Sym<T> Gram(const Full<T>& a, bool transposeFirst) {
  return BuildSym<T>([&](int v) {
    const int i = kRow[v], j = kCol[v];
    T sum = T(0.0);
    for (int k = 0; k < 3; ++k) sum = sum + (transposeFirst ? a[k][i] * a[k][j] : a[i][k] * a[j][k]);
    return sum;
  });
}

// 2 ∂W/∂I1 of the law with the coefficients c1, c2, in the rounding order of
// the model's update.
template <class T>
T StressFactor(Law law, double c1, double c2, const T& I1) {
  switch (law) {
    case Law::NeoHookean: return T(c1 + c1);
    case Law::Humphrey: return FNVUpdate::HumphreyFactor(c1, c2, I1);
    default: return FNVUpdate::YeohFactor(c1, c2, I1);
  }
}

template <class T>
T Determinant(const Sym<T>& c) {
  return (c[0] * (c[1] * c[2] - c[5] * c[5]) - c[3] * (c[3] * c[2] - c[5] * c[4])) +
         c[4] * (c[3] * c[5] - c[1] * c[4]);
}

// C along the increment, linear in s ∈ [0, 1]: C(s) = C_n + s ΔC, with its
// rate Ċ = ΔC/dt, and the isochoric C̄(s) = det(C(s))^(-1/3) C(s) that the
// evolution reads (at s = 1 the end's own J^(-2/3) C_n+1).
template <class T>
struct Path {
  Sym<double> start;
  Sym<T> change, rate;
  Sym<T> end;  // C̄ at s = 1, J^(-2/3) C_n+1
  double dt = 0.0;
  // C̄(0) in doubles.
  Sym<double> Start() const {
    const double scale = 1.0 / std::cbrt(Determinant(start));
    Sym<double> c = start;
    for (double& x : c) x = x * scale;
    return c;
  }
  Sym<T> At(double s) const {
    using std::cbrt;
    if (s == 1.0) return end;
    Sym<T> c = BuildSym<T>([&](int v) { return change[v] * s + start[v]; });
    const T scale = 1.0 / cbrt(Determinant(c));
    for (T& x : c) x = x * scale;
    return c;
  }
  // |D̄|² = tr(C̄⁻¹ dC̄/dt C̄⁻¹ dC̄/dt)/4 = |dev(C⁻¹ Ċ)|²/4, the rate of the
  // isochoric deformation, at s.
  T SquaredIsochoricRate(double s) const {
    Sym<T> c;
    for (int v = 0; v < 6; ++v) c[v] = change[v] * s + start[v];
    const Full<T> x = Product(Inverse(c), rate);
    const T trace = Trace(x);
    T deviation = TraceOfSquare(x) - (trace * trace) * kThird;
    if (ValueOf(deviation) < 0.0) deviation = T(0.0);  // round-off of a zero rate
    return deviation * 0.25;
  }
};

// The evolution of g = Cv⁻¹ at C̄ = c with the viscosity η:
//   ġ = −(2 f/η) (g c g − (I1e/3) g),  f = 2 W1oe(I1e),  I1e = tr(c g),
// and, in values alone (no derivative is wanted of it), the dissipation
// rate |dev τ̄oe|²/η = (f²/η) (tr((c g)²) − I1e²/3) ≥ 0, with
// tr((c g)²) = (g c g) : c. Here the bracket g c g − (I1e/3) g, its I1e and
// tr((c g)²) − I1e²/3.
template <class T>
struct Relaxation {
  Sym<T> bracket;
  T I1;
  double deviation;
};

template <class T>
Relaxation<T> Relax(const Sym<T>& g, const Sym<T>& c) {
  const Full<T> cg = Product(c, g);
  const T I1 = Trace(cg);
  const Sym<T> gcg = SymmetricProduct(g, cg);
  const T third = I1 * kThird;
  const double diagonal = (ValueOf(gcg[0]) * ValueOf(c[0]) + ValueOf(gcg[1]) * ValueOf(c[1])) +
                          ValueOf(gcg[2]) * ValueOf(c[2]);
  const double shear = (ValueOf(gcg[3]) * ValueOf(c[3]) + ValueOf(gcg[4]) * ValueOf(c[4])) +
                       ValueOf(gcg[5]) * ValueOf(c[5]);
  const double i1 = ValueOf(I1);
  // max: the round-off of a zero deviation
  const double deviation = std::max(0.0, (diagonal + 2.0 * shear) - (i1 * i1) / 3.0);
  return {BuildSym<T>([&](int v) { return gcg[v] - g[v] * third; }), I1, deviation};
}

// ġ = −(2 f/η) · bracket, R the scalar type of the result (T; double where
// the bracket, f and η are all constants). A neo-Hookean f is a constant.
template <class R, class T, class E>
Sym<R> Rate(const SolverParameters& p, const Relaxation<T>& x, const E& eta, double& dissipation) {
  auto scaled = [&](const auto& f) {
    const auto k = (2.0 * f) / eta;
    const double fv = ValueOf(f);
    dissipation = ((fv * fv) * x.deviation) / ValueOf(eta);
    return BuildSym<R>([&](int v) { return x.bracket[v] * (-k); });
  };
  if (p.law == Law::NeoHookean) return scaled(p.c1oe + p.c1oe);
  return scaled(StressFactor(p.law, p.c1oe, p.c2oe, x.I1));
}

template <class T, class E>
Sym<T> Rate(const SolverParameters& p, const Sym<T>& g, const Sym<T>& c, const E& eta, double& dissipation) {
  return Rate<T>(p, Relax(g, c), eta, dissipation);
}

template <class T>
Sym<T> Step(const Sym<T>& g, double h, const Sym<T>& k) {
  return BuildSym<T>([&](int v) { return k[v] * h + g[v]; });
}

// The sub-step count that a bound ratio (> 1) at n sub-steps asks for; a
// count beyond the limit when the ratio is not finite.
long Ask(int n, double ratio) {
  const double wanted = std::ceil(n * ratio);
  if (!(wanted <= 1e9)) return 1000000000L;
  return std::max<long>(n + 1, static_cast<long>(wanted));
}

// The bound k of the relaxation rate (StepCheck::RelaxationRate) at the
// state g under C̄ = c, from the invariants of c g (similar to B̄e).
double RelaxationRate(const SolverParameters& p, const Sym<double>& g, const Sym<double>& c, double eta) {
  const Full<double> a = Product(c, g);
  Full<double> a2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a2[i][j] = (a[i][0] * a[0][j] + a[i][1] * a[1][j]) + a[i][2] * a[2][j];
  double trA3 = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) trA3 += a2[i][j] * a[j][i];
  const double I1 = Trace(a), trA2 = Trace(a2);
  const double devNorm = std::sqrt(std::max(0.0, trA2 - I1 * I1 / 3.0));
  // tr(Be dev(Be)²) = tr Be³ − (2 I1/3) tr Be² + I1³/9
  const double cubic = trA3 - (2.0 * I1 / 3.0) * trA2 + I1 * I1 * I1 / 9.0;
  const double stretching = std::sqrt(std::max(0.0, I1 * cubic));
  return StepCheck::RelaxationRate(p.law, p.c1oe, p.c2oe, I1, devNorm, stretching, eta);
}

template <class T>
Sym<T> Lifted(const Sym<double>& a) {
  return BuildSym<T>([&](int v) { return a[v]; });
}

template <class T>
Sym<double> Values(const Sym<T>& a) {
  Sym<double> r;
  for (int v = 0; v < 6; ++v) r[v] = ValueOf(a[v]);
  return r;
}

// The state at the start of the increment, read and checked.
struct Start {
  Sym<double> g{};
  double q = 0.0, M = 1.0, dissipated = 0.0;
};

// n sub-steps of the viscous state (g, q) from the start along the path, the
// dissipation accumulated with the softening factor kappa. 0 when every
// sub-step was within the bounds (gEnd, qEnd and dissipatedEnd then hold
// the end), else the count that the first one beyond asks for (and the
// three are left as they were).
template <class T>
long Substeps(const SolverParameters& p, const Path<T>& path, int n, const Start& start, Sym<T>& gEnd, T& qEnd,
              double& dissipatedEnd, double kappa) {
  Sym<T> g = Lifted<T>(start.g);
  T q = T(start.q);
  double dissipated = start.dissipated;
  const double h = path.dt / n;
  const bool nonlinear = p.viscosity == Viscosity::Panda || p.viscosity == Viscosity::Haupt;
  // C̄ at the start of a sub-step is the one at the end of the sub-step
  // before; at the increment's start it carries no derivative.
  Sym<T> cb = Lifted<T>(path.Start());
  for (int i = 0; i < n; ++i) {
    const Sym<T> ca = cb;
    const Sym<T> cm = path.At((i + 0.5) / n);
    cb = path.At(static_cast<double>(i + 1) / n);

    // The viscosity of the sub-step, held over its stages as the model's
    // update holds it over its step: nonlinear forms from |B̄| and |D̄| at
    // the sub-step's end after the explicit Euler step of q.
    T eta = T(p.eta);
    T qNext = q;
    if (nonlinear) {
      using std::pow;
      using std::sqrt;
      const T magB = sqrt(SquaredNorm(cb));
      const T magD = sqrt(path.SquaredIsochoricRate(static_cast<double>(i + 1) / n));
      const double qRatio = h * (1.0 / p.tauQ + p.zeta * ValueOf(magD)) / kSafety;
      if (!(qRatio <= 1.0)) return Ask(n, qRatio);
      const T a = p.zeta * magD;
      const T b = (1.0 - q) * a;
      const T d = q / p.tauQ;
      qNext = (b - d) * h + q;
      const T tauK = qNext * p.tauMin + p.tauMax * (1.0 - qNext);
      if (p.viscosity == Viscosity::Panda)
        eta = (pow(magB, p.xi) * p.mu) / (1.0 / tauK + magD);
      else
        eta = (p.mu * magB) / (1.0 / tauK + p.xi * magD);
    }
    const double etaValue = ValueOf(eta);
    if (!(etaValue > 0.0) || !std::isfinite(etaValue)) return Ask(n, HUGE_VAL);
    const double rkRatio =
        h * RelaxationRate(p, Values(g), Values(ca), etaValue) / (kSafety * StepCheck::kRungeKuttaLimit);
    if (!(rkRatio <= 1.0)) return Ask(n, rkRatio);

    // Classical Runge–Kutta step of g with C̄ at the stage times.
    auto stages = [&](const auto& eta) {
      double r1, r2, r3, r4;
      // The first stage of the first sub-step reads constants only but η:
      // its bracket in doubles, the same numbers.
      const Sym<T> k1 = i == 0 ? Rate<T>(p, Relax(Values(g), Values(ca)), eta, r1) : Rate(p, g, ca, eta, r1);
      const Sym<T> k2 = Rate(p, Step(g, h / 2.0, k1), cm, eta, r2);
      const Sym<T> k3 = Rate(p, Step(g, h / 2.0, k2), cm, eta, r3);
      const Sym<T> k4 = Rate(p, Step(g, h, k3), cb, eta, r4);
      for (int v = 0; v < 6; ++v) g[v] = ((k1[v] + 2.0 * k2[v]) + (2.0 * k3[v] + k4[v])) * (h / 6.0) + g[v];
      const double dissipation = ((r1 + 2.0 * r2) + (2.0 * r3 + r4)) * (h / 6.0);
      dissipated = dissipation * kappa + dissipated;
    };
    if (nonlinear)
      stages(eta);
    else
      stages(p.eta);
    q = qNext;
  }
  gEnd = g;
  qEnd = q;
  dissipatedEnd = dissipated;
  return 0;
}

const char* ReadState(const double* s, Start& out) {
  if (s == nullptr) return "the state is missing";
  if (s[0] == 0.0) {
    for (int i = 1; i < SolverLayout::kState; ++i)
      if (s[i] != 0.0) return "a fresh state (layout version 0) must be all zeros";
    out.g = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    return nullptr;
  }
  if (s[0] != SolverLayout::kStateVersion) return "the state's layout version is neither 0 (fresh) nor 1";
  for (int i = 1; i <= 10; ++i)
    if (!std::isfinite(s[i])) return "the state holds a value that is not a finite number";
  for (int v = 0; v < 6; ++v) out.g[v] = s[1 + v];
  const Sym<double>& g = out.g;
  const double minor2 = g[0] * g[1] - g[3] * g[3];
  const double det = Determinant(g);
  if (!(g[0] > 0.0) || !(minor2 > 0.0) || !(det > 0.0)) return "the state's Cv^-1 is not positive definite";
  out.q = s[7];
  out.M = s[8];
  out.dissipated = s[10];
  if (!(out.q >= 0.0 && out.q <= 1.0)) return "the state's q is outside [0, 1]";
  if (!(out.M >= 1.0)) return "the state's Mullins maximum is below 1";
  if (!(out.dissipated >= 0.0)) return "the state's dissipated energy is negative";
  return nullptr;
}

// r as a refusal: the state handed in, no stress, the status and its reason.
void Refuse(SolverResult& r, const double* stateN, SolverStatus status, const char* reason) {
  r = SolverResult();
  if (stateN != nullptr)
    for (int i = 0; i < SolverLayout::kState; ++i) r.state[i] = stateN[i];
  r.status = status;
  r.reason = reason;
  r.suggestedRatio = status == SolverStatus::CutBack ? 0.25 : 1.0;
}

// The increment into r (as SolverResult() leaves it).
template <class T>
void Run(const SolverParameters& p, const Tensor3& Fn, const Full<T>& F, double dt, const double* stateN,
         const Start& start, SolverResult& r) {
  using std::exp;
  using std::pow;
  using std::sqrt;
  const bool viscous = p.viscosity != Viscosity::None;
  const bool nonlinear = p.viscosity == Viscosity::Panda || p.viscosity == Viscosity::Haupt;

  // C = Fᵀ F at both ends; C̄ = J^(-2/3) C.
  using std::cbrt;
  const T J = Determinant(F);
  const T root = cbrt(J);
  const T isochoric = 1.0 / (root * root);  // J^(-2/3)
  const Sym<double> Cn = Gram(Fn, true);
  const Sym<T> C1 = Gram(F, true);
  const bool rated = dt > 0.0 && nonlinear;  // Ċ only where the nonlinear viscosities read |D̄|
  const Path<T> path{Cn, BuildSym<T>([&](int v) { return C1[v] - Cn[v]; }),
                     BuildSym<T>([&](int v) { return rated ? (C1[v] - Cn[v]) * (1.0 / dt) : T(0.0); }),
                     BuildSym<T>([&](int v) { return C1[v] * isochoric; }), dt};

  // Softening from m = |B̄| = |C̄| at the end of the increment against the
  // largest m met: κ = exp(−β ((m/M)^γ (M − m))^α).
  const T m = p.softening ? sqrt(SquaredNorm(path.end)) : T(std::sqrt(ValueOf(SquaredNorm(path.end))));
  const T M = ValueOf(m) > start.M ? m : T(start.M);
  T kappa = T(1.0);
  if (p.softening) {
    const T x = pow(m / M, p.gamma);
    const T y = x * (M - m);
    const T z = pow(y, p.alpha);
    kappa = exp(z * (-p.beta));
  }

  // The viscous state over the increment, in as many sub-steps as the
  // bounds ask for.
  Sym<T> g = Lifted<T>(start.g);
  T q = T(start.q);
  double dissipated = start.dissipated;
  int n = 0;
  if (viscous && dt > 0.0) {
    n = 1;
    for (;;) {
      const long asked = Substeps(p, path, n, start, g, q, dissipated, ValueOf(kappa));
      if (asked == 0) break;
      if (asked > SolverLayout::kSubstepLimit) {
        Refuse(r, stateN, SolverStatus::CutBack,
               "the increment needs more sub-steps than the limit of 1000; a smaller increment helps");
        r.suggestedRatio = std::max(0.01, 0.9 * SolverLayout::kSubstepLimit / static_cast<double>(asked));
        return;
      }
      n = static_cast<int>(asked);
    }
  }

  // τ = κ [f_e dev B̄ + f_oe dev B̄e] + J U'(J) I with U'(J) = K (J − 1),
  // B̄ = J^(-2/3) F Fᵀ, B̄e = J^(-2/3) F Cv⁻¹ Fᵀ; σ = τ/J.
  Sym<T> Bbar = Gram(F, false);
  for (T& x : Bbar) x = x * isochoric;
  const T I1 = Trace(Bbar);
  const T fe = StressFactor(p.law, p.c1e, p.c2e, I1);
  const T third = I1 * kThird;
  Sym<T> iso = BuildSym<T>([&](int v) { return (v < 3 ? Bbar[v] - third : Bbar[v]) * fe; });
  if (viscous) {
    const Full<T> Fg = BuildFull<T>(
        [&](int i, int j) { return (F[i][0] * g[kV[0][j]] + F[i][1] * g[kV[1][j]]) + F[i][2] * g[kV[2][j]]; });
    const Sym<T> Be = BuildSym<T>([&](int v) {
      const int i = kRow[v], j = kCol[v];
      return ((Fg[i][0] * F[j][0] + Fg[i][1] * F[j][1]) + Fg[i][2] * F[j][2]) * isochoric;
    });
    const T I1e = Trace(Be);
    const T foe = StressFactor(p.law, p.c1oe, p.c2oe, I1e);
    const T thirdE = I1e * kThird;
    for (int v = 0; v < 6; ++v) iso[v] = (v < 3 ? Be[v] - thirdE : Be[v]) * foe + iso[v];
  }
  const T volumetric = (J * p.bulkModulus) * (J - 1.0);
  const Sym<T> tau = BuildSym<T>([&](int v) { return v < 3 ? iso[v] * kappa + volumetric : iso[v] * kappa; });

  r.substeps = n;
  const double inverseJ = 1.0 / ValueOf(J);
  bool finite = true;
  for (int v = 0; v < 6; ++v) {
    const double sigma = ValueOf(tau[v]) / ValueOf(J);  // the value of τ/J
    finite = finite && std::isfinite(sigma);
    r.cauchy[kRow[v]][kCol[v]] = sigma;
    r.cauchy[kCol[v]][kRow[v]] = sigma;
    if constexpr (!std::is_same<T, double>::value)
      for (int c = 0; c < 6; ++c) {
        r.ddsdde[v][c] = tau[v].d[c] * inverseJ;
        finite = finite && std::isfinite(r.ddsdde[v][c]);
      }
  }
  r.state[0] = SolverLayout::kStateVersion;
  for (int v = 0; v < 6; ++v) r.state[1 + v] = ValueOf(g[v]);
  r.state[7] = ValueOf(q);
  r.state[8] = ValueOf(M);
  r.state[9] = n;
  r.state[10] = dissipated;
  r.state[11] = 0.0;
  for (int i = 1; i <= 10; ++i) finite = finite && std::isfinite(r.state[i]);
  if (!finite)
    Refuse(r, stateN, SolverStatus::CutBack,
           "the stress, its tangent or the state at the end of the increment is not a finite number");
}

bool Finite(const Tensor3& a) {
  for (const auto& row : a)
    for (double x : row)
      if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace

SolverResult SolverUpdate(const SolverParameters& p, const Tensor3& Fn, const Tensor3& F1, double dt,
                          const double* stateN, bool tangent) {
  SolverResult r;  // the one result, filled in place
  Start start;
  const char* bad = nullptr;
  if ((bad = p.Check()))
    Refuse(r, stateN, SolverStatus::InvalidParameters, bad);
  else if (!Finite(Fn) || !Finite(F1))
    Refuse(r, stateN, SolverStatus::NonFiniteInput, "F is not finite");
  else if (!std::isfinite(dt))
    Refuse(r, stateN, SolverStatus::NonFiniteInput, "the time increment is not finite");
  else if (dt < 0.0)
    Refuse(r, stateN, SolverStatus::NonFiniteInput, "the time increment is negative");
  else if (!(Determinant(Fn) > 0.0))
    Refuse(r, stateN, SolverStatus::NonPositiveJacobian, "det F_n <= 0");
  else if (!(Determinant(F1) > 0.0))
    Refuse(r, stateN, SolverStatus::NonPositiveJacobian, "det F_n+1 <= 0");
  else if ((bad = ReadState(stateN, start)))
    Refuse(r, stateN, SolverStatus::BadState, bad);
  else if (!tangent)
    Run<double>(p, Fn, F1, dt, stateN, start, r);
  else
    // Miehe's directions: F_n+1 + ε S_kl F_n+1, S_kl = (e_k e_l + e_l e_k)/2,
    // in the Voigt order of the columns.
    Run(p, Fn,
        BuildFull<Dual<6>>([&](int i, int j) {
          Dual<6> x(F1[i][j]);
          for (int c = 0; c < 6; ++c) {
            const int k = kRow[c], l = kCol[c];
            double d = 0.0;
            if (i == k) d += 0.5 * F1[l][j];
            if (i == l) d += 0.5 * F1[k][j];
            x.d[c] = d;
          }
          return x;
        }),
        dt, stateN, start, r);
  return r;
}
