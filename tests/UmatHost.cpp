/*
 * Drives umat_ through implicit increments of one homogeneous element. Step picks a part of the
 * way to the target, calls Material with the last converged state, and corrects the free
 * components of F by Newton until their stresses vanish; only then does it commit F, stress, state
 * and time together. Material builds the solver's arguments, taking strains and rotations from
 * functions of the stretch V that OfStretch evaluates through the eigenvalues of F F^T. A refused
 * or unconverged try therefore leaves nothing behind but its count and residuals.
 */
#include "UmatHost.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Tensor3Math.h"
#include "Umat.h"

namespace {

using tensor3math::Product;
using tensor3math::Transposed;

using Mat = Tensor3;

Mat Inverse(const Mat& A) {
  const double det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                     A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                     A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  Mat I{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Rows come from j and columns from i, which transposes the cofactors. The cyclic indices
      // carry the signs: for i = 0, j = 1 the entry is A21 A02 - A22 A01, the negative of the
      // plain minor. A must not be singular, as det divides.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      I[i][j] = (A[r0][c0] * A[r1][c1] - A[r0][c1] * A[r1][c0]) / det;
    }
  return I;
}

// Eigenvalues and eigenvectors (columns of Q) of a symmetric matrix by
// cyclic Jacobi rotations: S = Q diag(values) Q^T.
void Eigen(Mat S, std::array<double, 3>& values, Mat& Q) {
  Q = Mat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = std::abs(S[0][1]) + std::abs(S[0][2]) + std::abs(S[1][2]);
    // An exact zero is the normal way out, since small off-diagonal entries shrink fast under the
    // rotations; the 50 sweeps only bound the loop.
    if (off == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (S[p][q] == 0.0) continue;
        const double theta = (S[q][q] - S[p][p]) / (2.0 * S[p][q]);
        // The tangent of the rotation angle that zeroes S[p][q], taken as the smaller root so that
        // |t| <= 1. For equal diagonals 2, 2 and off-diagonal 1, theta is 0 and t is 1, a turn of
        // 45 degrees that leaves 1 and 3 on the diagonal.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {  // S <- J^T S J
          const double a = S[k][p], b = S[k][q];
          S[k][p] = c * a - s * b;
          S[k][q] = s * a + c * b;
        }
        for (int k = 0; k < 3; ++k) {
          const double a = S[p][k], b = S[q][k];
          S[p][k] = c * a - s * b;
          S[q][k] = s * a + c * b;
        }
        for (int k = 0; k < 3; ++k) {
          const double a = Q[k][p], b = Q[k][q];
          Q[k][p] = c * a - s * b;
          Q[k][q] = s * a + c * b;
        }
      }
  }
  for (int k = 0; k < 3; ++k) values[k] = S[k][k];
}

// f(V) = Q diag(f(lambda)) Q^T for V = sqrt(F F^T).
template <typename Function>
Mat OfStretch(const Mat& F, Function f) {
  std::array<double, 3> squares{};
  Mat Q{};
  Eigen(Product(F, Transposed(F)), squares, Q);
  Mat out{};
  for (int k = 0; k < 3; ++k) {
    // The eigenvalues of F F^T are squared stretches, hence the root before f. F must be
    // invertible: a zero stretch would give Rotation a division by zero and LogStrain an infinite
    // logarithm.
    const double value = f(std::sqrt(squares[k]));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[i][j] += value * Q[i][k] * Q[j][k];
  }
  return out;
}

// From the polar decomposition F = V R: R = V^-1 F.
Mat Rotation(const Mat& F) {
  return Product(OfStretch(F, [](double l) { return 1.0 / l; }), F);
}

const int kVoigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};

// Solves A x = b (n <= 3) by elimination with partial pivoting.
std::vector<double> Solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(A[r][c]) > std::abs(A[pivot][c])) pivot = r;
    // Taking the largest remaining entry of the column keeps m within 1 in size and avoids
    // dividing by a zero that a row swap can remove.
    std::swap(A[c], A[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = A[r][c] / A[c][c];
      for (std::size_t k = c; k < n; ++k) A[r][k] -= m * A[c][k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s -= A[c][k] * x[k];
    x[c] = s / A[c][c];
  }
  return x;
}

}  // namespace

