#ifndef FNVUPDATE_H
#define FNVUPDATE_H

#include <array>
#include <cmath>
#include <utility>

#include "HelperFunction.h"

// The arithmetic of one FNVModel stress update, over a scalar type T for
// everything that depends on the material parameters (the coefficients, the
// viscosity and its internal variable q, Be and the stresses); the
// kinematics of the step (F, B, L, |B|, |D|) and the Mullins maximum depend on
// the loading alone and stay double. With T = double these are the model's
// own numbers: every operation is the Tensor3 operation of HelperFunction, in
// its order. With a dual number for T the same code carries the derivatives
// of the stress history with respect to the parameters.
namespace FNVUpdate {

template <class T>
using Tensor3Of = std::array<std::array<T, 3>, 3>;

template <class A, class B>
using Sum = decltype(std::declval<A>() + std::declval<B>());
template <class A, class B>
using Product = decltype(std::declval<A>() * std::declval<B>());

// ---- Tensor operations with the loops and evaluation orders of
// HelperFunction's Tensor3 forms.

template <class A, class B>
Tensor3Of<Sum<A, B>> Add(const Tensor3Of<A>& a, const Tensor3Of<B>& b) {
  Tensor3Of<Sum<A, B>> r;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) r[i][j] = a[i][j] + b[i][j];
  return r;
}

template <class A, class B>
Tensor3Of<Sum<A, B>> Subtract(const Tensor3Of<A>& a, const Tensor3Of<B>& b) {
  Tensor3Of<Sum<A, B>> r;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) r[i][j] = a[i][j] - b[i][j];
  return r;
}

// Exactly zero: a double, or (ADL) a number type's own overload.
inline bool IsZero(double x) { return x == 0.0; }

template <class T>
bool OffDiagonalZero(const Tensor3Of<T>& a) {
  return IsZero(a[0][1]) && IsZero(a[0][2]) && IsZero(a[1][0]) && IsZero(a[1][2]) && IsZero(a[2][0]) &&
         IsZero(a[2][1]);
}

// Accumulated from 0.0 over k in increasing order. Of two diagonal tensors
// (the diagonal test modes) every other product is ±0, and a sum from 0.0
// of ±0 terms is +0: the same numbers from the diagonal products alone
// (for finite entries).
template <class A, class B>
Tensor3Of<Product<A, B>> Multiply(const Tensor3Of<A>& a, const Tensor3Of<B>& b) {
  using R = Product<A, B>;
  Tensor3Of<R> r;
  if (OffDiagonalZero(a) && OffDiagonalZero(b)) {
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) r[i][j] = i == j ? R(0.0) + a[i][i] * b[i][i] : R(0.0);
    return r;
  }
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      R sum = R(0.0);
      for (std::size_t k = 0; k < 3; ++k) sum = sum + a[i][k] * b[k][j];
      r[i][j] = sum;
    }
  return r;
}

// s·B as B[i][j] * s.
template <class S, class B>
Tensor3Of<Product<B, S>> Scale(const S& s, const Tensor3Of<B>& b) {
  Tensor3Of<Product<B, S>> r;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) r[i][j] = b[i][j] * s;
  return r;
}

template <class T>
T Trace(const Tensor3Of<T>& a) {
  return (a[0][0] + a[1][1]) + a[2][2];
}

// ---- The model's choices and coefficients.

enum class Law { NeoHookean, Humphrey, Yeoh };
enum class ViscosityForm { Constant, Panda, Haupt };

template <class T>
struct Coefficients {
  Law law = Law::NeoHookean;
  T c1e = T(0.0), c2e = T(0.0), c1oe = T(0.0), c2oe = T(0.0);
  ViscosityForm viscosity = ViscosityForm::Constant;
  T eta = T(0.0);
  T mu = T(0.0), xi = T(0.0), tauMax = T(0.0), tauMin = T(0.0), tauQ = T(0.0), zeta = T(0.0);
  bool mullins = false;
  T alpha = T(0.0), beta = T(0.0), gamma = T(0.0);
};

// Stress factors 2·∂W/∂I1 of the two-coefficient laws, in the rounding order
// that both branches share.
template <class C, class I>
Product<C, I> HumphreyFactor(const C& c1, const C& c2, const I& i1) {
  using std::exp;
  const auto a = (2.0 * c1) * c2;
  const auto e = exp((i1 - 3.0) * c2);
  return e * a;
}

template <class C, class I>
Product<C, I> YeohFactor(const C& c1, const C& c2, const I& i1) {
  auto t = (i1 - 3.0) * c2;
  t = 2.0 * t;
  t = t + c1;
  return 2.0 * t;
}

