#include "HelperFunction.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <utility>

#include "AlwaysAssert.h"

// Conventions of every operation below: the checks run first, in a fixed order,
// and a tensor without rows stops at "A.size() > 0" (or the B form) before the
// first check that reads row 0. Results are built once at their final shape,
// filled with 0.0, and then written; the column count is the length of row 0.

namespace {

// rows x cols zero tensor, each row allocated once in place (the
// fill constructor would also allocate a throw-away template row).
Tensor Zeros(std::size_t rows, std::size_t cols) {
  Tensor Result(rows);
  for (Vector& row : Result) row.assign(cols, 0.0);
  return Result;
}

// Square zero tensor of the given size.
Tensor SquareZero(std::size_t n) { return Zeros(n, n); }

// Result[i][j] = op(A[i][j], B[i][j]) over the shape of A; the caller has
// checked the shapes.
template <class Op>
Tensor EntryWise(const Tensor& A, const Tensor& B, Op op) {
  const std::size_t rows = A.size();
  const std::size_t cols = A[0].size();
  Tensor Result = Zeros(rows, cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) Result[i][j] = op(A[i][j], B[i][j]);
  return Result;
}

template <class Op>
Vector EntryWise(const Vector& A, const Vector& B, Op op) {
  const std::size_t n = A.size();
  Vector Result(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) Result[i] = op(A[i], B[i]);
  return Result;
}

const char* const kRule = "=========================";

}  // namespace

HelperFunction::HelperFunction() {}

double HelperFunction::Contraction(Tensor& A, Tensor& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B[0].size());
  const std::size_t rows = A.size();
  const std::size_t cols = A[0].size();
  double sum = 0.0;
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) sum = sum + A[i][j] * B[i][j];
  return sum;
}

Tensor HelperFunction::Dyadic(Vector& A, Vector& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  const std::size_t n = A.size();
  Tensor Result = SquareZero(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) Result[i][j] = A[i] * B[j];
  return Result;
}

Tensor HelperFunction::Add(Tensor& A, Tensor& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B[0].size());
  return EntryWise(A, B, std::plus<double>());
}

Tensor HelperFunction::Add(Tensor& A, Tensor& B, Tensor& C) {
  ALWAYS_ASSERT(A.size() == B.size());
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B[0].size());
  ALWAYS_ASSERT(A.size() == C.size());
  ALWAYS_ASSERT(A[0].size() == C[0].size());
  // (A + B) + C
  Tensor AB = Add(A, B);
  return Add(AB, C);
}

Tensor HelperFunction::Add(Tensor& A, Tensor& B, Tensor& C, Tensor& D) {
  ALWAYS_ASSERT(A.size() == B.size());
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B[0].size());
  ALWAYS_ASSERT(A.size() == C.size());
  ALWAYS_ASSERT(A[0].size() == C[0].size());
  ALWAYS_ASSERT(A.size() == D.size());
  ALWAYS_ASSERT(A[0].size() == D[0].size());
  // ((A + B) + C) + D
  Tensor ABC = Add(A, B, C);
  return Add(ABC, D);
}

Vector HelperFunction::Add(Vector& A, Vector& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  return EntryWise(A, B, std::plus<double>());
}

Vector HelperFunction::Add(Vector& A, Vector& B, Vector& C) {
  ALWAYS_ASSERT(A.size() == B.size());
  ALWAYS_ASSERT(A.size() == C.size());
  // (A + B) + C
  Vector AB = Add(A, B);
  return Add(AB, C);
}

Tensor HelperFunction::Subtract(Tensor& A, Tensor& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B[0].size());
  return EntryWise(A, B, std::minus<double>());
}

Vector HelperFunction::Subtract(Vector& A, Vector& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  return EntryWise(A, B, std::minus<double>());
}

Tensor HelperFunction::Multiply(Tensor& A, Tensor& B) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B.size());
  // The result's column count is that of B, read from its row 0.
  ALWAYS_ASSERT(B.size() > 0);
  const std::size_t rows = A.size();
  const std::size_t inner = A[0].size();
  const std::size_t cols = B[0].size();
  Tensor Result = Zeros(rows, cols);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      // Accumulated from 0.0 over k in increasing order.
      double sum = 0.0;
      for (std::size_t k = 0; k < inner; ++k) sum = sum + A[i][k] * B[k][j];
      Result[i][j] = sum;
    }
  }
  return Result;
}

Tensor HelperFunction::Multiply(Tensor& A, Tensor& B, Tensor& C) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A[0].size() == B.size());
  ALWAYS_ASSERT(A[0].size() == C.size());
  // (A B) C; the inner products check the remaining shapes.
  Tensor AB = Multiply(A, B);
  return Multiply(AB, C);
}