UmatHost::UmatHost(std::vector<double> props, std::string name, int element, int point)
    : props_(std::move(props)), name_(std::move(name)), element_(element), point_(point),
      F_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}} {}

Tensor3 UmatHost::Tensor(const std::array<double, 6>& voigt) {
  Tensor3 s{};
  for (int k = 0; k < 6; ++k) s[kVoigt[k][0]][kVoigt[k][1]] = s[kVoigt[k][1]][kVoigt[k][0]] = voigt[k];
  return s;
}

std::array<double, 6> UmatHost::LogStrain(const Tensor3& F) {
  const Mat E = OfStretch(F, [](double l) { return std::log(l); });
  std::array<double, 6> e{};
  for (int k = 0; k < 6; ++k) e[k] = (k < 3 ? 1.0 : 2.0) * E[kVoigt[k][0]][kVoigt[k][1]];
  return e;
}

// Calls umat_ on copies of the given state and the committed stress, so the host itself stays
// unchanged and the caller decides whether the returned Call is kept.
UmatHost::Call UmatHost::Material(const Tensor3& Fn, const Tensor3& F1, double dt,
                                  const std::array<double, 12>& state) const {
  Call call;
  call.statev = state;
  call.stress = stress_;
  double dfgrd0[9], dfgrd1[9], drot[9];
  // The rotation between the two configurations: R_n+1 R_n^T.
  const Mat R = Product(Rotation(F1), Transposed(Rotation(Fn)));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Fortran stores columns first, so component (i, j) lies at i + 3 j.
      dfgrd0[i + 3 * j] = Fn[i][j];
      dfgrd1[i + 3 * j] = F1[i][j];
      drot[i + 3 * j] = R[i][j];
    }
  const std::array<double, 6> stran = LogStrain(Fn);
  std::array<double, 6> dstran = LogStrain(F1);
  for (int k = 0; k < 6; ++k) dstran[k] -= stran[k];
  double sse = 0, spd = 0, scd = 0, rpl = 0, ddsddt[6] = {}, drplde[6] = {}, drpldt = 0;
  const double time[2] = {time_, time_};
  const double temp = 0, dtemp = 0, predef = 0, dpred = 0, coords[3] = {}, celent = 1;
  const int ndi = 3, nshr = 3, ntens = 6, nstatv = static_cast<int>(state.size()),
            nprops = static_cast<int>(props_.size());
  const int layer = 1, kspt = 1, kstep[4] = {1, 1, 0, 0}, kinc = increment_ + 1;
  char cmname[80];
  // Fortran character data is padded with blanks and has no terminating zero; a name longer than
  // 80 is cut.
  std::fill(cmname, cmname + 80, ' ');
  std::copy(name_.begin(), name_.begin() + static_cast<long>(std::min<std::size_t>(name_.size(), 80)), cmname);
  umat_(call.stress.data(), call.statev.data(), call.ddsdde.data(), &sse, &spd, &scd, &rpl, ddsddt, drplde,
        &drpldt, stran.data(), dstran.data(), time, &dt, &temp, &dtemp, &predef, &dpred, cmname, &ndi, &nshr,
        &ntens, &nstatv, props_.data(), &nprops, coords, drot, &call.pnewdt, &celent, dfgrd0, dfgrd1,
        &element_, &point_, &layer, &kspt, kstep, &kinc, 80);
  return call;
}

