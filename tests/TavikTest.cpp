/*
 * Checks a dense matrix type, its LU solver and six one-step ODE integrators against hand-worked
 * numbers, algebraic identities and known exact solutions. The tests build upward: storage layout
 * and the matrix-vector product come first, then factorisation and substitution, then the
 * integrators. Later tests lean on earlier ones, since MatrixVectorProduct supplies right-hand
 * sides and residuals for the solver and implicit-step checks. One table of schemes drives the
 * parameterised integrator tests, with explicit schemes fed a function object and implicit ones a
 * matrix. The last test runs calls with broken preconditions in death tests and matches the text
 * of the failed condition.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Integrator.h"
#include "Matrix.h"
#include "MatrixOperations.h"
#include "MatrixSolverDirect.h"
#include "TestSupport.h"

using Tavik::Matrix;
using Tavik::Vector;
using Pivots = std::vector<std::uint32_t>;

namespace {

// ---------------------------------------------------------------- Matrix

TEST(TavikMatrix, ConstructorsAndMembersKeepRowMajorLayout) {
  Matrix<double> empty;
  EXPECT_EQ(empty.number_of_rows, 0u);
  EXPECT_EQ(empty.number_of_columns, 0u);
  EXPECT_TRUE(empty.values.empty());

  // Vector(6, 7.0) with parentheses means six copies of 7.0; braces would make a two-element
  // vector instead.
  Matrix<double> filled(3, 2, 7.0);
  EXPECT_EQ(filled.values, Vector(6, 7.0));

  // Element (r, c) lives at r * 3 + c, so (0, 2) is index 2 and (1, 0) is index 3. A column-major
  // layout would return 5 and 2 here, which is why the shape is not square.
  Matrix<double> m(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(m.number_of_rows, 2u);
  EXPECT_EQ(m.number_of_columns, 3u);
  EXPECT_EQ(m.GetValue(0, 2), 3.0);
  EXPECT_EQ(m.GetValue(1, 0), 4.0);

  // Index 5 becomes 10 and then 10.5, while index 1 goes from 2 to 0. Setting before adding shows
  // that SetValue replaces and AddValue accumulates.
  m.SetValue(1, 2, 10.0);
  m.AddValue(1, 2, 0.5);
  m.AddValue(0, 1, -2.0);
  EXPECT_EQ(m.values, Vector({1, 0, 3, 4, 5, 10.5}));

  // The zero at index 1 turns into -0.0, but == treats both zeros as equal, so the sign of zero is
  // not part of what is checked.
  m.MultiplyByConstant(-2.0);
  EXPECT_EQ(m.values, Vector({-2, -0.0, -6, -8, -10, -21}));

  // Assign has to replace both the shape and the contents: six elements shrink to three here and
  // to two below, with nothing left from the earlier values.
  m.Assign(3, 1, 0.5);
  EXPECT_EQ(m.number_of_rows, 3u);
  EXPECT_EQ(m.number_of_columns, 1u);
  EXPECT_EQ(m.values, Vector(3, 0.5));

  m.Assign(1, 2, Vector{8, 9});
  EXPECT_EQ(m.number_of_rows, 1u);
  EXPECT_EQ(m.number_of_columns, 2u);
  EXPECT_EQ(m.GetValue(0, 1), 9.0);
}

TEST(TavikMatrix, CopyIsDeepAndMovedFromMatrixIsEmpty) {
  Matrix<double> original(2, 2, {1, 2, 3, 4});
  Matrix<double> copy(original);
  copy.SetValue(0, 0, -1.0);
  Matrix<double> assigned;
  assigned = original;
  assigned.SetValue(1, 1, -4.0);
  EXPECT_EQ(original.values, Vector({1, 2, 3, 4}));
  EXPECT_EQ(copy.values, Vector({-1, 2, 3, 4}));
  EXPECT_EQ(assigned.values, Vector({1, 2, 3, -4}));

  // A member-by-member move would empty the vector but leave both counts at 2, because moving an
  // integer just copies it. The loop below therefore requires the counts to be reset along with
  // the storage, for move construction and move assignment alike.
  Matrix<double> moved(std::move(copy));
  EXPECT_EQ(moved.values, Vector({-1, 2, 3, 4}));
  EXPECT_EQ(moved.number_of_rows, 2u);
  Matrix<double> move_assigned(1, 1, 0.0);
  move_assigned = std::move(assigned);
  EXPECT_EQ(move_assigned.values, Vector({1, 2, 3, -4}));
  EXPECT_EQ(move_assigned.number_of_columns, 2u);
  for (const Matrix<double>* source : {&copy, &assigned}) {
    EXPECT_TRUE(source->values.empty());
    EXPECT_EQ(source->number_of_rows, 0u);
    EXPECT_EQ(source->number_of_columns, 0u);
  }
}

// Both diagonal members walk the same elements of a 2 x 3 matrix.
TEST(TavikMatrix, DiagonalWalksStopAtTheEdge) {
  struct Case {
    unsigned int offset;
    bool upper_triangle;
    std::vector<std::size_t> touched;  // storage indices
  };
  // Storage index is r * 3 + c. Upper offset 1 visits (0, 1) and (1, 2), indices 1 and 5; lower
  // offset 1 has room only for (1, 0), index 3. Offsets past the edge must touch nothing,
  // including 7, which exceeds both dimensions.
  const Case cases[] = {
      {0, true, {0, 4}}, {0, false, {0, 4}}, {1, true, {1, 5}}, {1, false, {3}},
      {2, true, {2}},    {3, true, {}},      {2, false, {}},    {7, false, {}},
  };
  const Vector start = {1, 2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + (c.upper_triangle ? " upper" : " lower"));
    Matrix<double> added(2, 3, start);
    Matrix<double> set(2, 3, start);
    added.AddConstantToDiagonal(10.0, c.offset, c.upper_triangle);
    set.SetDiagonalValues(-1.0, c.offset, c.upper_triangle);
    // Comparing all six elements, not just the expected ones, also catches a walk that wraps into
    // the next row or writes one step too far.
    for (std::size_t k = 0; k < start.size(); ++k) {
      const bool on = std::find(c.touched.begin(), c.touched.end(), k) != c.touched.end();
      EXPECT_EQ(added.values[k], on ? start[k] + 10.0 : start[k]) << "element " << k;
      EXPECT_EQ(set.values[k], on ? -1.0 : start[k]) << "element " << k;
    }
  }
}

TEST(TavikMatrixVectorProduct, AccumulatesEachRow) {
  const Matrix<double> a(2, 3, {1, 2, 3, 4, 5, 6});
  // Row 0 gives 1 - 2 + 6 = 5 and row 1 gives 4 - 5 + 12 = 11.
  EXPECT_EQ(Tavik::MatrixVectorProduct(a, Vector{1, -1, 2}), Vector({5, 11}));
}

TEST(TavikMatrixVectorProduct, EmptyOrMismatchedOperandGivesEmptyVector) {
  struct Case {
    unsigned int rows, columns;
    std::size_t x_length;
  };
  // In the last three cases the length matches the column count, so the empty result comes from
  // the matrix having no elements. For 3x0 this means an empty vector and not three zeros.
  const Case cases[] = {{2, 3, 2}, {2, 3, 4}, {2, 3, 0}, {0, 0, 0}, {0, 3, 3}, {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + " times length " +
                 std::to_string(c.x_length));
    const Matrix<double> a(c.rows, c.columns, 1.0);
    EXPECT_TRUE(Tavik::MatrixVectorProduct(a, Vector(c.x_length, 1.0)).empty());
  }
}

// ----------------------------------------------------------- LU and solver

// Largest |(L U)[r][c] - input[pivot[r]][c]| for a in packed form.
double FactorMismatch(const Matrix<double>& packed, const Pivots& pivots,
                      const Matrix<double>& input) {
  const std::size_t n = packed.number_of_columns;
  double worst = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      double sum = 0.0;
      // Packed form keeps U on and above the diagonal and the multipliers of L below it, with L's
      // unit diagonal implied. The sum stops at min(r, c) because L is zero to the right of its
      // diagonal and U is zero below its own.
      for (std::size_t k = 0; k <= std::min(r, c); ++k) {
        const double l = (k == r) ? 1.0 : packed.values[r * n + k];
        sum += l * packed.values[k * n + c];
      }
      worst = std::max(worst, std::abs(sum - input.values[pivots[r] * n + c]));
    }
  }
  return worst;
}

struct FactorCase {
  const char* name;
  unsigned int n;
  Vector input;
  // Entry r is the input row that ends up as row r after all exchanges, not the partner of the
  // r-th swap. The three-row case shows the difference: the list is 1, 2, 0, while a list of swap
  // partners would read 1, 2, 2.
  Pivots pivots;
  Vector packed;
};

// Hand-worked factorisations; the entries are exact or single roundings, so
// the packed form is compared exactly.
const FactorCase kFactorCases[] = {
    {"one by one", 1, {4}, {0}, {4}},
    {"two-row exchange", 2, {0, 1, 1, 0}, {1, 0}, {1, 0, 0, 1}},
    {"equal magnitude keeps row j", 2, {5, 1, -5, 2}, {0, 1}, {5, 1, -1, 3}},
    // Column 0 offers 1, -5, 5: row 1 wins the tie against row 2. In column 1
    // the updated entries 0.2 and 1 (both 0 before the update) move row 2 up.
    {"earlier row wins a tie",
     3,
     {1, 0, 0, -5, 1, 0, 5, 0, 1},
     {1, 2, 0},
     {-5, 1, 0, -1, 1, 1, -0.2, 0.2, -0.2}},
};

TEST(TavikLUDecomposition, PivotListAndPackedFactors) {
  for (const FactorCase& c : kFactorCases) {
    SCOPED_TRACE(c.name);
    // The factorisation overwrites its argument, so the untouched input is kept for
    // FactorMismatch. Multiplying the factors back checks the result independently of the packed
    // values in the table.
    const Matrix<double> input(c.n, c.n, c.input);
    Matrix<double> a(input);
    const Pivots pivots = Tavik::LUDecomposition(a);
    EXPECT_EQ(pivots, c.pivots);
    EXPECT_EQ(a.values, c.packed);
    EXPECT_EQ(FactorMismatch(a, pivots, input), 0.0);
  }
}

TEST(TavikSolveDenseMatrixDirect, SmallSystemsAndLongerRightHandSide) {
  Matrix<double> single(1, 1, 4.0);
  EXPECT_EQ(Tavik::SolveDenseMatrixDirect(single, Vector{3}), Vector({0.75}));

  Matrix<double> exchange(2, 2, {0, 1, 1, 0});
  EXPECT_EQ(Tavik::SolveDenseMatrixDirect(exchange, Vector{2, 3}), Vector({3, 2}));

  // Entries beyond n are carried over untouched.
  Matrix<double> tie(3, 3, kFactorCases[3].input);
  // The equations are x0 = 1, -5 x0 + x1 = -3 and 5 x0 + x2 = 7, giving 1, 2, 2. Factors such as
  // 0.2 are rounded, so these three are compared within a few units in the last place, whereas the
  // carried-over 11 and -13 must be exact.
  const Vector x = Tavik::SolveDenseMatrixDirect(tie, Vector{1, -3, 7, 11, -13});
  ASSERT_EQ(x.size(), 5u);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 2.0);
  EXPECT_DOUBLE_EQ(x[2], 2.0);
  EXPECT_EQ(x[3], 11.0);
  EXPECT_EQ(x[4], -13.0);
}

TEST(TavikSolveDenseMatrixDirect, ZeroColumnGivesNonFiniteSolution) {
  // Row 1 becomes the pivot row and elimination leaves U[1][1] = 0 - 0.5 * 0 = 0. Back
  // substitution then computes 0.5 / 0, an infinity, and 0 times that infinity makes x[0] NaN. A
  // singular matrix is thus reported through the solution and not by an abort.
  Matrix<double> a(2, 2, {1, 0, 2, 0});
  const Vector x = Tavik::SolveDenseMatrixDirect(a, Vector{1, 1});
  ASSERT_EQ(x.size(), 2u);
  EXPECT_FALSE(std::isfinite(x[0]));
  EXPECT_FALSE(std::isfinite(x[1]));
}

// Uniform on [-1, 1) from the exactly specified mt19937 sequence.
double Uniform(std::mt19937& generator) { return (generator() / 4294967296.0) * 2.0 - 1.0; }

// A column diagonally dominant matrix needs no exchanges; with its rows
// shuffled, partial pivoting must find the shuffle again.
TEST(TavikLUDecomposition, ShuffledDominantSystemRecoversPermutationAndSolves) {
  const unsigned int n = 40;
  // One generator feeds the matrix, the shuffle and the true solution in that order, so an extra
  // draw anywhere changes all the data that follows.
  std::mt19937 generator(20240611u);
  Vector dominant(n * n);
  for (double& element : dominant) element = Uniform(generator);
  for (std::size_t c = 0; c < n; ++c) {
    double off_diagonal = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
      if (r != c) off_diagonal += std::abs(dominant[r * n + c]);
    }
    // Keeps the sign but makes the diagonal exceed the sum of the other magnitudes in its column
    // by 1. Elimination preserves this column dominance, so the wanted pivot stays the strict
    // maximum at each step.
    dominant[c * n + c] = (dominant[c * n + c] < 0 ? -1.0 : 1.0) * (off_diagonal + 1.0);
  }
  std::vector<std::size_t> source_row(n);  // input row q is dominant row source_row[q]
  for (std::size_t q = 0; q < n; ++q) source_row[q] = q;
  // Fisher-Yates shuffle: position q swaps with a position from 0 to q, so source_row remains a
  // permutation.
  for (std::size_t q = n - 1; q > 0; --q) std::swap(source_row[q], source_row[generator() % (q + 1)]);

  Vector shuffled(n * n);
  for (std::size_t q = 0; q < n; ++q) {
    std::copy_n(dominant.begin() + source_row[q] * n, n, shuffled.begin() + q * n);
  }
  const Matrix<double> input(n, n, shuffled);
  Vector x_true(n);
  for (double& element : x_true) element = Uniform(generator);
  const Vector b = Tavik::MatrixVectorProduct(input, x_true);

  Matrix<double> a(input);
  const Pivots pivots = Tavik::LUDecomposition(a);
  Pivots expected(n);
  // Step r must choose the input row that holds dominant row r, so the expected list is the
  // inverse of source_row. For example, source_row 2, 0, 1 would give 1, 2, 0.
  for (std::size_t q = 0; q < n; ++q) expected[source_row[q]] = static_cast<std::uint32_t>(q);
  EXPECT_EQ(pivots, expected);
  EXPECT_LT(FactorMismatch(a, pivots, input), 1e-12);

  // b is passed in the input's row order; applying the pivot list is left to the substitution.
  const Vector x = Tavik::ForwardBackSubstitution(a, pivots, b);
  const Vector residual = Tavik::MatrixVectorProduct(input, x);
  ASSERT_EQ(x.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // The diagonal entries are around 20 in size while the true solution stays within [-1, 1], so
    // the residual gets a wider bound than the solution.
    EXPECT_NEAR(residual[i], b[i], 1e-12) << "row " << i;
    EXPECT_NEAR(x[i], x_true[i], 1e-14) << "entry " << i;
  }
}

// ------------------------------------------------------------- integrators

using ExplicitStep = void (*)(Tavik::GenericODEFunction&, Vector&, const Vector&, double);
using ImplicitStep = void (*)(const Matrix<double>&, Vector&, double);

// y' = lambda * y, element by element; ignores param.
class LinearDecay : public Tavik::GenericODEFunction {
public:
  explicit LinearDecay(double lambda) : lambda(lambda) {}
  Vector operator()(const Vector& y, const Vector&) override {
    Vector rate(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) rate[i] = lambda * y[i];
    return rate;
  }

private:
  double lambda;
};

// Rotation at the rate param[0] * |y|^2. The norm is an invariant of the
// exact flow, so from (1, 0) the solution is (cos(p t), sin(p t)), but no
// method keeps it exactly: the nonlinearity enters the error.
class NonlinearRotation : public Tavik::GenericODEFunction {
public:
  Vector operator()(const Vector& y, const Vector& param) override {
    // At (1, 0) the squared norm is 1 and omega equals param[0]. A numerical drift in the norm
    // changes the speed as well as the radius.
    const double omega = param[0] * (y[0] * y[0] + y[1] * y[1]);
    return {-omega * y[1], omega * y[0]};
  }
};

struct Scheme {
  const char* name;
  ExplicitStep explicit_step;  // exactly one of the two steps is set
  ImplicitStep implicit_step;
  // Right-hand-side evaluations per step. It is 0 for the implicit schemes, which take a matrix
  // and have no function to call.
  int stages;
  int order;
  double (*factor)(double z);  // one-step factor R(z) on y' = lambda * y
  // Low orders need many steps to reach their asymptotic error, while high orders need few so that
  // the error stays well above rounding.
  int coarse_steps;            // for the order test
};

// Each factor agrees with exp(z) up to the power given by the order. Backward Euler's 1 / (1 - z)
// expands to 1 + z + z^2 and departs at z^2 / 2; the midpoint factor has z^3 / 4 where exp(z) has
// z^3 / 6.
const Scheme kSchemes[] = {
    {"ForwardEuler", Tavik::IntegrateForwardEuler, nullptr, 1, 1, [](double z) { return 1 + z; },
     200},
    {"ImprovedEuler", Tavik::IntegrateImprovedEuler, nullptr, 2, 2,
     [](double z) { return 1 + z + z * z / 2; }, 50},
    {"RungeKutta4", Tavik::IntegrateRungeKutta4, nullptr, 4, 4,
     [](double z) { return 1 + z + z * z / 2 + std::pow(z, 3) / 6 + std::pow(z, 4) / 24; }, 10},
    {"RungeKuttaFehlberg", Tavik::IntegrateRungeKuttaFehlberg, nullptr, 6, 5,
     [](double z) {
       // The terms match exp(z) through z^5 / 120. The sixth stage adds z^6 / 2080 instead of z^6
       // / 720, so the order is 5.
       return 1 + z + z * z / 2 + std::pow(z, 3) / 6 + std::pow(z, 4) / 24 +
              std::pow(z, 5) / 120 + std::pow(z, 6) / 2080;
     },
     8},
    {"BackwardEuler", nullptr, Tavik::IntegrateBackwardEuler, 0, 1,
     [](double z) { return 1 / (1 - z); }, 200},
    {"BackwardRungeKutta2", nullptr, Tavik::IntegrateBackwardRungeKutta2, 0, 2,
     [](double z) { return (1 + z / 2) / (1 - z / 2); }, 50},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Scheme. Without it, parameters would be printed as raw bytes.
void PrintTo(const Scheme& s, std::ostream* os) { *os << s.name; }

class TavikIntegratorScheme : public testing::TestWithParam<Scheme> {};

TEST_P(TavikIntegratorScheme, OneStepFactorOnLinearDecay) {
  const Scheme& s = GetParam();
  const double dt = 0.5;
  // A step depends on lambda and dt through z = lambda * dt. Forward Euler at z = -2.5 must turn 3
  // into 3 * -1.5 = -4.5. The values avoid z = 1 and z = 2, where the backward Euler and midpoint
  // factors divide by zero.
  for (double z : {-2.5, -0.5, 0.25, 0.75}) {
    SCOPED_TRACE("z = " + std::to_string(z));
    const double lambda = z / dt;
    Vector y = {3.0};
    if (s.explicit_step) {
      LinearDecay f(lambda);
      s.explicit_step(f, y, Vector{}, dt);
    } else {
      s.implicit_step(Matrix<double>(1, 1, lambda), y, dt);
    }
    ASSERT_EQ(y.size(), 1u);
    const double expected = 3.0 * s.factor(z);
    // The terms of R reach |z|^k / k!, so the rounding bound scales with them.
    EXPECT_NEAR(y[0], expected, 3e-14 * std::max(1.0, std::abs(expected)));
  }
}

// Explicit schemes on the nonlinear rotation, implicit ones on a damped
// linear oscillator; both from (1, 0) to t = 1.
double GlobalError(const Scheme& s, int steps) {
  const double dt = 1.0 / steps;
  Vector y = {1.0, 0.0};
  if (s.explicit_step) {
    NonlinearRotation f;
    const Vector param = {1.0};
    for (int k = 0; k < steps; ++k) s.explicit_step(f, y, param, dt);
    return std::max(std::abs(y[0] - std::cos(1.0)), std::abs(y[1] - std::sin(1.0)));
  }
  // y' = [-1 2; -2 -1] y  =>  y = exp(-t) (cos 2t, -sin 2t).
  const Matrix<double> a(2, 2, {-1, 2, -2, -1});
  for (int k = 0; k < steps; ++k) s.implicit_step(a, y, dt);
  return std::max(std::abs(y[0] - std::exp(-1.0) * std::cos(2.0)),
                  std::abs(y[1] + std::exp(-1.0) * std::sin(2.0)));
}

TEST_P(TavikIntegratorScheme, HalvingTheStepDividesTheErrorByTwoToTheOrder) {
  const Scheme& s = GetParam();
  const double coarse = GlobalError(s, s.coarse_steps);
  const double fine = GlobalError(s, 2 * s.coarse_steps);
  // If the error behaves like C * dt^p, halving dt divides it by 2^p, and the base-2 logarithm
  // returns p. A ratio of 16 gives order 4; the 0.15 margin allows for higher-order terms that
  // still contribute.
  const double observed_order = std::log2(coarse / fine);
  EXPECT_NEAR(observed_order, s.order, 0.15) << "errors " << coarse << ", " << fine;
}

INSTANTIATE_TEST_SUITE_P(AllSix, TavikIntegratorScheme, testing::ValuesIn(kSchemes),
                         [](const testing::TestParamInfo<Scheme>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // suffixes and needs them to be unique, so scheme names must not
                           // contain spaces.
                           return std::string(info.param.name);
                         });

// Counts its calls and checks the objects it receives; returns two elements
// more than asked for.
class RecordingFunction : public Tavik::GenericODEFunction {
public:
  RecordingFunction(const Vector* callers_y, const Vector* callers_param)
      : callers_y(callers_y), callers_param(callers_param) {}
  Vector operator()(const Vector& y, const Vector& param) override {
    // Addresses are compared, not contents, so a copy of y fails the check. Later stages may be
    // given an intermediate state, which is why only the first call is tested. EXPECT is used
    // because ASSERT cannot appear in a function that returns a value.
    if (calls == 0) {
      EXPECT_EQ(&y, callers_y) << "the first stage must see the caller's y";
    }
    EXPECT_EQ(&param, callers_param);
    ++calls;
    // The two surplus elements show whether a scheme takes its length from y or from the returned
    // rate; y must keep its own size.
    return Vector(y.size() + 2, 1.0);
  }
  int calls = 0;

private:
  const Vector* callers_y;
  const Vector* callers_param;
};

TEST(TavikExplicitIntegrators, CallTheRightHandSideOncePerStageWithTheCallersObjects) {
  for (const Scheme& s : kSchemes) {
    if (!s.explicit_step) continue;
    SCOPED_TRACE(s.name);
    const Vector param = {4.0, -1.0};
    // The empty state still has to trigger the full number of stage calls and stay empty, even
    // though each rate then has two elements.
    for (const Vector& start : {Vector{1.25, -3.0, 0.5}, Vector{}}) {
      Vector y = start;
      RecordingFunction f(&y, &param);
      // With dt = 0 the increments vanish, so y must come back exactly as it started whatever the
      // rates are.
      s.explicit_step(f, y, param, 0.0);
      EXPECT_EQ(f.calls, s.stages);
      EXPECT_EQ(y, start);
      EXPECT_EQ(param, Vector({4.0, -1.0}));
    }
  }
}

// (I - dt A) y_new = y for backward Euler and, equivalently in exact
// arithmetic, (I - dt/2 A) y_new = (I + dt/2 A) y for the midpoint rule. The
// matrix needs row exchanges, which must happen in the private copy only.
TEST(TavikImplicitIntegrators, StepSolvesItsImplicitEquationAndLeavesTheMatrix) {
  // For dt = 0.4 the first column of I - dt A is 0.8, -1.2, 0.8, so its largest entry lies in row
  // 1 and backward Euler has to exchange rows.
  const Matrix<double> a(3, 3, {0.5, 2, -1, 3, -1, 0.25, -2, 1, 4});
  const Matrix<double> a_before(a);
  const double dt = 0.4;
  const Vector y0 = {1.0, -2.0, 0.5};
  struct Case {
    ImplicitStep step;
    double implicit_part, explicit_part;  // multiples of dt * A on each side
  };
  for (const Case& c : {Case{Tavik::IntegrateBackwardEuler, 1.0, 0.0},
                        Case{Tavik::IntegrateBackwardRungeKutta2, 0.5, 0.5}}) {
    Vector y = y0;
    c.step(a, y, dt);
    EXPECT_EQ(a.values, a_before.values);
    EXPECT_EQ(a.number_of_rows, 3u);
    EXPECT_EQ(a.number_of_columns, 3u);
    const Vector ay = Tavik::MatrixVectorProduct(a, y);
    const Vector ay0 = Tavik::MatrixVectorProduct(a, y0);
    for (std::size_t i = 0; i < 3; ++i) {
      // Puts the computed step back into its defining equation, so no precomputed solution is
      // needed. The weights 1 and 0 give backward Euler, and 0.5 and 0.5 the midpoint rule.
      EXPECT_NEAR(y[i] - c.implicit_part * dt * ay[i], y0[i] + c.explicit_part * dt * ay0[i],
                  1e-14)
          << "row " << i;
    }
  }
}

TEST(TavikImplicitIntegrators, ClosedFormStepsOnMultiplesOfTheIdentity) {
  Matrix<double> minus_identity(3, 3, 0.0);
  minus_identity.SetDiagonalValues(-1.0, 0, true);
  Vector halved = {2.0, -6.0, 0.75};
  // The system matrix is I + I = 2I, so the state is halved, which is exact in binary. The
  // midpoint step below scales by (1 - 0.5) / (1 + 0.5) = 1/3, which rounds and needs a tolerance.
  Tavik::IntegrateBackwardEuler(minus_identity, halved, 1.0);
  EXPECT_EQ(halved, Vector({1.0, -3.0, 0.375}));
  Vector thirded = {3.0, -6.0, 1.5};
  Tavik::IntegrateBackwardRungeKutta2(minus_identity, thirded, 1.0);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(thirded[i], Vector({1, -2, 0.5})[i], 1e-15);

  Matrix<double> identity(3, 3, 0.0);
  identity.SetDiagonalValues(1.0, 0, true);
  Vector euler = {1.0, 2.0, 3.0};
  // Here I - dt A is the zero matrix. The midpoint rule uses dt / 2, so it needs dt = 2 to reach
  // the same singular system.
  Tavik::IntegrateBackwardEuler(identity, euler, 1.0);
  Vector midpoint = {1.0, 2.0, 3.0};
  Tavik::IntegrateBackwardRungeKutta2(identity, midpoint, 2.0);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(std::isfinite(euler[i]));
    EXPECT_FALSE(std::isfinite(midpoint[i]));
  }
}

// ------------------------------------------------------ broken preconditions

TEST(TavikDeathTest, BrokenPreconditionsAbortBeforeTouchingStorage) {
  // These strings must appear word for word in the output of the dying process, so renaming a
  // parameter or rewording a condition in the library requires the same change here.
  const char* square = "a.number_of_rows == a.number_of_columns";
  const char* non_empty = "a.number_of_columns > 0";
  const char* rhs_length = "b.size() >= a.number_of_columns";
  const char* pivot_length = "pivot_index.size() == a.number_of_columns";
  const char* state_length = "y.size() == a.number_of_columns";
  const char* element_count = "the_values.size() == ElementCount(rows, columns)";
  const Matrix<double> two(2, 2, {2, 1, 1, 2});
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* condition;
  };
  // A 0x0 matrix passes the square test, so it reaches the check for being non-empty. The long
  // pivot list comes with a b of length 3, which is allowed, leaving the list as the only
  // offender. AddValue on an empty matrix breaks both index conditions and expects the row
  // message, so the row must be checked first.
  const Case cases[] = {
      {"factorise 2x3", [] { Matrix<double> m(2, 3, 1.0); Tavik::LUDecomposition(m); }, square},
      {"factorise 0x0", [] { Matrix<double> m; Tavik::LUDecomposition(m); }, non_empty},
      {"substitute 3x2",
       [] { Tavik::ForwardBackSubstitution(Matrix<double>(3, 2, 1.0), {0, 1}, Vector(3)); },
       square},
      {"substitute 0x0", [] { Tavik::ForwardBackSubstitution(Matrix<double>(), {}, Vector()); },
       non_empty},
      {"short pivot list", [&] { Tavik::ForwardBackSubstitution(two, {0}, Vector(2)); },
       pivot_length},
      {"long pivot list", [&] { Tavik::ForwardBackSubstitution(two, {0, 1, 0}, Vector(3)); },
       pivot_length},
      {"pivot entry outside", [&] { Tavik::ForwardBackSubstitution(two, {0, 3}, Vector(3)); },
       "pivot_index[i] < a.number_of_columns"},
      {"substitute short b", [&] { Tavik::ForwardBackSubstitution(two, {0, 1}, Vector(1)); },
       rhs_length},
      {"solve 2x3", [] { Matrix<double> m(2, 3, 1.0); Tavik::SolveDenseMatrixDirect(m, Vector(3)); },
       square},
      {"solve short b", [&] { Matrix<double> m(two); Tavik::SolveDenseMatrixDirect(m, Vector(1)); },
       rhs_length},
      {"backward Euler short y", [&] { Vector y(1); Tavik::IntegrateBackwardEuler(two, y, 0.1); },
       state_length},
      {"backward Euler long y", [&] { Vector y(3); Tavik::IntegrateBackwardEuler(two, y, 0.1); },
       state_length},
      {"midpoint short y",
       [&] { Vector y(1); Tavik::IntegrateBackwardRungeKutta2(two, y, 0.1); }, state_length},
      {"midpoint long y",
       [&] { Vector y(3); Tavik::IntegrateBackwardRungeKutta2(two, y, 0.1); }, state_length},
      {"GetValue row", [] { Matrix<double>(2, 3, 1.0).GetValue(2, 0); }, "row < number_of_rows"},
      {"SetValue column", [] { Matrix<double>(2, 3, 1.0).SetValue(0, 3, 1.0); },
       "column < number_of_columns"},
      {"AddValue row", [] { Matrix<double>(2, 3, 1.0).AddValue(5, 1, 1.0); },
       "row < number_of_rows"},
      {"AddValue on empty", [] { Matrix<double>().AddValue(0, 0, 1.0); }, "row < number_of_rows"},
      {"construct from short vector", [] { Matrix<double>(2, 2, Vector{1, 2, 3}); },
       element_count},
      {"assign long vector", [] { Matrix<double> m; m.Assign(1, 2, Vector{1, 2, 3}); },
       element_count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call runs in a child process, so an abort there does not stop the loop. The conditions
    // contain brackets, dots and parentheses, which have a special meaning in the regular
    // expression that EXPECT_DEATH takes.
    EXPECT_DEATH(c.run(), testsupport::RegexQuote(c.condition));
  }
}

}  // namespace
