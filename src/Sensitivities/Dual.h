#ifndef FNV_DUAL_H
#define FNV_DUAL_H

#include <array>
#include <cmath>

// A forward-mode dual number: a value and its derivatives with respect to N
// parameters. The value is computed by exactly the double operation that the
// expression names (a / b divides, it does not multiply by a reciprocal), so
// a model evaluated on Dual values gives the double model's numbers to the
// last bit, and the derivatives ride along in the same pass.
template <int N>
struct Dual {
  double a = 0.0;
  std::array<double, N> d{};

  Dual() = default;
  // A constant: all derivatives zero (implicit, as a double literal in a
  // formula is a constant).
  Dual(double value) : a(value) {}  // NOLINT
  // Parameter k of the N, its derivative one.
  static Dual Variable(double value, int k) {
    Dual x(value);
    x.d[k] = 1.0;
    return x;
  }
};

template <int N>
inline Dual<N> operator-(const Dual<N>& x) {
  Dual<N> r(-x.a);
  for (int k = 0; k < N; ++k) r.d[k] = -x.d[k];
  return r;
}

template <int N>
inline Dual<N> operator+(const Dual<N>& x, const Dual<N>& y) {
  Dual<N> r(x.a + y.a);
  for (int k = 0; k < N; ++k) r.d[k] = x.d[k] + y.d[k];
  return r;
}
template <int N>
inline Dual<N> operator+(const Dual<N>& x, double y) {
  Dual<N> r = x;
  r.a = x.a + y;
  return r;
}
template <int N>
inline Dual<N> operator+(double x, const Dual<N>& y) {
  Dual<N> r = y;
  r.a = x + y.a;
  return r;
}

template <int N>
inline Dual<N> operator-(const Dual<N>& x, const Dual<N>& y) {
  Dual<N> r(x.a - y.a);
  for (int k = 0; k < N; ++k) r.d[k] = x.d[k] - y.d[k];
  return r;
}
template <int N>
inline Dual<N> operator-(const Dual<N>& x, double y) {
  Dual<N> r = x;
  r.a = x.a - y;
  return r;
}
template <int N>
inline Dual<N> operator-(double x, const Dual<N>& y) {
  Dual<N> r(x - y.a);
  for (int k = 0; k < N; ++k) r.d[k] = -y.d[k];
  return r;
}

template <int N>
inline Dual<N> operator*(const Dual<N>& x, const Dual<N>& y) {
  Dual<N> r(x.a * y.a);
  for (int k = 0; k < N; ++k) r.d[k] = x.a * y.d[k] + y.a * x.d[k];
  return r;
}
template <int N>
inline Dual<N> operator*(const Dual<N>& x, double y) {
  Dual<N> r(x.a * y);
  for (int k = 0; k < N; ++k) r.d[k] = x.d[k] * y;
  return r;
}
template <int N>
inline Dual<N> operator*(double x, const Dual<N>& y) {
  Dual<N> r(x * y.a);
  for (int k = 0; k < N; ++k) r.d[k] = x * y.d[k];
  return r;
}

// (x/y)' = (x' − (x/y)·y')/y
template <int N>
inline Dual<N> operator/(const Dual<N>& x, const Dual<N>& y) {
  Dual<N> r(x.a / y.a);
  for (int k = 0; k < N; ++k) r.d[k] = (x.d[k] - r.a * y.d[k]) / y.a;
  return r;
}
template <int N>
inline Dual<N> operator/(const Dual<N>& x, double y) {
  Dual<N> r(x.a / y);
  for (int k = 0; k < N; ++k) r.d[k] = x.d[k] / y;
  return r;
}
template <int N>
inline Dual<N> operator/(double x, const Dual<N>& y) {
  Dual<N> r(x / y.a);
  for (int k = 0; k < N; ++k) r.d[k] = -(r.a * y.d[k]) / y.a;
  return r;
}

// Comparisons read the value: a branch follows the double model's.
template <int N>
inline bool operator>(const Dual<N>& x, double y) { return x.a > y; }
template <int N>
inline bool operator<=(const Dual<N>& x, double y) { return x.a <= y; }

template <int N>
inline Dual<N> exp(const Dual<N>& x) {
  Dual<N> r(std::exp(x.a));
  for (int k = 0; k < N; ++k) r.d[k] = r.a * x.d[k];
  return r;
}

// b^g for a constant base b > 0: (b^g)' = b^g·ln b·g'.
template <int N>
inline Dual<N> pow(double b, const Dual<N>& g) {
  Dual<N> r(std::pow(b, g.a));
  const double s = r.a * std::log(b);
  for (int k = 0; k < N; ++k) r.d[k] = s * g.d[k];
  return r;
}

// f^g for f ≥ 0: (f^g)' = g·f^(g−1)·f' + f^g·ln f·g'. At f = 0 the value is
// 0^g and the derivative is taken as zero: the only zero base of the model
// is the Mullins distance (m/M)^γ·(M − m) on the largest stretch met (m = M),
// where the factor is 1 whatever the parameters, on the branch the step takes.
template <int N>
inline Dual<N> pow(const Dual<N>& f, const Dual<N>& g) {
  Dual<N> r(std::pow(f.a, g.a));
  if (f.a == 0.0) return r;
  const double sf = g.a * std::pow(f.a, g.a - 1.0);
  const double sg = r.a * std::log(f.a);
  for (int k = 0; k < N; ++k) r.d[k] = sf * f.d[k] + sg * g.d[k];
  return r;
}

// f^g for a constant exponent g and f ≥ 0, with the same convention at f = 0.
template <int N>
inline Dual<N> pow(const Dual<N>& f, double g) {
  Dual<N> r(std::pow(f.a, g));
  if (f.a == 0.0) return r;
  const double sf = g * (r.a / f.a);  // g f^(g-1) without a second power
  for (int k = 0; k < N; ++k) r.d[k] = sf * f.d[k];
  return r;
}

// (√x)' = x'/(2√x), for x > 0. At x = 0 the derivative is taken as zero:
// the zero of a norm (|D| = 0 under a held deformation), whose central
// differences, even in the perturbation, are zero too.
template <int N>
inline Dual<N> sqrt(const Dual<N>& x) {
  Dual<N> r(std::sqrt(x.a));
  if (x.a == 0.0) return r;
  const double s = 0.5 / r.a;
  for (int k = 0; k < N; ++k) r.d[k] = s * x.d[k];
  return r;
}

// (∛x)' = x'/(3 ∛x²), for x > 0.
template <int N>
inline Dual<N> cbrt(const Dual<N>& x) {
  Dual<N> r(std::cbrt(x.a));
  const double s = 1.0 / (3.0 * (r.a * r.a));
  for (int k = 0; k < N; ++k) r.d[k] = s * x.d[k];
  return r;
}

template <int N>
inline bool isnan(const Dual<N>& x) { return std::isnan(x.a); }

// A zero value with zero derivatives: a constant zero.
template <int N>
inline bool IsZero(const Dual<N>& x) {
  if (x.a != 0.0) return false;
  for (int k = 0; k < N; ++k)
    if (x.d[k] != 0.0) return false;
  return true;
}

inline double ValueOf(double x) { return x; }
template <int N>
inline double ValueOf(const Dual<N>& x) { return x.a; }

#endif
