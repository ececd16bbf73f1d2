// The conversion of the user material's Abaqus results into CalculiX's
// corotated frame, against its definition: ccx turns the returned tangent H
// into dS/dE by U^-1 U^-1 on both index pairs, so H must equal
// U U U U (dS/dE) for the material's own S(E), here a closed-form
// compressible neo-Hookean solid whose Abaqus tangent comes from Miehe's
// perturbation of F; and U from ccx's logarithmic strain.

#include <gtest/gtest.h>

#include <cmath>

#include "CorotatedConvention.h"
#include "Tensor3Math.h"

namespace {

using tensor3math::Product;
using tensor3math::Transposed;

using Voigt66 = CorotatedConvention::Voigt66;
constexpr int kVoigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
constexpr double kMu = 1.3, kBulk = 40.0;

Tensor3 Inverse(const Tensor3& A) {
  const double det = CorotatedConvention::Determinant(A);
  Tensor3 I{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      I[i][j] = (A[i1][j1] * A[i2][j2] - A[i1][j2] * A[i2][j1]) / det;
    }
  return I;
}

// sigma = mu/J (Bbar - tr(Bbar)/3 I) + K (J - 1) I.
Tensor3 Cauchy(const Tensor3& F) {
  const double J = CorotatedConvention::Determinant(F);
  const Tensor3 B = Product(F, Transposed(F));
  const double s = std::pow(J, -2.0 / 3.0), trace = s * (B[0][0] + B[1][1] + B[2][2]);
  Tensor3 sigma{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      sigma[i][j] = kMu / J * (s * B[i][j] - (i == j) * trace / 3.0) + (i == j) * kBulk * (J - 1.0);
  return sigma;
}

// Abaqus' DDSDDE: (tau(F + h sym(e_k e_l) F) - tau(F - ...)) / (2 h J).
Voigt66 AbaqusTangent(const Tensor3& F) {
  const double J = CorotatedConvention::Determinant(F), h = 1e-6;
  Voigt66 D{};
  for (int b = 0; b < 6; ++b) {
    Tensor3 E{};
    E[kVoigt[b][0]][kVoigt[b][1]] += 0.5;
    E[kVoigt[b][1]][kVoigt[b][0]] += 0.5;
    const Tensor3 dF = Product(E, F);
    Tensor3 Fp = F, Fm = F;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        Fp[i][j] += h * dF[i][j];
        Fm[i][j] -= h * dF[i][j];
      }
    const Tensor3 sp = Cauchy(Fp), sm = Cauchy(Fm);
    const double Jp = CorotatedConvention::Determinant(Fp), Jm = CorotatedConvention::Determinant(Fm);
    for (int a = 0; a < 6; ++a) {
      const int i = kVoigt[a][0], j = kVoigt[a][1];
      D[a][b] = (Jp * sp[i][j] - Jm * sm[i][j]) / (2.0 * h * J);
    }
  }
  return D;
}

// S = J F^-1 sigma F^-T, which depends on C = F^T F alone: here from the
// Cholesky factor, C = L L^T, F = L^T.
Tensor3 SecondPiola(const Tensor3& C) {
  Tensor3 L{};
  for (int j = 0; j < 3; ++j) {
    double d = C[j][j];
    for (int k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
    L[j][j] = std::sqrt(d);
    for (int i = j + 1; i < 3; ++i) {
      double x = C[i][j];
      for (int k = 0; k < j; ++k) x -= L[i][k] * L[j][k];
      L[i][j] = x / L[j][j];
    }
  }
  const Tensor3 F = Transposed(L), Fi = Inverse(F);
  const Tensor3 S = Product(Product(Fi, Cauchy(F)), Transposed(Fi));
  const double J = CorotatedConvention::Determinant(F);
  Tensor3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = J * S[i][j];
  return out;
}

// U = C^(1/2) by the Denman-Beavers iteration.
Tensor3 Stretch(const Tensor3& C) {
  Tensor3 Y = C, Z{};
  for (int i = 0; i < 3; ++i) Z[i][i] = 1.0;
  for (int it = 0; it < 40; ++it) {
    const Tensor3 Yi = Inverse(Y), Zi = Inverse(Z);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        Y[i][j] = 0.5 * (Y[i][j] + Zi[i][j]);
        Z[i][j] = 0.5 * (Z[i][j] + Yi[i][j]);
      }
  }
  return Y;
}

// H_ijkl = U_ia U_jb U_kc U_ld dS_ab/dE_cd, dS/dE by central differences in C = I + 2E.
Voigt66 ExpectedTangent(const Tensor3& F) {
  const Tensor3 C = Product(Transposed(F), F), U = Stretch(C);
  const double h = 1e-6;
  double dS[3][3][3][3] = {};
  for (int c = 0; c < 3; ++c)
    for (int d = 0; d < 3; ++d) {
      Tensor3 Cp = C, Cm = C;  // dC_cd = dC_dc = h (both h at once when c = d): dS = (dS/dE_cd) h
      Cp[c][d] += h;
      Cp[d][c] += h;
      Cm[c][d] -= h;
      Cm[d][c] -= h;
      const Tensor3 Sp = SecondPiola(Cp), Sm = SecondPiola(Cm);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) dS[a][b][c][d] = (Sp[a][b] - Sm[a][b]) / (2.0 * h);
    }
  Voigt66 H{};
  for (int p = 0; p < 6; ++p)
    for (int q = 0; q < 6; ++q) {
      const int i = kVoigt[p][0], j = kVoigt[p][1], k = kVoigt[q][0], l = kVoigt[q][1];
      double sum = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          for (int c = 0; c < 3; ++c)
            for (int d = 0; d < 3; ++d) sum += U[i][a] * U[j][b] * U[k][c] * U[l][d] * dS[a][b][c][d];
      H[p][q] = sum;
    }
  return H;
}