// ---- Kinematics of the step: B = F·Fᵀ; L = Ḟ·F⁻¹ with Ḟ = (F − F_old)/dt,
// the velocity gradient of the step from a backward difference, held for
// all four Runge–Kutta stages; D = (L + Lᵀ)/2; Frobenius norms |B|, |D|.
struct Kinematics {
  Tensor3 F, InvF, InvtransF, B, L, transL;
  double magB = 0.0, magD = 0.0;
  bool still = false;  // L = 0 (F = F_old): Be·Lᵀ + L·Be is exactly +0
};

// Formed into k in place (a caller that keeps one Kinematics per step
// copies none).
inline void FormKinematics(const Tensor3& F, const Tensor3& F_old, double dt, bool norms, Kinematics& k) {
  HelperFunction h;
  k.F = F;
  k.InvF = h.Inverse(F);
  k.InvtransF = h.Transpose(k.InvF);
  const Tensor3 transF = h.Transpose(F);
  k.B = h.Multiply(F, transF);
  Tensor3 Fdot = h.Subtract(F, F_old);
  Fdot = h.Multiply(1.0 / dt, Fdot);
  k.L = h.Multiply(Fdot, k.InvF);
  k.transL = h.Transpose(k.L);
  k.still = true;
  for (const auto& row : k.L)
    for (double x : row) k.still = k.still && x == 0.0;
  if (norms) {
    Tensor3 D = h.Add(k.L, k.transL);
    D = h.Multiply(0.5, D);
    k.magB = std::sqrt(h.Contraction(k.B, k.B));
    k.magD = std::sqrt(h.Contraction(D, D));
  }
}

inline Kinematics StepKinematics(const Tensor3& F, const Tensor3& F_old, double dt, bool norms) {
  Kinematics k;
  FormKinematics(F, F_old, dt, norms, k);
  return k;
}

// The viscosity of the step. Nonlinear forms: one explicit Euler step of
//   q̇ = (1 − q)·ζ·|D| − q/τ_q
// (NextQ), then at the new q (NonlinearViscosity) τ_k = q·τ_min + τ_max·(1 − q) and
//   Panda: η = μ·|B|^ξ / (1/τ_k + |D|),   Haupt: η = μ·|B| / (1/τ_k + ξ·|D|).
template <class T>
T NextQ(const Coefficients<T>& c, const Kinematics& k, const T& q, double dt) {
  const T a = c.zeta * k.magD;
  const T b = (1.0 - q) * a;
  const T d = q / c.tauQ;
  return (b - d) * dt + q;
}

template <class T>
T NonlinearViscosity(const Coefficients<T>& c, const Kinematics& k, const T& q) {
  using std::pow;
  const T tau_k = q * c.tauMin + c.tauMax * (1.0 - q);
  if (c.viscosity == ViscosityForm::Panda) return (pow(k.magB, c.xi) * c.mu) / (1.0 / tau_k + k.magD);
  return (c.mu * k.magB) / (1.0 / tau_k + c.xi * k.magD);
}

template <class T>
T Viscosity(const Coefficients<T>& c, const Kinematics& k, T& q, double dt) {
  if (c.viscosity == ViscosityForm::Constant) return c.eta;
  q = NextQ(c, k, q, dt);
  return NonlinearViscosity(c, k, q);
}

// Soe = 2·(∂W/∂I1)·Be with the overstress coefficients and I1 = tr Be.
template <class T>
Tensor3Of<T> Overstress(const Coefficients<T>& c, const Tensor3Of<T>& Be) {
  T factor;
  switch (c.law) {
    case Law::NeoHookean: factor = c.c1oe + c.c1oe; break;
    case Law::Humphrey: factor = HumphreyFactor(c.c1oe, c.c2oe, Trace(Be)); break;
    default: factor = YeohFactor(c.c1oe, c.c2oe, Trace(Be)); break;
  }
  return Scale(factor, Be);
}

// Ḃe = Be·Lᵀ + L·Be − (2/η)·Be·dev(Soe), dev(Soe) = Soe − (tr Soe/3)·I, one
// third as the stored double nearest to it.
template <class T>
Tensor3Of<T> BeRate(const Tensor3Of<T>& Be, const Tensor3Of<T>& Soe, const Kinematics& k, const T& eta) {
  HelperFunction h;
  const T trcSoe = 0.3333333333333333 * Trace(Soe);
  const Tensor3Of<T> dev_Soe = Subtract(Soe, Scale(trcSoe, h.Identity3()));
  const Tensor3Of<T> tSlp3 = Scale(2.0 / eta, Multiply(Be, dev_Soe));
  // At rest every product of Be·Lᵀ and L·Be is ±0 and their sums from 0.0
  // are +0 (for a finite Be): the same numbers without the two products.
  if (k.still) return Subtract(h.ZeroTensor3(), tSlp3);
  const Tensor3Of<T> tSlp1 = Multiply(Be, k.transL);
  const Tensor3Of<T> tSlp2 = Multiply(k.L, Be);
  return Subtract(Add(tSlp1, tSlp2), tSlp3);
}

