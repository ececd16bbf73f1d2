/*
 * Checks HelperFunction's tensor, vector and scalar routines against hand-worked values, and its
 * aborting preconditions against the text they print. Most arithmetic tests share a fixture that
 * supplies a helper object and sample tensors, while the precondition checks run from a table of
 * calls that must each end the process. Exact comparison is used where inputs are binary-exact or
 * where the order of operations is itself under test, and tolerances are kept for results that
 * carry rounding. The last tests hold the Tensor3 overloads and FNVUpdate's product to the same
 * bits as the Tensor forms, so a reordered sum in one of them shows up as a failure.
 */
#include "HelperFunction.h"

#include "FNVUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// GoogleTest builds a new fixture object for each test, so a test may change these tensors without
// affecting another one.
class HelperFunctionTest : public ::testing::Test {
protected:
  HelperFunction hf;

  Tensor I3 = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Tensor T23 = {{1, 2, 3}, {4, 5, 6}};
  Tensor T32 = {{1, 2}, {3, 4}, {5, 6}};
  // Zero rows. The scalar product accepts this shape, whereas the tensor sums and products abort
  // on it.
  Tensor Empty;
  // A general regular 3x3 tensor, no symmetry, no zero entries.
  Tensor G = {{2.0, -1.5, 0.25}, {0.75, 3.0, -2.0}, {1.25, 0.5, 4.0}};

  // Builds a square tensor as large as the list. Off-diagonal entries are +0.0, so only the
  // diagonal can bring in a negative zero.
  static Tensor Diag(const Vector& d) {
    Tensor T(d.size(), Vector(d.size(), 0.0));
    for (std::size_t i = 0; i < d.size(); ++i) T[i][i] = d[i];
    return T;
  }

  // Compares shape first, then entries with an absolute tolerance. The ASSERT lines return from
  // this helper only: a shape mismatch avoids indexing past a row, but the calling test carries on
  // after it.
  static void ExpectNear(const Tensor& actual, const Tensor& expected, double tol) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      ASSERT_EQ(actual[i].size(), expected[i].size()) << "row " << i;
      for (std::size_t j = 0; j < actual[i].size(); ++j)
        EXPECT_NEAR(actual[i][j], expected[i][j], tol) << "entry " << i << "," << j;
    }
  }
};

// ---------------------------------------------------------------------------
// Precondition checks: every row names the function whose check fires and the
// exact condition text; the order of the checks is exercised by arguments
// that violate several conditions at once.

struct DeathCase {
  const char* label;
  const char* function;  // the function that owns the failing check
  // Must match the source text of the assertion character for character, spacing included: "A>0"
  // and "A.size() > 0" are both right for their functions.
  const char* condition;
  // Builds its own arguments, so they come into being inside the death statement and no row
  // depends on another.
  std::function<void(HelperFunction&)> call;
};

// All entries are 1, which makes these tensors singular from size 2 on. That does not matter for
// rows whose check fires on the shape.
Tensor Sq(std::size_t n) { return Tensor(n, Vector(n, 1.0)); }
Tensor Rect(std::size_t r, std::size_t c) { return Tensor(r, Vector(c, 1.0)); }

