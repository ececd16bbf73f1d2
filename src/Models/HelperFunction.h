#ifndef HELPERFUNCTION_H
#define HELPERFUNCTION_H

#include <array>
#include <cstddef>
#include <vector>

#include "AlwaysAssert.h"

// Second-order tensor (or small dense matrix) as rows of doubles: A[row][column].
// Rows are the outer length, columns the length of row 0.
typedef std::vector<std::vector<double>> Tensor;
typedef std::vector<double> Vector;

// A 3x3 tensor of fixed size held by value, A[row][column]: the working type
// of the model's stress update, which thus needs no heap at all.
typedef std::array<std::array<double, 3>, 3> Tensor3;

// Stateless tensor and vector arithmetic. Arguments are never modified; every
// result is a new object. Shape preconditions are always-on assertions; an
// operation that needs row 0 of a tensor without rows stops at its own check.
class HelperFunction {
public:
  HelperFunction();

  double Contraction(Tensor& A, Tensor& B);
  Tensor Dyadic(Vector& A, Vector& B);

  Tensor Add(Tensor& A, Tensor& B);
  Tensor Add(Tensor& A, Tensor& B, Tensor& C);
  Tensor Add(Tensor& A, Tensor& B, Tensor& C, Tensor& D);
  Vector Add(Vector& A, Vector& B);
  Vector Add(Vector& A, Vector& B, Vector& C);

  Tensor Subtract(Tensor& A, Tensor& B);
  Vector Subtract(Vector& A, Vector& B);

  Tensor Multiply(Tensor& A, Tensor& B);
  Tensor Multiply(Tensor& A, Tensor& B, Tensor& C);
  Tensor Multiply(double A, Tensor& B);

  // Closed forms for 1x1, 2x2 and 3x3.
  double Determinant(Tensor& A);
  Tensor Inverse(Tensor& A);

  // n x n with n the argument truncated toward zero; a negative size stops.
  Tensor Identity(double A);
  Tensor ZeroTensor(double A);

  // Diagonal summed in index order; any square size.
  double Trace(Tensor& A);
  Tensor Transpose(Tensor& A);
  Tensor DeviatoricPartofTensor(Tensor& A);

  void PrintTensor(Tensor& A);
  void PrintTensor(Vector& A);

  long double Factorial(int A);
  double GetExponentialIntegralValue(double A);

  // Crout without pivoting: L carries the pivots, U has a unit diagonal.
  // LowerT and UpperT must already be n x n; a zero pivot is not detected.
  void LUDecomposition(Tensor& A, Tensor& LowerT, Tensor& UpperT);
  Vector SolveLinearEquations(Tensor& A, Vector& B);

  // ---- The operations of the model on Tensor3, inline. Same names, loops
  // and evaluation orders as the Tensor forms above, so every result equals
  // theirs bit for bit; a fixed size needs no shape checks.
  double Contraction(const Tensor3& A, const Tensor3& B);
  Tensor3 Add(const Tensor3& A, const Tensor3& B);
  Tensor3 Add(const Tensor3& A, const Tensor3& B, const Tensor3& C, const Tensor3& D);
  Tensor3 Subtract(const Tensor3& A, const Tensor3& B);
  Tensor3 Multiply(const Tensor3& A, const Tensor3& B);
  Tensor3 Multiply(const Tensor3& A, const Tensor3& B, const Tensor3& C);
  Tensor3 Multiply(double A, const Tensor3& B);
  double Determinant(const Tensor3& A);
  Tensor3 Inverse(const Tensor3& A);
  double Trace(const Tensor3& A);
  Tensor3 Transpose(const Tensor3& A);
  // Identity(3.0) and ZeroTensor(3.0) as Tensor3.
  Tensor3 Identity3();
  Tensor3 ZeroTensor3();

  // Boundary with Tensor: true when A has three rows of three entries.
  bool Is3x3(const Tensor& A);
  // A copy of a 3x3 Tensor; stops at "Is3x3(A)" for any other shape.
  Tensor3 ToTensor3(const Tensor& A);
  // Writes A into B entry by entry when B is 3x3 already (no allocation),
  // and gives B that shape first otherwise.
  void CopyToTensor(const Tensor3& A, Tensor& B);

private:
  void Reshape3x3(Tensor& B);
};

inline double HelperFunction::Contraction(const Tensor3& A, const Tensor3& B) {
  double sum = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) sum = sum + A[i][j] * B[i][j];
  return sum;
}

inline Tensor3 HelperFunction::Add(const Tensor3& A, const Tensor3& B) {
  Tensor3 Result;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) Result[i][j] = A[i][j] + B[i][j];
  return Result;
}

// ((A + B) + C) + D
inline Tensor3 HelperFunction::Add(const Tensor3& A, const Tensor3& B, const Tensor3& C,
                                   const Tensor3& D) {
  return Add(Add(Add(A, B), C), D);
}

inline Tensor3 HelperFunction::Subtract(const Tensor3& A, const Tensor3& B) {
  Tensor3 Result;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) Result[i][j] = A[i][j] - B[i][j];
  return Result;
}

inline Tensor3 HelperFunction::Multiply(const Tensor3& A, const Tensor3& B) {
  Tensor3 Result;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      // Accumulated from 0.0 over k in increasing order (0.0 + -0.0 is +0.0,
      // as in the Tensor form).
      double sum = 0.0;
      for (std::size_t k = 0; k < 3; ++k) sum = sum + A[i][k] * B[k][j];
      Result[i][j] = sum;
    }
  }
  return Result;
}

// (A B) C
inline Tensor3 HelperFunction::Multiply(const Tensor3& A, const Tensor3& B, const Tensor3& C) {
  return Multiply(Multiply(A, B), C);
}

inline Tensor3 HelperFunction::Multiply(double A, const Tensor3& B) {
  Tensor3 Result;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) Result[i][j] = B[i][j] * A;
  return Result;
}

// Expansion along row 0: (first - second) + third.
inline double HelperFunction::Determinant(const Tensor3& A) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
         A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

inline double HelperFunction::Trace(const Tensor3& A) { return (A[0][0] + A[1][1]) + A[2][2]; }

inline Tensor3 HelperFunction::Transpose(const Tensor3& A) {
  Tensor3 Result;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) Result[i][j] = A[j][i];
  return Result;
}

inline Tensor3 HelperFunction::Identity3() {
  return Tensor3{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
}

inline Tensor3 HelperFunction::ZeroTensor3() {
  return Tensor3{{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}};
}

inline bool HelperFunction::Is3x3(const Tensor& A) {
  return A.size() == 3 && A[0].size() == 3 && A[1].size() == 3 && A[2].size() == 3;
}

inline Tensor3 HelperFunction::ToTensor3(const Tensor& A) {
  ALWAYS_ASSERT(Is3x3(A));
  Tensor3 Result;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) Result[i][j] = A[i][j];
  return Result;
}

inline void HelperFunction::CopyToTensor(const Tensor3& A, Tensor& B) {
  if (!Is3x3(B)) Reshape3x3(B);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) B[i][j] = A[i][j];
}

#endif