Tensor3 RotationAbout(int axis, double angle) {
  Tensor3 Q{};
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  Q[axis][axis] = 1.0;
  Q[a][a] = Q[b][b] = std::cos(angle);
  Q[a][b] = -std::sin(angle);
  Q[b][a] = std::sin(angle);
  return Q;
}

// Stretches with shear, rotated by up to 170 degrees: F = Q U0.
const Tensor3 kDeformations[] = {
    Product(RotationAbout(2, 0.3), Tensor3{{{1.4, 0.2, 0.0}, {0.2, 0.8, 0.1}, {0.0, 0.1, 0.95}}}),
    Product(RotationAbout(0, 2.9), Tensor3{{{0.7, 0.0, 0.3}, {0.0, 1.1, 0.0}, {0.3, 0.0, 1.3}}}),
    Tensor3{{{1.0, 1.5, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}},  // simple shear: R far from I
};


// ln U in ccx's form: Voigt order, engineering shear.
std::array<double, 6> LogarithmicStrain(const Tensor3& U) {
  // By inverse scaling and squaring with the Denman-Beavers root:
  // ln U = 2^k ln U^(1/2^k), and ln(I + X) by its series for the small X left.
  Tensor3 R = U;
  const int k = 6;
  for (int m = 0; m < k; ++m) R = Stretch(R);
  Tensor3 X = R, power{}, log{};
  for (int i = 0; i < 3; ++i) X[i][i] -= 1.0;
  for (int i = 0; i < 3; ++i) power[i][i] = 1.0;
  for (int n = 1; n <= 16; ++n) {
    power = Product(power, X);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) log[i][j] += (n % 2 ? 1.0 : -1.0) * power[i][j] / n;
  }
  const double scale = std::ldexp(1.0, k);
  return {scale * log[0][0], scale * log[1][1], scale * log[2][2],
          2 * scale * log[0][1], 2 * scale * log[0][2], 2 * scale * log[1][2]};
}

}  // namespace

TEST(CorotatedConventionTest, StretchFromTheLogarithmicStrain) {
  for (const Tensor3& F : kDeformations) {
    const Tensor3 U = Stretch(Product(Transposed(F), F));
    const std::array<double, 6> h = LogarithmicStrain(U);
    const Tensor3 back = CorotatedConvention::Stretch(h.data());
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], U[i][j], 5e-13);
  }
  // Already diagonal, and equal eigenvalues: no rotation to find.
  const double h[6] = {0.1, 0.1, -0.2, 0.0, 0.0, 0.0};
  const Tensor3 U = CorotatedConvention::Stretch(h);
  EXPECT_DOUBLE_EQ(U[0][0], std::exp(0.1));
  EXPECT_DOUBLE_EQ(U[2][2], std::exp(-0.2));
  EXPECT_EQ(U[0][1], 0.0);
}

TEST(CorotatedConventionTest, TangentIsTheOneOfTheMaterialFrame) {
  for (const Tensor3& F : kDeformations) {
    // At F = U, the material's frame, where ccx's interface works.
    const Tensor3 U = Stretch(Product(Transposed(F), F));
    const Voigt66 H = CorotatedConvention::Tangent(CorotatedConvention::Determinant(U), Cauchy(U), AbaqusTangent(U));
    const Voigt66 expected = ExpectedTangent(U);
    double scale = 0.0;
    for (const auto& row : expected)
      for (double x : row) scale = std::fmax(scale, std::fabs(x));
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b) EXPECT_NEAR(H[a][b], expected[a][b], 1e-7 * scale) << a << " " << b;
  }
}