// The function named in a row is not always the one called. Inverse of a 4x4 tensor stops inside
// Determinant, SolveLinearEquations on a 2x3 tensor stops inside LUDecomposition, and the
// deviatoric part of a 2x2 tensor stops inside Subtract. Moving a check between these functions
// therefore changes the expected row.
std::vector<DeathCase> DeathCases() {
  using H = HelperFunction;
  // Some arguments are shaped to get past the earlier checks. In "Multiply empty B", A has two
  // rows of no columns, so its column count 0 equals B's row count 0 and only the emptiness of B
  // is left to fail. The NaN rows work because NaN >= 0.0 and NaN > 0 are false, and -0.0 != 0.0
  // is false too, so a negative zero determinant counts as singular.
  return {
      {"Contraction rows", "Contraction", "A.size() == B.size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(2, 3); h.Contraction(A, B); }},
      {"Contraction columns", "Contraction", "A[0].size() == B[0].size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(3, 2); h.Contraction(A, B); }},
      {"Contraction empty", "Contraction", "A.size() > 0",
       [](H& h) { Tensor A, B; h.Contraction(A, B); }},
      {"Dyadic lengths", "Dyadic", "A.size() == B.size()",
       [](H& h) { Vector A{1, 2}, B{1}; h.Dyadic(A, B); }},

      {"Add2 columns", "Add", "A[0].size() == B[0].size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(3, 2); h.Add(A, B); }},
      {"Add2 rows first", "Add", "A.size() == B.size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(2, 2); h.Add(A, B); }},
      {"Add2 empty", "Add", "A.size() > 0", [](H& h) { Tensor A, B; h.Add(A, B); }},
      {"Add3 B before C", "Add", "A.size() == B.size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(2, 3), C = Rect(2, 3); h.Add(A, B, C); }},
      {"Add3 C rows", "Add", "A.size() == C.size()",
       [](H& h) { Tensor A = Sq(3), B = Sq(3), C = Rect(2, 2); h.Add(A, B, C); }},
      {"Add3 C columns", "Add", "A[0].size() == C[0].size()",
       [](H& h) { Tensor A = Sq(3), B = Sq(3), C = Rect(3, 2); h.Add(A, B, C); }},
      {"Add4 C before D", "Add", "A[0].size() == C[0].size()",
       [](H& h) { Tensor A = Sq(3), B = Sq(3), C = Rect(3, 2), D = Rect(2, 3); h.Add(A, B, C, D); }},
      {"Add4 D rows", "Add", "A.size() == D.size()",
       [](H& h) { Tensor A = Sq(3), B = Sq(3), C = Sq(3), D = Rect(2, 3); h.Add(A, B, C, D); }},
      {"Add4 D columns", "Add", "A[0].size() == D[0].size()",
       [](H& h) { Tensor A = Sq(3), B = Sq(3), C = Sq(3), D = Rect(3, 2); h.Add(A, B, C, D); }},
      {"Add vectors", "Add", "A.size() == B.size()",
       [](H& h) { Vector A{1}, B{1, 2}; h.Add(A, B); }},
      {"Add3 vectors", "Add", "A.size() == C.size()",
       [](H& h) { Vector A{1}, B{1}, C{1, 2}; h.Add(A, B, C); }},

      {"Subtract rows", "Subtract", "A.size() == B.size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(2, 3); h.Subtract(A, B); }},
      {"Subtract columns", "Subtract", "A[0].size() == B[0].size()",
       [](H& h) { Tensor A = Sq(3), B = Rect(3, 2); h.Subtract(A, B); }},
      {"Subtract empty", "Subtract", "A.size() > 0", [](H& h) { Tensor A, B; h.Subtract(A, B); }},
      {"Subtract vectors", "Subtract", "A.size() == B.size()",
       [](H& h) { Vector A{1, 2}, B; h.Subtract(A, B); }},

      {"Multiply inner", "Multiply", "A[0].size() == B.size()",
       [](H& h) { Tensor A = Rect(2, 3), B = Rect(2, 3); h.Multiply(A, B); }},
      {"Multiply empty A", "Multiply", "A.size() > 0",
       [](H& h) { Tensor A, B = Sq(3); h.Multiply(A, B); }},
      {"Multiply empty B", "Multiply", "B.size() > 0",
       [](H& h) { Tensor A = Rect(2, 0), B; h.Multiply(A, B); }},
      // The product of a 3x2, a 2x3 and a 3x3 tensor exists, but the check
      // compares the columns of A with the rows of C.
      {"Multiply3 A against C", "Multiply", "A[0].size() == C.size()",
       [](H& h) { Tensor A = Rect(3, 2), B = Rect(2, 3), C = Sq(3); h.Multiply(A, B, C); }},
      // Passes its own two checks; the second inner product stops.
      {"Multiply3 inner B against C", "Multiply", "A[0].size() == B.size()",
       [](H& h) { Tensor A = Rect(2, 3), B = Rect(3, 2), C = Sq(3); h.Multiply(A, B, C); }},

      {"Transpose", "Transpose", "A.size() == A[0].size()",
       [](H& h) { Tensor A = Rect(2, 3); h.Transpose(A); }},
      {"Transpose empty", "Transpose", "A.size() > 0", [](H& h) { Tensor A; h.Transpose(A); }},
      {"Trace", "Trace", "A.size() == A[0].size()", [](H& h) { Tensor A = Rect(2, 3); h.Trace(A); }},
      {"Trace empty", "Trace", "A.size() > 0", [](H& h) { Tensor A; h.Trace(A); }},
      {"Deviatoric", "DeviatoricPartofTensor", "A.size() == A[0].size()",
       [](H& h) { Tensor A = Rect(3, 2); h.DeviatoricPartofTensor(A); }},
      {"Deviatoric 2x2", "Subtract", "A.size() == B.size()",
       [](H& h) { Tensor A = Sq(2); h.DeviatoricPartofTensor(A); }},
      {"Deviatoric empty", "DeviatoricPartofTensor", "A.size() > 0",
       [](H& h) { Tensor A; h.DeviatoricPartofTensor(A); }},

      {"Identity negative", "Identity", "A >= 0.0", [](H& h) { h.Identity(-1.0); }},
      {"Identity NaN", "Identity", "A >= 0.0",
       [](H& h) { h.Identity(std::numeric_limits<double>::quiet_NaN()); }},
      {"ZeroTensor negative", "ZeroTensor", "A >= 0.0", [](H& h) { h.ZeroTensor(-3.0); }},

      {"Determinant", "Determinant", "A.size() == A[0].size()",
       [](H& h) { Tensor A = Rect(2, 3); h.Determinant(A); }},
      {"Determinant 4x4", "Determinant", "A.size() < 4", [](H& h) { Tensor A = Sq(4); h.Determinant(A); }},
      {"Determinant empty", "Determinant", "A.size() > 0", [](H& h) { Tensor A; h.Determinant(A); }},
      {"Inverse", "Inverse", "A.size() == A[0].size()", [](H& h) { Tensor A = Rect(2, 3); h.Inverse(A); }},
      {"Inverse 4x4", "Determinant", "A.size() < 4", [](H& h) { Tensor A = Sq(4); h.Inverse(A); }},
      {"Inverse singular", "Inverse", "det != 0.0",
       [](H& h) { Tensor A = {{1, 2}, {2, 4}}; h.Inverse(A); }},
      {"Inverse negative zero det", "Inverse", "det != 0.0",
       [](H& h) { Tensor A = {{-0.0}}; h.Inverse(A); }},
      {"Inverse empty", "Inverse", "A.size() > 0", [](H& h) { Tensor A; h.Inverse(A); }},

      {"Factorial 15", "Factorial", "A >= 0 && A < 15", [](H& h) { h.Factorial(15); }},
      {"Factorial -1", "Factorial", "A >= 0 && A < 15", [](H& h) { h.Factorial(-1); }},
      {"E1 zero", "GetExponentialIntegralValue", "A>0", [](H& h) { h.GetExponentialIntegralValue(0.0); }},
      {"E1 negative", "GetExponentialIntegralValue", "A>0",
       [](H& h) { h.GetExponentialIntegralValue(-2.0); }},
      {"E1 NaN", "GetExponentialIntegralValue", "A>0",
       [](H& h) { h.GetExponentialIntegralValue(std::numeric_limits<double>::quiet_NaN()); }},
      {"E1 overshoot", "GetExponentialIntegralValue", "IntegralValue < 14.0",
       [](H& h) { h.GetExponentialIntegralValue(1e-06); }},

      {"LU A", "LUDecomposition", "A.size() == A[0].size()",
       [](H& h) { Tensor A = Rect(2, 3), L = Sq(2), U = Sq(2); h.LUDecomposition(A, L, U); }},
      {"LU L", "LUDecomposition", "L.size() == L[0].size()",
       [](H& h) { Tensor A = Sq(3), L = Rect(3, 2), U = Rect(3, 2); h.LUDecomposition(A, L, U); }},
      {"LU U", "LUDecomposition", "U.size() == U[0].size()",
       [](H& h) { Tensor A = Sq(3), L = Sq(3), U = Rect(3, 2); h.LUDecomposition(A, L, U); }},
      {"LU L small", "LUDecomposition", "U.size() == L.size()",
       [](H& h) { Tensor A = Sq(3), L = Sq(2), U = Sq(3); h.LUDecomposition(A, L, U); }},
      {"LU L and U small", "LUDecomposition", "A.size() == U.size()",
       [](H& h) { Tensor A = Sq(3), L = Sq(2), U = Sq(2); h.LUDecomposition(A, L, U); }},
      {"LU empty A", "LUDecomposition", "A.size() > 0",
       [](H& h) { Tensor A, L = Sq(2), U = Sq(2); h.LUDecomposition(A, L, U); }},
      {"LU empty L", "LUDecomposition", "L.size() > 0",
       [](H& h) { Tensor A = Sq(2), L, U = Sq(2); h.LUDecomposition(A, L, U); }},
      {"LU empty U", "LUDecomposition", "U.size() > 0",
       [](H& h) { Tensor A = Sq(2), L = Sq(2), U; h.LUDecomposition(A, L, U); }},
      {"Solve lengths", "SolveLinearEquations", "A.size() == B.size()",
       [](H& h) { Tensor A = Sq(3); Vector B{1, 2}; h.SolveLinearEquations(A, B); }},
      {"Solve non-square", "LUDecomposition", "A.size() == A[0].size()",
       [](H& h) { Tensor A = Rect(2, 3); Vector B{1, 2}; h.SolveLinearEquations(A, B); }},
      {"Solve empty", "LUDecomposition", "A.size() > 0",
       [](H& h) { Tensor A; Vector B; h.SolveLinearEquations(A, B); }},
  };
}

// The messages come from assert, so HelperFunction.cpp has to be compiled without NDEBUG; with it
// the checks vanish and the rows fail. GoogleTest runs suites whose names end in DeathTest ahead
// of the others.
TEST(HelperFunctionDeathTest, ChecksAbortWithTheirConditionText) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // death statement in question, instead of continuing from a bare fork. It is slower, but does
  // not depend on which threads exist at that moment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const DeathCase& c : DeathCases()) {
    SCOPED_TRACE(c.label);
    // glibc: "<file>:<line>: <function>: Assertion `<condition>' failed."
    const std::string pattern = "HelperFunction\\.cpp:[0-9]+: .*HelperFunction::" +
                                std::string(c.function) + "\\(.*Assertion `" +
                                testsupport::RegexQuote(c.condition) + "' failed";
    // The pattern leaves the argument list open, so it cannot tell the overloads of Add or
    // Multiply apart. The row's own call decides which overload is tested.
    HelperFunction h;
    // Passes only if the call ends the process with a failure and the pattern is found somewhere
    // in its standard error. A call that returns normally fails the row.
    EXPECT_DEATH(c.call(h), pattern);
  }
}

// ---------------------------------------------------------------------------
// Arithmetic.

TEST_F(HelperFunctionTest, ContractionIsTheSquaredFrobeniusNormOfItself) {
  EXPECT_EQ(hf.Contraction(I3, I3), 3.0);
  Tensor D = Diag({1, 2, 3});
  EXPECT_EQ(hf.Contraction(D, D), 14.0);
  // Rectangular: sum over every entry.
  Tensor B = {{1, 0, -1}, {2, 0.5, 1}};
  // The products by row are 1, 0, -3 and 8, 2.5, 6, which add up to 14.5. All of them are exact in
  // binary, so no tolerance is needed.
  EXPECT_EQ(hf.Contraction(T23, B), 1.0 - 3.0 + 8.0 + 2.5 + 6.0);
  // Symmetric in its arguments, and A : I is the trace.
  EXPECT_EQ(hf.Contraction(G, I3), hf.Trace(G));
  Tensor GT = hf.Transpose(G);
  // Both calls add the same products in the same order, because swapping the factors of a product
  // does not change its rounding. Equality is exact whatever the entries are.
  EXPECT_EQ(hf.Contraction(G, GT), hf.Contraction(GT, G));
}

TEST_F(HelperFunctionTest, DyadicIsTheOuterProduct) {
  Vector a{1, 2, 3}, b{4, 5, 6};
  // Entry i,j is a[i] * b[j], so the last row is 3 times b: 12, 15, 18.
  EXPECT_EQ(hf.Dyadic(a, b), (Tensor{{4, 5, 6}, {8, 10, 12}, {12, 15, 18}}));
  Tensor ab = hf.Dyadic(a, b);
  EXPECT_EQ(hf.Dyadic(b, a), hf.Transpose(ab));
  // Two empty vectors have equal lengths and pass the check, giving a result without rows.
  Vector e1, e2;
  EXPECT_TRUE(hf.Dyadic(e1, e2).empty());
}

TEST_F(HelperFunctionTest, SumsAndDifferences) {
  Tensor B = {{0.5, -1, 2}, {3, 0, -4}};
  EXPECT_EQ(hf.Add(T23, B), (Tensor{{1.5, 1, 5}, {7, 5, 2}}));
  EXPECT_EQ(hf.Subtract(T23, B), (Tensor{{0.5, 3, 1}, {1, 5, 10}}));
  EXPECT_EQ(hf.Subtract(G, G), (Tensor(3, Vector(3, 0.0))));

  Vector a{1, 2}, b{0.25, -2};
  EXPECT_EQ(hf.Add(a, b), (Vector{1.25, 0}));
  EXPECT_EQ(hf.Subtract(a, b), (Vector{0.75, 4}));
  // The vector forms accept empty arguments and return an empty vector. The tensor forms abort on
  // empty ones, as the death table expects.
  Vector e1, e2, e3;
  EXPECT_TRUE(hf.Add(e1, e2).empty());
  EXPECT_TRUE(hf.Add(e1, e2, e3).empty());
  EXPECT_TRUE(hf.Subtract(e1, e2).empty());
}

// 1e16 + 1 rounds back to 1e16, so summing left to right keeps 1e16 where a
// different grouping (1e16 + (1 + 1)) would give 1e16 + 2.
TEST_F(HelperFunctionTest, LongerSumsAddLeftToRight) {
  Tensor A = {{1e16}}, B = {{1.0}}, C = {{1.0}}, D = {{1.0}};
  EXPECT_EQ(hf.Add(A, B, C)[0][0], 1e16);
  EXPECT_EQ(hf.Add(A, B, C, D)[0][0], 1e16);
  Tensor Cbig = {{-1e16}};
  // The two large terms cancel first, and 0 + 1 + 1 then keeps both ones. Adding the first 1 to
  // -1e16 before the cancellation would lose it.
  EXPECT_EQ(hf.Add(A, Cbig, B, C)[0][0], 2.0);

  Vector a{1e16, 1}, b{1, 2}, c{1, 3};
  // The second component, 1 + 2 + 3, has nothing to lose and shows that all three vectors are
  // added.
  EXPECT_EQ(hf.Add(a, b, c), (Vector{1e16, 6}));

  // Shape is that of A; the same object may fill every position.
  EXPECT_EQ(hf.Add(T23, T23, T23, T23), hf.Multiply(4.0, T23));
}

TEST_F(HelperFunctionTest, MatrixProductShapesAndValues) {
  // The first entry is 1*1 + 2*3 + 3*5 = 22. The inner sizes must agree, and the result takes its
  // rows from the first factor and its columns from the second.
  Tensor P = hf.Multiply(T23, T32);
  EXPECT_EQ(P, (Tensor{{22, 28}, {49, 64}}));
  Tensor Q = hf.Multiply(T32, T23);
  EXPECT_EQ(Q, (Tensor{{9, 12, 15}, {19, 26, 33}, {29, 40, 51}}));

  // (2x3)(3x3)(3x2) is 2x2 and equals the products taken one at a time.
  Tensor R = hf.Multiply(T23, G, T32);
  Tensor TG = hf.Multiply(T23, G);
  // The entries are whole numbers and quarters, so every product and sum here is exact. This fixes
  // the values and the shape, but it would hold for either grouping of the three factors.
  EXPECT_EQ(R, hf.Multiply(TG, T32));
  EXPECT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].size(), 2u);

  EXPECT_EQ(hf.Multiply(I3, G), G);
  EXPECT_EQ(hf.Multiply(G, I3), G);

  // Accumulated from 0.0: a single product of -0.0 ends as +0.0.
  Tensor a = {{-1.0}}, b = {{0.0}};
  double entry = hf.Multiply(a, b)[0][0];
  // This comparison alone would accept -0.0 as well, since the two zeros compare equal. Only the
  // sign bit below tells them apart.
  EXPECT_EQ(entry, 0.0);
  EXPECT_FALSE(std::signbit(entry));
}

TEST_F(HelperFunctionTest, ScalarTimesTensor) {
  EXPECT_EQ(hf.Multiply(-2.0, T23), (Tensor{{-2, -4, -6}, {-8, -10, -12}}));
  EXPECT_EQ(hf.Multiply(0.5, T32), (Tensor{{0.5, 1}, {1.5, 2}, {2.5, 3}}));
  // No emptiness check stands in the way here: scaling a tensor without rows returns one without
  // rows.
  EXPECT_TRUE(hf.Multiply(3.0, Empty).empty());
}

TEST_F(HelperFunctionTest, TransposeAndTrace) {
  Tensor GT = hf.Transpose(G);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(GT[i][j], G[j][i]);
  EXPECT_EQ(hf.Transpose(GT), G);

  Tensor T2 = {{1.5, 7}, {-3, 2.25}};
  EXPECT_EQ(hf.Trace(T2), 3.75);
  EXPECT_EQ(hf.Trace(G), 9.0);
  Tensor T1 = {{-4.5}};
  EXPECT_EQ(hf.Trace(T1), -4.5);
  Tensor T4 = Diag({1, 2, 3, 4});
  EXPECT_EQ(hf.Trace(T4), 10.0);

  // (A00 + A11) + A22, not A00 + (A11 + A22).
  Tensor big = Diag({1e16, 1, 1});
  EXPECT_EQ(hf.Trace(big), 1e16);
  // Signed zeros: the sum starts from the first diagonal entry.
  Tensor negz = Diag({-0.0, -0.0});
  // -0.0 + -0.0 is -0.0, whereas a sum started from 0.0 would end as +0.0. Rewriting Trace as a
  // loop over an accumulator set to zero would break this line.
  EXPECT_TRUE(std::signbit(hf.Trace(negz)));
}

TEST_F(HelperFunctionTest, DeviatoricPartIsTraceFree) {
  Tensor D123 = Diag({1, 2, 3});
  // The trace is 6 and a third of it is 2, which leaves -1, 0 and 1 on the diagonal.
  EXPECT_EQ(hf.DeviatoricPartofTensor(D123), Diag({-1, 0, 1}));
  EXPECT_EQ(hf.DeviatoricPartofTensor(I3), Tensor(3, Vector(3, 0.0)));

  Tensor dev = hf.DeviatoricPartofTensor(G);
  EXPECT_NEAR(hf.Trace(dev), 0.0, 1e-15);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Off the diagonal the entries must come through unchanged, so they are compared exactly.
      // Only the diagonal takes part in the rounding.
      if (i != j) {
        EXPECT_EQ(dev[i][j], G[i][j]);
      }
    }
  // Idempotent up to rounding.
  ExpectNear(hf.DeviatoricPartofTensor(dev), dev, 1e-15);

  // The trace 5 is multiplied by the double nearest to 1/3
  // (1.6666666666666665), not divided by 3 (1.6666666666666667).
  Tensor D = Diag({1, 2, 2});
  Tensor devD = hf.DeviatoricPartofTensor(D);
  EXPECT_EQ(devD[0][0], 1.0 - 1.6666666666666665);
  EXPECT_EQ(devD[1][1], 2.0 - 1.6666666666666665);
}

TEST_F(HelperFunctionTest, IdentityAndZeroOfEverySize) {
  EXPECT_EQ(hf.Identity(3.0), I3);
  EXPECT_EQ(hf.Identity(2.0), (Tensor{{1, 0}, {0, 1}}));
  EXPECT_EQ(hf.Identity(1.0), (Tensor{{1}}));
  EXPECT_EQ(hf.Identity(4.0), Diag({1, 1, 1, 1}));
  // The size arrives as a double and is cut down to a whole number, so 2.5 gives a 2x2 tensor.
  EXPECT_EQ(hf.Identity(2.5), (Tensor{{1, 0}, {0, 1}}));
  EXPECT_TRUE(hf.Identity(0.0).empty());

  EXPECT_EQ(hf.ZeroTensor(3.0), Tensor(3, Vector(3, 0.0)));
  EXPECT_EQ(hf.ZeroTensor(3.9), Tensor(3, Vector(3, 0.0)));
  EXPECT_TRUE(hf.ZeroTensor(0.0).empty());
  // 0.7 passes the A >= 0.0 check and then truncates to 0, which yields an empty tensor and not a
  // failure.
  EXPECT_TRUE(hf.ZeroTensor(0.7).empty());
}

// ---------------------------------------------------------------------------
// Determinant and inverse.

TEST_F(HelperFunctionTest, DeterminantClosedForms) {
  EXPECT_EQ(hf.Determinant(I3), 1.0);
  Tensor D = Diag({2, 3, 4});
  EXPECT_EQ(hf.Determinant(D), 24.0);
  Tensor T2 = {{1, 2}, {3, 4}};
  EXPECT_EQ(hf.Determinant(T2), -2.0);
  Tensor T1 = {{-7.5}};
  EXPECT_EQ(hf.Determinant(T1), -7.5);
  // Equals the product of the Crout pivots of the same tensor.
  Tensor A = {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
  // Expanding along the first row gives 2*(-12) - 1*8 + 1*16 = -16. The pivots of this tensor, 2,
  // -8 and 1, appear in the worked factorization further down.
  EXPECT_EQ(hf.Determinant(A), -16.0);
  // Swapping two rows changes the sign.
  Tensor Aswap = {A[1], A[0], A[2]};
  EXPECT_EQ(hf.Determinant(Aswap), 16.0);
}

TEST_F(HelperFunctionTest, InverseClosedForms) {
  Tensor T2 = {{1, 2}, {3, 4}};
  // The determinant is -2, so the swapped and negated entries 4, -2, -3, 1 are multiplied by -0.5,
  // which is exact.
  EXPECT_EQ(hf.Inverse(T2), (Tensor{{-2, 1}, {1.5, -0.5}}));
  Tensor D = Diag({2, 4, 8});
  EXPECT_EQ(hf.Inverse(D), Diag({0.5, 0.25, 0.125}));
  Tensor T1 = {{4.0}};
  EXPECT_EQ(hf.Inverse(T1), (Tensor{{0.25}}));

  // Entries are multiplied by 1/det: 5 * (1/45) is 0.11111111111111112,
  // whereas 5 / 45 would round to 0.1111111111111111.
  Tensor D2 = Diag({5, 9});
  EXPECT_EQ(hf.Inverse(D2)[1][1], 0.11111111111111112);
  Tensor D3 = Diag({5, 9, 1});
  // The 3x3 form must round the same way: the cofactor is 5*1 = 5 and the determinant is again 45.
  EXPECT_EQ(hf.Inverse(D3)[1][1], 0.11111111111111112);
}

TEST_F(HelperFunctionTest, InverseTimesTensorIsIdentity) {
  Tensor Ginv = hf.Inverse(G);
  // Checked from both sides, since a wrong arrangement of cofactors need not fail in only one of
  // them. The determinant of G is 33.40625, far from zero, so tolerances near machine precision
  // are within reach.
  ExpectNear(hf.Multiply(G, Ginv), I3, 1e-15);
  ExpectNear(hf.Multiply(Ginv, G), I3, 1e-15);
  Tensor Ginvinv = hf.Inverse(Ginv);
  ExpectNear(Ginvinv, G, 1e-14);
  EXPECT_NEAR(hf.Determinant(Ginv), 1.0 / hf.Determinant(G), 1e-16);
}

// ---------------------------------------------------------------------------
// LU decomposition and linear solve.

struct LUCase {
  // L carries the pivots on its diagonal and U has ones on its own, with A = L U. Swapping that
  // convention would still reproduce A but fail the comparison of the factors.
  Tensor A, L, U;
  // The right-hand side and the solution of A x = B.
  Vector B, x;
};

TEST_F(HelperFunctionTest, CroutFactorsAndSolutionsOfWorkedSystems) {
  // In the first case L[0][0] = 2, U[0][1] = 1/2 = 0.5 and L[1][1] = 3 - 4*0.5 = 1. The systems
  // are picked so that every intermediate value is exact in binary, which is what allows exact
  // comparison. A new case with thirds in its factors would need a tolerance.
  const std::vector<LUCase> cases = {
      {{{2, 1}, {4, 3}}, {{2, 0}, {4, 1}}, {{1, 0.5}, {0, 1}}, {3, 7}, {1, 1}},
      {{{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}},
       {{2, 0, 0}, {4, -8, 0}, {-2, 8, 1}},
       {{1, 0.5, 0.5}, {0, 1, 0.25}, {0, 0, 1}},
       {5, -2, 9},
       {1, 1, 2}},
      {I3, I3, I3, {3, -1, 0.5}, {3, -1, 0.5}},
      {{{4}}, {{4}}, {{1}}, {3}, {0.75}},
  };
  for (const LUCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.A.size());
    // A separate copy goes into the calls, so that c.A stays as the reference for the check that
    // the argument is untouched.
    Tensor A = c.A;
    const std::size_t n = A.size();
    // Previous contents of the factors do not matter, only their shapes.
    Tensor L(n, Vector(n, 99.0)), U(n, Vector(n, -7.0));
    hf.LUDecomposition(A, L, U);
    EXPECT_EQ(L, c.L);
    EXPECT_EQ(U, c.U);
    EXPECT_EQ(hf.Multiply(L, U), c.A);
    EXPECT_EQ(A, c.A);  // argument untouched

    Vector B = c.B;
    // The solver gets A after the factorization above has used it, so this also relies on that
    // call having left A alone.
    EXPECT_EQ(hf.SolveLinearEquations(A, B), c.x);
    EXPECT_EQ(B, c.B);
  }
}

TEST_F(HelperFunctionTest, FactorsMayReplaceTheirOwnArgument) {
  Tensor A = {{2, 1}, {4, 3}};
  Tensor U(2, Vector(2, 0.0));
  // A is both the input and the lower factor. This works only while each entry is read before it
  // is overwritten: A[0][1] = 1 is needed for U[0][1] = 1/2, and its place in L ends as 0.
  // Clearing L at the start of LUDecomposition would destroy the input here.
  hf.LUDecomposition(A, A, U);
  EXPECT_EQ(A, (Tensor{{2, 0}, {4, 1}}));
  EXPECT_EQ(U, (Tensor{{1, 0.5}, {0, 1}}));
}

// U[1][2] = A[1][2]/L[1][1] - (L[1][0] U[0][2])/L[1][1] rounds to
// 0.14285714285714285; dividing the difference once would give ...288.
TEST_F(HelperFunctionTest, EachUpperCorrectionIsDividedByThePivotOnItsOwn) {
  Tensor A = {{3, 1, 1}, {1, 5, 1}, {1, 1, 4}};
  Tensor L(3, Vector(3, 0.0)), U(3, Vector(3, 0.0));
  hf.LUDecomposition(A, L, U);
  // The expected value is formed with the same double operations as the pivot, 1/3 first and then
  // the subtraction, so exact equality is justified.
  EXPECT_EQ(L[1][1], 5.0 - 1.0 * (1.0 / 3.0));
  EXPECT_EQ(U[1][2], 0.14285714285714285);
  ExpectNear(hf.Multiply(L, U), A, 1e-15);
}

TEST_F(HelperFunctionTest, SolveReproducesRightHandSideOfGeneralSystem) {
  Vector B{1.0, -2.0, 0.5};
  // There is no short exact solution for G, so the test multiplies x back and compares the result
  // with B.
  Vector x = hf.SolveLinearEquations(G, B);
  for (int i = 0; i < 3; ++i) {
    double r = 0.0;
    for (int j = 0; j < 3; ++j) r += G[i][j] * x[j];
    EXPECT_NEAR(r, B[i], 1e-15);
  }
}

// No pivoting: a vanishing leading minor makes the pivot 0 and the solution
// non-finite although the tensor is regular.
TEST_F(HelperFunctionTest, ZeroPivotIsNotDetected) {
  Tensor A = {{0, 1}, {1, 0}};
  Vector B{1, 2};
  // The first pivot is A[0][0] = 0, and dividing by it gives infinities that spread through the
  // substitution. The system itself has the solution (2, 1), so a caller has to look at the result
  // to notice the zero pivot.
  Vector x = hf.SolveLinearEquations(A, B);
  ASSERT_EQ(x.size(), 2u);
  // One non-finite component is enough to pass.
  EXPECT_FALSE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

// ---------------------------------------------------------------------------
// Factorial and exponential integral.

TEST_F(HelperFunctionTest, FactorialIsExactUpToTheLimit) {
  EXPECT_EQ(hf.Factorial(0), 1.0L);
  EXPECT_EQ(hf.Factorial(1), 1.0L);
  EXPECT_EQ(hf.Factorial(12), 479001600.0L);
  // 12! is the last factorial that fits in a signed 32-bit integer, so 13! and 14! would expose an
  // accumulator of that width.
  EXPECT_EQ(hf.Factorial(13), 6227020800.0L);
  EXPECT_EQ(hf.Factorial(14), 87178291200.0L);
  // The recurrence covers the values not listed above, up to 14, the largest argument that the
  // check admits.
  for (int n = 1; n < 15; ++n) EXPECT_EQ(hf.Factorial(n), n * hf.Factorial(n - 1)) << n;
}

TEST_F(HelperFunctionTest, ExponentialIntegralValues) {
  struct Row {
    // A tolerance of 0 asks for exact equality.
    double arg, expected, tol;
  };
  // The integration runs from the argument up to 8. At 7.999 there is a single interval of 0.001
  // with a mean height of about 4.196e-05, hence 4.196e-08. The last argument comes close to the
  // limit of 14 that the function asserts; 1e-06 exceeds it, as the death table shows.
  const Row rows[] = {
      {8.5, 0.0, 0.0},          // above the cut-off: nothing integrated
      {8.0, 0.0, 0.0},          // one node, no interval
      {7.999, 4.19564e-08, 1e-13},
      {1.0, 0.219346, 1e-6},
      {0.001, 6.40872, 1e-5},
      {0.000999, 6.33251, 1e-5},
      {2e-06, 13.7247, 1e-4},
  };
  for (const Row& r : rows) {
    const double v = hf.GetExponentialIntegralValue(r.arg);
    if (r.tol == 0.0) {
      EXPECT_EQ(v, r.expected) << r.arg;
    } else {
      EXPECT_NEAR(v, r.expected, r.tol) << r.arg;
    }
  }
}

// Away from 0 the rule approximates E1(a) - E1(8), and its error is the
// leading trapezoid term dx^2/12 (f'(8) - f'(a)) with f(t) = exp(-t)/t.
TEST_F(HelperFunctionTest, ExponentialIntegralHasTrapezoidError) {
  const double E1_1 = 0.21938393439552029;     // E1(1)
  const double E1_8 = 3.7665622843924751e-05;  // E1(8)
  // Derivative of exp(-t)/t, needed at the two ends of the interval for the error term.
  auto fprime = [](double t) { return -std::exp(-t) * (1.0 / t + 1.0 / (t * t)); };
  const double dx = 0.001;
  // The derivative at 1 is about -0.7358 and at 8 nearly 0, so the term is about 6.1e-08. It is
  // positive because the integrand is convex and the trapezoids lie above it.
  const double leading = dx * dx / 12.0 * (fprime(8.0) - fprime(1.0));
  const double error = hf.GetExponentialIntegralValue(1.0) - (E1_1 - E1_8);
  // The allowance is a thousandth of the error term, about 6e-11. It is tight enough that another
  // step size or quadrature rule would fail, even a more accurate one.
  EXPECT_NEAR(error, leading, 1e-3 * leading);
}

// The step drops from 0.001 to 1e-05 below 0.001, so the value jumps down
// there although E1 decreases with its argument.
TEST_F(HelperFunctionTest, ExponentialIntegralStepSwitchAt0001) {
  const double coarse = hf.GetExponentialIntegralValue(0.001);
  const double fine = hf.GetExponentialIntegralValue(0.000999);
  // The table above gives 6.40872 and 6.33251, a drop of about 0.076. The coarse step
  // overestimates more near 0, where the integrand is steep.
  EXPECT_LT(fine, coarse - 0.07);
  // Both arguments use the same step, so the values decrease with the argument as expected.
  EXPECT_GT(hf.GetExponentialIntegralValue(0.0011), hf.GetExponentialIntegralValue(0.0012));
}

// ---------------------------------------------------------------------------
// Printing.

class CoutCapture {
public:
  // Redirects std::cout into the buffer for as long as the object lives. The previous stream
  // buffer is returned by the same call and kept for the destructor.
  CoutCapture() : old(std::cout.rdbuf(buffer.rdbuf())) {}
  // Runs before the members are destroyed, so std::cout never points at a dead buffer.
  ~CoutCapture() { std::cout.rdbuf(old); }
  std::string Text() const { return buffer.str(); }

private:
  // Must stay declared before old: members are initialized in declaration order, and the
  // initializer of old already uses this stream's buffer.
  std::ostringstream buffer;
  std::streambuf* old;
};

TEST_F(HelperFunctionTest, PrintTensorWritesRowsBetweenRules) {
  const std::string rule = "=========================\n";
  Tensor I2 = hf.Identity(2.0);
  // Picked to show the default stream format: six significant digits for 1/3, no decimal point for
  // -2, and an exponent for 1e7.
  Vector v{1.0 / 3.0, -2.0, 1e7};
  std::string tensorText, vectorText;
  {
    // The inner block ends the capture before any expectation runs, so test messages reach the
    // real output.
    CoutCapture capture;
    hf.PrintTensor(I2);
    tensorText = capture.Text();
  }
  {
    CoutCapture capture;
    hf.PrintTensor(v);
    vectorText = capture.Text();
  }
  // A tab follows every entry, the last one of a row included.
  EXPECT_EQ(tensorText, rule + "1\t0\t\n0\t1\t\n" + rule);
  EXPECT_EQ(vectorText, rule + "0.333333\t-2\t1e+07\t\n" + rule);
}

// ---------------------------------------------------------------------------
// The fixed-size Tensor3 forms against the Tensor forms, bit for bit, on
// tensors with entries of mixed sign and magnitude, signed zeros included
// (0.0 + -0.0 is +0.0: a sum started elsewhere than at 0.0 shows).

Tensor ToTensor(const Tensor3& A) {
  // Copies entry by entry here, without using the conversions of HelperFunction, so a mistake in
  // those cannot hide in the comparison.
  Tensor T(3, Vector(3, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) T[i][j] = A[i][j];
  return T;
}

// Compares the bytes, since == would treat 0.0 and -0.0 as equal.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult SameBits(const Tensor& a, const Tensor3& b) {
  // The shapes are checked ahead of the entries, so a result of another size is reported and not
  // read out of range.
  if (a.size() != 3) return ::testing::AssertionFailure() << "not 3x3";
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a[i].size() != 3 || !SameBits(a[i][j], b[i][j]))
        return ::testing::AssertionFailure() << "entry " << i << "," << j << ": " << a[i][j]
                                             << " vs " << b[i][j];
  return ::testing::AssertionSuccess();
}

TEST_F(HelperFunctionTest, Tensor3FormsEqualTensorFormsBitForBit) {
  // A constant seed makes a failing trial number reproducible with the same standard library.
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const auto draw = [&] {
    Tensor3 A;
    for (auto& row : A)
      for (double& x : row) {
        const double r = uniform(random);
        // About one entry in twenty becomes -0.0 and as many become +0.0. Otherwise r also sets
        // the exponent: 0.5 becomes 0.5 * 2^20 = 524288, and -0.5 becomes -0.5 * 2^-20. Such a
        // spread makes sums depend on their order, which is what the comparison needs.
        x = r < -0.9 ? -0.0 : (r > 0.9 ? 0.0 : std::ldexp(r, static_cast<int>(r * 40)));
      }
    return A;
  };
  for (int trial = 0; trial < 200; ++trial) {
    const Tensor3 A3 = draw(), B3 = draw(), C3 = draw(), D3 = draw();
    Tensor A = ToTensor(A3), B = ToTensor(B3), C = ToTensor(C3), D = ToTensor(D3);
    const double k = uniform(random);
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_TRUE(SameBits(hf.Contraction(A, B), hf.Contraction(A3, B3)));
    EXPECT_TRUE(SameBits(hf.Add(A, B), hf.Add(A3, B3)));
    EXPECT_TRUE(SameBits(hf.Add(A, B, C, D), hf.Add(A3, B3, C3, D3)));
    EXPECT_TRUE(SameBits(hf.Subtract(A, B), hf.Subtract(A3, B3)));
    EXPECT_TRUE(SameBits(hf.Multiply(A, B), hf.Multiply(A3, B3)));
    EXPECT_TRUE(SameBits(hf.Multiply(A, B, C), hf.Multiply(A3, B3, C3)));
    EXPECT_TRUE(SameBits(hf.Multiply(k, A), hf.Multiply(k, A3)));
    EXPECT_TRUE(SameBits(hf.Trace(A), hf.Trace(A3)));
    EXPECT_TRUE(SameBits(hf.Transpose(A), hf.Transpose(A3)));
    EXPECT_TRUE(SameBits(hf.Determinant(A), hf.Determinant(A3)));
    // The zeros drawn above can make a tensor singular, and Inverse aborts on a zero determinant.
    if (hf.Determinant(A3) != 0.0) {
      EXPECT_TRUE(SameBits(hf.Inverse(A), hf.Inverse(A3)));
    }
  }
  EXPECT_TRUE(SameBits(hf.Identity(3.0), hf.Identity3()));
  EXPECT_TRUE(SameBits(hf.ZeroTensor(3.0), hf.ZeroTensor3()));
}

// The model's update forms its products with FNVUpdate's templates, which
// take the diagonal products alone for two diagonal tensors: the same bits as
// the full sums, signed zeros on and off the diagonal included.
TEST_F(HelperFunctionTest, UpdateProductsEqualTensor3ProductsBitForBit) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const auto draw = [&](bool diagonal) {
    Tensor3 A;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double r = uniform(random);
        const double x = r < -0.8 ? -0.0 : (r > 0.8 ? 0.0 : std::ldexp(r, static_cast<int>(r * 40)));
        // For a diagonal tensor the other entries are zeros whose sign follows r, because a
        // shortcut for diagonal tensors must still give zeros of the right sign.
        A[i][j] = diagonal && i != j ? (r < 0.0 ? -0.0 : 0.0) : x;
      }
    return A;
  };
  // The two conditions run through all combinations every four trials: both diagonal, only B, only
  // A, then neither. Each combination gets 100 trials.
  for (int trial = 0; trial < 400; ++trial) {
    const Tensor3 A = draw(trial % 2 == 0), B = draw(trial % 4 < 2);
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_TRUE(SameBits(ToTensor(hf.Multiply(A, B)), FNVUpdate::Multiply(A, B)));
  }
}

