#ifndef TAVIK_MATRIXSOLVERDIRECT_H
#define TAVIK_MATRIXSOLVERDIRECT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AlwaysAssert.h"
#include "Matrix.h"

namespace Tavik {

// Factorises the square matrix a in place, column by column (Crout order),
// with partial pivoting on the largest magnitude; a later row takes the pivot
// only when strictly larger. Afterwards a holds the unit lower factor below
// the diagonal and the upper factor on and above it, in pivoted row order;
// entry r of the returned list is the input row now in row r. A zero pivot
// is not detected: it yields non-finite factors.
template <typename T>
std::vector<std::uint32_t> LUDecomposition(Matrix<T>& a) {
  ALWAYS_ASSERT(a.number_of_rows == a.number_of_columns);
  ALWAYS_ASSERT(a.number_of_columns > 0);
  using std::abs;
  const std::size_t n = a.number_of_columns;
  std::vector<T>& v = a.values;
  auto at = [&v, n](std::size_t i, std::size_t j) -> T& { return v[i * n + j]; };

  std::vector<std::uint32_t> pivot_index(n);
  for (std::size_t r = 0; r < n; ++r) pivot_index[r] = static_cast<std::uint32_t>(r);

  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      T s = T(0);
      for (std::size_t k = 0; k < i; ++k) s = s + at(i, k) * at(k, j);
      at(i, j) = at(i, j) - s;
    }

    std::size_t p = j;
    T largest = abs(at(j, j));
    for (std::size_t i = j + 1; i < n; ++i) {
      T s = T(0);
      for (std::size_t k = 0; k < j; ++k) s = s + at(i, k) * at(k, j);
      at(i, j) = at(i, j) - s;
      if (abs(at(i, j)) > largest) {
        p = i;
        largest = abs(at(i, j));
      }
    }

    if (p != j) {
      std::swap(pivot_index[j], pivot_index[p]);
      std::swap_ranges(v.begin() + j * n, v.begin() + (j + 1) * n, v.begin() + p * n);
    }

    for (std::size_t i = j + 1; i < n; ++i) at(i, j) = at(i, j) / at(j, j);
  }
  return pivot_index;
}

// Solves the unfactorised system from a in packed LU form and its pivot list.
// The result has the length of b; entries beyond n are b's, unchanged.
template <typename T>
std::vector<T> ForwardBackSubstitution(const Matrix<T>& a,
                                       const std::vector<std::uint32_t>& pivot_index,
                                       const std::vector<T>& b) {
  ALWAYS_ASSERT(a.number_of_rows == a.number_of_columns);
  ALWAYS_ASSERT(a.number_of_columns > 0);
  ALWAYS_ASSERT(pivot_index.size() == a.number_of_columns);
  ALWAYS_ASSERT(b.size() >= a.number_of_columns);
  const std::size_t n = a.number_of_columns;
  const std::vector<T>& v = a.values;

  std::vector<T> x(b);
  for (std::size_t i = 0; i < n; ++i) {
    ALWAYS_ASSERT(pivot_index[i] < a.number_of_columns);
    x[i] = b[pivot_index[i]];
  }

  for (std::size_t i = 0; i < n; ++i) {
    T s = T(0);
    for (std::size_t j = 0; j < i; ++j) s = s - v[i * n + j] * x[j];
    x[i] = x[i] + s;
  }

  for (std::size_t i = n; i-- > 0;) {
    T s = x[i];
    for (std::size_t j = i + 1; j < n; ++j) s = s - v[i * n + j] * x[j];
    x[i] = s / v[i * n + i];
  }
  return x;
}

// Solves a * x = b; a is overwritten by its LU factors.
template <typename T>
std::vector<T> SolveDenseMatrixDirect(Matrix<T>& a, const std::vector<T>& b) {
  const std::vector<std::uint32_t> pivot_index = LUDecomposition(a);
  return ForwardBackSubstitution(a, pivot_index, b);
}

}  // namespace Tavik

#endif