// Walks from the current F to target in parts. A PNEWDT of 0.25 on the first try makes the next
// one cover a quarter of the way, and once that converges the remaining three quarters are tried
// at once. The cut-back count covers the whole call; the 21st gives up with converged false, while
// parts already converged stay committed.
UmatHost::Increment UmatHost::Step(const Tensor3& target, double dt, const std::vector<Free>& free) {
  auto isFree = [&](int i, int j) {
    return std::any_of(free.begin(), free.end(), [&](const Free& f) { return f.i == i && f.j == j; });
  };
  Increment out;
  const Tensor3 start = F_;
  double reached = 0.0;  // fraction of the way from start to target
  double share = 1.0;    // fraction of the way the next try takes
  while (reached < 1.0) {
    const double to = std::min(1.0, reached + share);
    Tensor3 F1 = F_;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (!isFree(i, j)) F1[i][j] = to == 1.0 ? target[i][j] : start[i][j] + to * (target[i][j] - start[i][j]);
    // Time is shared out in proportion to the way covered, so a cut try keeps the loading rate.
    const double dtTry = dt * (to - reached);
    out.residuals.clear();
    bool converged = false, cut = false;
    Call call;
    for (int iteration = 0; iteration < 30 && !converged; ++iteration) {
      call = Material(F_, F1, dtTry, state_);  // state_ is the committed one: each try starts from it
      if (call.pnewdt < 1.0) {
        cut = true;
        break;
      }
      const Tensor3 sigma = Tensor(call.stress);
      // The free stresses relative to the largest stress (at least scale),
      // as a solver measures its force residual against the forces.
      std::vector<double> r(free.size());
      double largest = scale, e = 0.0;
      for (double s : call.stress) largest = std::max(largest, std::abs(s));
      for (std::size_t a = 0; a < free.size(); ++a) {
        r[a] = sigma[free[a].i][free[a].j];
        e = std::max(e, std::abs(r[a]) / largest);
      }
      out.residuals.push_back(e);
      if (e <= 1e-11) {
        converged = true;
        break;
      }
      // d sigma_a / d F_b from DDSDDE.
      const Tensor3 Finv = Inverse(F1);
      std::vector<std::vector<double>> J(free.size(), std::vector<double>(free.size()));
      for (std::size_t b = 0; b < free.size(); ++b) {
        Tensor3 L{};  // dF F^-1 for dF = e_i e_j
        // With a unit change of F_ij alone, row i of dF F^-1 is row j of F^-1 and the other rows
        // are zero.
        for (int q = 0; q < 3; ++q) L[free[b].i][q] = Finv[free[b].j][q];
        Tensor3 D{}, W{};
        for (int p = 0; p < 3; ++p)
          for (int q = 0; q < 3; ++q) {
            D[p][q] = 0.5 * (L[p][q] + L[q][p]);
            W[p][q] = 0.5 * (L[p][q] - L[q][p]);
          }
        std::array<double, 6> strain{}, rate{};
        for (int k = 0; k < 6; ++k) strain[k] = (k < 3 ? 1.0 : 2.0) * D[kVoigt[k][0]][kVoigt[k][1]];
        // The doubled shear strains match the tangent's engineering convention; the resulting rate
        // is a stress and goes back to a tensor without a factor.
        for (int I = 0; I < 6; ++I)
          for (int K = 0; K < 6; ++K) rate[I] += call.ddsdde[I + 6 * K] * strain[K];
        const Tensor3 CD = Tensor(rate);
        const Tensor3 Ws = Product(W, sigma), sW = Product(sigma, W);
        const double trD = D[0][0] + D[1][1] + D[2][2];
        for (std::size_t a = 0; a < free.size(); ++a) {
          const int i = free[a].i, j = free[a].j;
          J[a][b] = CD[i][j] + Ws[i][j] - sW[i][j] - sigma[i][j] * trD;
        }
      }
      for (double& v : r) v = -v;
      const std::vector<double> dx = Solve(J, r);
      for (std::size_t b = 0; b < free.size(); ++b) F1[free[b].i][free[b].j] += dx[b];
    }
    if (free.empty() && !cut) converged = true;
    if (converged) {
      F_ = F1;
      stress_ = call.stress;
      state_ = call.statev;
      time_ += dtTry;
      ++increment_;
      reached = to;
      share = 1.0 - reached;
      continue;
    }
    // Not converged or a cut-back asked: the increment again, smaller.
    if (++out.cutBacks > 20) return out;
    share = (to - reached) * (cut ? call.pnewdt : 0.25);
  }
  out.converged = true;
  return out;
}