TEST_F(HelperFunctionTest, Tensor3ConversionsKeepTheCallersStorage) {
  const Tensor3 G3 = hf.ToTensor3(G);
  EXPECT_TRUE(SameBits(G, G3));
  // A 3x3 target keeps its rows (no reallocation); any other shape is reshaped.
  Tensor target = Sq(3);
  // The address of the middle row's storage. Finding it unchanged after the copy shows that the
  // row was written in place.
  const double* row1 = target[1].data();
  hf.CopyToTensor(G3, target);
  EXPECT_EQ(target[1].data(), row1);
  EXPECT_EQ(target, G);
  // Each shape is copied into the loop variable, so T23 itself is not altered.
  for (Tensor other : {Tensor(), T23, Tensor(3, Vector(4, 0.0))}) {
    hf.CopyToTensor(G3, other);
    EXPECT_EQ(other, G);
  }
  EXPECT_FALSE(hf.Is3x3(T32));
  // Only the middle row is short, so looking at the number of rows and the first row alone would
  // accept this tensor.
  Tensor ragged = {{1, 2, 3}, {4, 5}, {6, 7, 8}};
  EXPECT_FALSE(hf.Is3x3(ragged));
  // The conversion applies the same shape test and stops before it can read the absent third entry
  // of the short row.
  EXPECT_DEATH(hf.ToTensor3(ragged), "Assertion `Is3x3\\(A\\)' failed");
}

}  // namespace
