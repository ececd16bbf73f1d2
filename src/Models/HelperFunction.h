#ifndef HELPERFUNCTION_H
#define HELPERFUNCTION_H

#include <vector>

// Second-order tensor (or small dense matrix) as rows of doubles: A[row][column].
// Rows are the outer length, columns the length of row 0.
typedef std::vector<std::vector<double>> Tensor;
typedef std::vector<double> Vector;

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
};

#endif
