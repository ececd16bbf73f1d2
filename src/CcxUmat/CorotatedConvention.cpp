/*
 * Turns a logarithmic strain into the stretch tensor and a Jaumann-rate tangent into the one for
 * the convected rate of the Kirchhoff stress. The caller takes U from Stretch, its determinant J
 * from Determinant, and hands J to Tangent with the stress and tangent found at that U. No state
 * is kept between calls.
 */
#include "CorotatedConvention.h"

#include <cmath>

namespace {

constexpr int kVoigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
// Inverse of kVoigt, symmetric in its two indices: the pairs 02 and 20 both give 4.
constexpr int kIndex[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};

}  // namespace

Tensor3 CorotatedConvention::Stretch(const double* h) {
  // A = V diag(w) V^T by Jacobi rotations that zero A_pq in turn.
  Tensor3 A = {{{h[0], 0.5 * h[3], 0.5 * h[4]}, {0.5 * h[3], h[1], 0.5 * h[5]}, {0.5 * h[4], 0.5 * h[5], h[2]}}};
  Tensor3 V = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = (std::fabs(A[0][1]) + std::fabs(A[0][2])) + std::fabs(A[1][2]);
    if (off == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        // Already zero, and theta would divide by it.
        if (A[p][q] == 0.0) continue;
        const double theta = (A[q][q] - A[p][p]) / (2.0 * A[p][q]);
        // The smaller root of t^2 + 2 theta t - 1 = 0, so |t| <= 1 and the rotation stays within
        // 45 degrees. With h[3] = 0.2 alone, theta = 0, t = 1 and the eigenvalues are -0.1 and
        // 0.1.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {  // A <- A J
          const double akp = A[k][p], akq = A[k][q];
          A[k][p] = c * akp - s * akq;
          A[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // A <- J^T A
          const double apk = A[p][k], aqk = A[q][k];
          A[p][k] = c * apk - s * aqk;
          A[q][k] = s * apk + c * aqk;
        }
        // Set exactly, since round-off would leave a residue and the sweeps end only on an exact
        // zero sum.
        A[p][q] = A[q][p] = 0.0;
        for (int k = 0; k < 3; ++k) {  // V <- V J
          const double vkp = V[k][p], vkq = V[k][q];
          V[k][p] = c * vkp - s * vkq;
          V[k][q] = s * vkp + c * vkq;
        }
      }
  }
  const double e[3] = {std::exp(A[0][0]), std::exp(A[1][1]), std::exp(A[2][2])};
  Tensor3 U{};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      const double x = (V[i][0] * e[0] * V[j][0] + V[i][1] * e[1] * V[j][1]) + V[i][2] * e[2] * V[j][2];
      U[i][j] = U[j][i] = x;
    }
  return U;
}

double CorotatedConvention::Determinant(const Tensor3& A) {
  return (A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0])) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

CorotatedConvention::Voigt66 CorotatedConvention::Tangent(double J, const Tensor3& sigma, const Voigt66& ddsdde) {
  Voigt66 H{};
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const int i = kVoigt[a][0], j = kVoigt[a][1], k = kVoigt[b][0], l = kVoigt[b][1];
      const double dik = i == k, djl = j == l, dil = i == l, djk = j == k;
      // tau = J sigma.
      const double correction =
          0.5 * J * ((dik * sigma[j][l] + sigma[i][k] * djl) + (dil * sigma[j][k] + sigma[i][l] * djk));
      // For a = b = 0 the correction is 2 J sigma_00; for a = b = 3 it is J (sigma_00 + sigma_11)
      // / 2.
      H[a][b] = J * ddsdde[kIndex[i][j]][kIndex[k][l]] - correction;
    }
  return H;
}
