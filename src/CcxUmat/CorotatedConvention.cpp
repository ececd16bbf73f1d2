#include "CorotatedConvention.h"

#include <cmath>

namespace {

using Tensor4 = std::array<std::array<std::array<std::array<double, 3>, 3>, 3>, 3>;

constexpr int kVoigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
constexpr int kIndex[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};

double Norm(const Tensor3& A) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sum += A[i][j] * A[i][j];
  return std::sqrt(sum);
}

// A^-T from the cofactors.
Tensor3 InverseTranspose(const Tensor3& A) {
  const double det = CorotatedConvention::Determinant(A);
  Tensor3 C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      C[i][j] = (A[i1][j1] * A[i2][j2] - A[i1][j2] * A[i2][j1]) / det;
    }
  return C;
}

// T'_ijkl = sum_a R_ai T_a... : one index of four taken into the material
// frame, the others kept; four of these rotate the whole tensor.
Tensor4 RotateFirst(const Tensor3& R, const Tensor4& T) {
  Tensor4 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          double sum = 0.0;
          for (int a = 0; a < 3; ++a) sum += R[a][i] * T[a][j][k][l];
          // Stored cycled (j, k, l, i): after four passes every index is
          // rotated and back in place.
          out[j][k][l][i] = sum;
        }
  return out;
}

}  // namespace

Tensor3 CorotatedConvention::Rotation(const Tensor3& F) {
  Tensor3 X = F;
  // Scaled iterations bring the singular values near 1 fast; the last ones
  // are unscaled, where the convergence is quadratic.
  for (int iteration = 0; iteration < 100; ++iteration) {
    const Tensor3 Y = InverseTranspose(X);
    const double change = std::fabs(Norm(X) - std::sqrt(3.0));
    const double g = change > 1e-3 ? std::sqrt(Norm(Y) / Norm(X)) : 1.0;
    Tensor3 next{};
    double difference = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        next[i][j] = 0.5 * (g * X[i][j] + Y[i][j] / g);
        difference = std::fmax(difference, std::fabs(next[i][j] - X[i][j]));
      }
    X = next;
    if (g == 1.0 && difference <= 1e-15) break;
  }
  return X;
}

double CorotatedConvention::Determinant(const Tensor3& A) {
  return (A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0])) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

Tensor3 CorotatedConvention::Corotated(const Tensor3& R, const Tensor3& sigma) {
  Tensor3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) sum += R[a][i] * sigma[a][b] * R[b][j];
      out[i][j] = sum;
    }
  return out;
}

CorotatedConvention::Voigt66 CorotatedConvention::Tangent(const Tensor3& R, double J, const Tensor3& sigma,
                                                          const Voigt66& ddsdde) {
  // The Oldroyd tangent in the spatial frame, then rotated.
  Tensor3 tau{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tau[i][j] = J * sigma[i][j];
  Tensor4 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          const double dik = i == k, djl = j == l, dil = i == l, djk = j == k;
          const double correction = 0.5 * ((dik * tau[j][l] + tau[i][k] * djl) + (dil * tau[j][k] + tau[i][l] * djk));
          c[i][j][k][l] = J * ddsdde[kIndex[i][j]][kIndex[k][l]] - correction;
        }
  for (int pass = 0; pass < 4; ++pass) c = RotateFirst(R, c);
  Voigt66 H{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) H[a][b] = c[kVoigt[a][0]][kVoigt[a][1]][kVoigt[b][0]][kVoigt[b][1]];
  return H;
}