// Classical Runge–Kutta step of Ḃe = f(Be):
//   K1 = f(Be), K2 = f(Be + dt/2·K1), K3 = f(Be + dt/2·K2), K4 = f(Be + dt·K3),
//   Be ← Be + dt/6·(K1 + 2·K2 + 2·K3 + K4).
// Every stage starts from the step's initial Be. The stages after the
// first, from its rate K1:
template <class T>
Tensor3Of<T> RungeKuttaFrom(const Coefficients<T>& c, const Kinematics& k, const Tensor3Of<T>& Be_start, const T& eta,
                            double dt, const Tensor3Of<T>& K1) {
  Tensor3Of<T> temp = Add(Be_start, Scale(dt / 2.0, K1));
  const Tensor3Of<T> K2 = BeRate(temp, Overstress(c, temp), k, eta);
  temp = Add(Be_start, Scale(dt / 2.0, K2));
  const Tensor3Of<T> K3 = BeRate(temp, Overstress(c, temp), k, eta);
  temp = Add(Be_start, Scale(dt, K3));
  const Tensor3Of<T> K4 = BeRate(temp, Overstress(c, temp), k, eta);
  Tensor3Of<T> slope = Add(Add(Add(K1, Scale(2.0, K2)), Scale(2.0, K3)), K4);
  slope = Scale(dt / 6.0, slope);
  return Add(Be_start, slope);
}

template <class T>
Tensor3Of<T> RungeKutta(const Coefficients<T>& c, const Kinematics& k, const Tensor3Of<T>& Be_start, const T& eta,
                        double dt) {
  return RungeKuttaFrom(c, k, Be_start, eta, dt, BeRate(Be_start, Overstress(c, Be_start), k, eta));
}

// The same step with Soe_start = Overstress(c, Be_start) formed before (the
// overstress a previous step ended with), which the first stage takes as
// it is.
template <class T>
Tensor3Of<T> RungeKutta(const Coefficients<T>& c, const Kinematics& k, const Tensor3Of<T>& Be_start, const T& eta,
                        double dt, const Tensor3Of<T>& Soe_start) {
  return RungeKuttaFrom(c, k, Be_start, eta, dt, BeRate(Be_start, Soe_start, k, eta));
}

// σ = Se + Soe with the equilibrium stress Se = 2·(∂W/∂I1)·B of the law
// (I1 = tr B); under uniaxial loading the lateral direction [2][2] is
// traction free and its normal stress leaves as a pressure, σ ← σ − σ₃₃·I.
template <class T>
Tensor3Of<T> CauchyStress(const Coefficients<T>& c, const Kinematics& k, const Tensor3Of<T>& Soe, bool uniaxial) {
  HelperFunction h;
  const double I1B = h.Trace(k.B);
  T factor;
  switch (c.law) {
    case Law::NeoHookean: factor = c.c1e + c.c1e; break;
    case Law::Humphrey: factor = HumphreyFactor(c.c1e, c.c2e, I1B); break;
    default: factor = YeohFactor(c.c1e, c.c2e, I1B); break;
  }
  const Tensor3Of<T> Se = Scale(factor, k.B);
  Tensor3Of<T> sigma = Add(Se, Soe);
  if (uniaxial) {
    const T pressure = Soe[2][2] + Se[2][2];
    sigma = Subtract(sigma, Scale(pressure, h.Identity3()));
  }
  return sigma;
}

// Mullins softening factor against the largest stretch measure M met so far
// (updated here), m = |B|:  κ = exp(−β·((m/M)^γ·(M − m))^α).
template <class T>
T Softening(const Coefficients<T>& c, const Kinematics& k, double& M) {
  using std::exp;
  using std::pow;
  HelperFunction h;
  const double m = std::sqrt(h.Contraction(k.B, k.B));
  if (m > M) M = m;
  const T x = pow(m / M, c.gamma);
  const T y = x * (M - m);
  const T z = pow(y, c.alpha);
  return exp(z * (-c.beta));
}

}  // namespace FNVUpdate

#endif