Tensor HelperFunction::Multiply(double A, Tensor& B) {
  // No checks: a tensor without rows gives a tensor without rows.
  const std::size_t rows = B.size();
  const std::size_t cols = rows > 0 ? B[0].size() : 0;
  Tensor Result = Zeros(rows, cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) Result[i][j] = B[i][j] * A;
  return Result;
}

double HelperFunction::Determinant(Tensor& A) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A.size() == A[0].size());
  ALWAYS_ASSERT(A.size() < 4);
  if (A.size() == 1) return A[0][0];
  if (A.size() == 2) return A[0][0] * A[1][1] - A[0][1] * A[1][0];
  return Determinant(ToTensor3(A));
}

Tensor HelperFunction::Inverse(Tensor& A) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A.size() == A[0].size());
  Tensor Result = SquareZero(A.size());
  const double det = Determinant(A);
  ALWAYS_ASSERT(det != 0.0);
  // Every adjugate entry is multiplied by the reciprocal, none divided by det.
  const double invdet = 1.0 / det;
  if (A.size() == 1) {
    Result[0][0] = invdet;
  } else if (A.size() == 2) {
    Result[0][0] = A[1][1] * invdet;
    Result[0][1] = (-A[0][1]) * invdet;
    Result[1][0] = (-A[1][0]) * invdet;
    Result[1][1] = A[0][0] * invdet;
  } else {
    // The same adjugate times the same reciprocal as the Tensor3 form.
    CopyToTensor(Inverse(ToTensor3(A)), Result);
  }
  return Result;
}

Tensor HelperFunction::Identity(double A) {
  // The size is the argument truncated toward zero; a negative (or NaN) size
  // stops here rather than reaching the allocation.
  ALWAYS_ASSERT(A >= 0.0);
  const std::size_t n = static_cast<std::size_t>(A);
  Tensor Result = SquareZero(n);
  for (std::size_t i = 0; i < n; ++i) Result[i][i] = 1.0;
  return Result;
}

Tensor HelperFunction::ZeroTensor(double A) {
  ALWAYS_ASSERT(A >= 0.0);
  return SquareZero(static_cast<std::size_t>(A));
}

double HelperFunction::Trace(Tensor& A) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A.size() == A[0].size());
  // Diagonal summed in index order from the first entry, not from 0.0, so
  // 2x2 gives A00 + A11 and 3x3 gives (A00 + A11) + A22 (signed zeros kept).
  double sum = A[0][0];
  for (std::size_t i = 1; i < A.size(); ++i) sum = sum + A[i][i];
  return sum;
}

Tensor HelperFunction::Transpose(Tensor& A) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A.size() == A[0].size());
  const std::size_t n = A.size();
  Tensor Result = SquareZero(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) Result[i][j] = A[j][i];
  return Result;
}

Tensor HelperFunction::DeviatoricPartofTensor(Tensor& A) {
  ALWAYS_ASSERT(A.size() > 0);
  ALWAYS_ASSERT(A.size() == A[0].size());
  // A - (1/3) tr(A) I with the 3x3 identity; the trace is multiplied by the
  // double nearest to 1/3. Other sizes stop at the subtraction's check.
  const double tr_A = 0.3333333333333333 * Trace(A);
  Tensor II = Identity(3.0);
  Tensor tDevA = Multiply(tr_A, II);
  return Subtract(A, tDevA);
}

void HelperFunction::PrintTensor(Tensor& A) {
  std::cout << kRule << std::endl;
  for (std::size_t i = 0; i < A.size(); ++i) {
    for (std::size_t j = 0; j < A[0].size(); ++j) std::cout << A[i][j] << "\t";
    std::cout << "\n";
  }
  std::cout << kRule << std::endl;
}

void HelperFunction::PrintTensor(Vector& A) {
  std::cout << kRule << std::endl;
  for (std::size_t i = 0; i < A.size(); ++i) std::cout << A[i] << "\t";
  std::cout << "\n";
  std::cout << kRule << std::endl;
}

long double HelperFunction::Factorial(int A) {
  ALWAYS_ASSERT(A >= 0 && A < 15);
  // Exact in 64-bit integers (14! needs 37 bits), converted once at the end.
  std::uint64_t FactValue = 1;
  for (int i = 1; i <= A; ++i) FactValue = FactValue * static_cast<std::uint64_t>(i);
  return static_cast<long double>(FactValue);
}

