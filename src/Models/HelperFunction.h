#ifndef HELPERFUNCTION_H
#define HELPERFUNCTION_H

#include <vector>

// Second-order tensor (or small dense matrix) as rows of doubles: A[row][column].
// Rows are the outer length, columns the length of row 0.
typedef std::vector<std::vector<double>> Tensor;
typedef std::vector<double> Vector;

// Stateless tensor and vector arithmetic. Arguments are never modified; every
// result is a new object. Shape preconditions are always-on assertions.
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

  double Determinant(Tensor& A);
  Tensor Inverse(Tensor& A);

  Tensor Identity(double A);
  Tensor ZeroTensor(double A);

  double Trace(Tensor& A);
  Tensor Transpose(Tensor& A);
  Tensor DeviatoricPartofTensor(Tensor& A);

  void PrintTensor(Tensor& A);
  void PrintTensor(Vector& A);

  long double Factorial(int A);
  double GetExponentialIntegralValue(double A);

  void LUDecomposition(Tensor& A, Tensor& LowerT, Tensor& UpperT);
  Vector SolveLinearEquations(Tensor& A, Vector& B);
};

#endif