double HelperFunction::GetExponentialIntegralValue(double A) {
  ALWAYS_ASSERT(A>0);
  double IntegralValue = 0.0;
  if (A <= 8.0) {
    // Trapezoidal rule for exp(-t)/t from A towards the cut-off 8; the finer
    // step serves arguments close to the singularity at 0.
    const double LowerLimit = A;
    const double UpperLimit = 8.0;
    const double dx = 0.001 > LowerLimit ? 1e-05 : 0.001;
    const int NumPoints = static_cast<int>((UpperLimit - LowerLimit) / dx);
    double PrevFunValue = 0.0;
    for (int i = 0; i <= NumPoints; ++i) {
      // Each node from its index, so no rounding accumulates along the way.
      const double x = static_cast<double>(i) * dx + LowerLimit;
      const double FunValue = std::exp(-x) / x;
      if (i > 0) IntegralValue = (PrevFunValue + FunValue) * (dx * 0.5) + IntegralValue;
      PrevFunValue = FunValue;
    }
  }
  ALWAYS_ASSERT(IntegralValue < 14.0);
  return IntegralValue;
}

void HelperFunction::LUDecomposition(Tensor& A, Tensor& LowerT, Tensor& UpperT) {
  // The checks name the caller's factors L and U.
  {
    const Tensor& L = LowerT;
    const Tensor& U = UpperT;
    ALWAYS_ASSERT(A.size() > 0);
    ALWAYS_ASSERT(A.size() == A[0].size());
    ALWAYS_ASSERT(L.size() > 0);
    ALWAYS_ASSERT(L.size() == L[0].size());
    ALWAYS_ASSERT(U.size() > 0);
    ALWAYS_ASSERT(U.size() == U[0].size());
    ALWAYS_ASSERT(A.size() == U.size());
    ALWAYS_ASSERT(U.size() == L.size());
  }
  const std::size_t MatSize = A.size();
  // Working factors from zero: the previous contents of LowerT and UpperT do
  // not matter, and they may be the same object as A, so they are written
  // only at the end.
  Tensor L = SquareZero(MatSize);
  Tensor U = SquareZero(MatSize);
  for (std::size_t i = 0; i < MatSize; ++i) {
    // Column i of L (Crout, no pivoting).
    for (std::size_t j = 0; j < MatSize; ++j) {
      if (j < i) {
        L[j][i] = 0.0;
      } else {
        double Lji = A[j][i];
        for (std::size_t k = 0; k < i; ++k) Lji = Lji - L[j][k] * U[k][i];
        L[j][i] = Lji;
      }
    }
    // Row i of U, unit diagonal; each correction divided by the pivot on its own.
    for (std::size_t j = 0; j < MatSize; ++j) {
      if (j < i) {
        U[i][j] = 0.0;
      } else if (j == i) {
        U[i][j] = 1.0;
      } else {
        double Uij = A[i][j] / L[i][i];
        for (std::size_t k = 0; k < i; ++k) Uij = Uij - (L[i][k] * U[k][j]) / L[i][i];
        U[i][j] = Uij;
      }
    }
  }
  LowerT = std::move(L);
  UpperT = std::move(U);
}

Vector HelperFunction::SolveLinearEquations(Tensor& A, Vector& B) {
  ALWAYS_ASSERT(A.size() == B.size());
  const std::size_t MatSize = A.size();
  Vector x(MatSize, 0.0);
  Vector z(MatSize, 0.0);
  Tensor L = SquareZero(MatSize);
  Tensor U = SquareZero(MatSize);
  LUDecomposition(A, L, U);
  // Forward substitution, L z = B.
  for (std::size_t i = 0; i < MatSize; ++i) {
    double sum = 0.0;
    for (std::size_t p = 0; p < i; ++p) sum = sum + L[i][p] * z[p];
    z[i] = (B[i] - sum) / L[i][i];
  }
  // Back substitution, U x = z, from the last row up.
  for (std::size_t i = MatSize; i-- > 0;) {
    double sum = 0.0;
    for (std::size_t p = MatSize - 1; p > i; --p) sum = sum + U[i][p] * x[p];
    x[i] = (z[i] - sum) / U[i][i];
  }
  return x;
}

// ---- Tensor3 forms with a check or a heap allocation; the others are inline.

Tensor3 HelperFunction::Inverse(const Tensor3& A) {
  const double det = Determinant(A);
  ALWAYS_ASSERT(det != 0.0);
  // The adjugate entry by entry in row order, each times the reciprocal.
  const double invdet = 1.0 / det;
  Tensor3 Result;
  Result[0][0] = (A[1][1] * A[2][2] - A[1][2] * A[2][1]) * invdet;
  Result[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) * invdet;
  Result[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) * invdet;
  Result[1][0] = (A[1][2] * A[2][0] - A[1][0] * A[2][2]) * invdet;
  Result[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) * invdet;
  Result[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) * invdet;
  Result[2][0] = (A[1][0] * A[2][1] - A[1][1] * A[2][0]) * invdet;
  Result[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) * invdet;
  Result[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) * invdet;
  return Result;
}

void HelperFunction::Reshape3x3(Tensor& B) { B = SquareZero(3); }
