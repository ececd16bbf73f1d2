#ifndef TAVIK_MATRIXOPERATIONS_H
#define TAVIK_MATRIXOPERATIONS_H

#include <cstddef>
#include <vector>

#include "Matrix.h"

namespace Tavik {

// b = a * x. An empty operand or a column count that differs from the length
// of x gives an empty result. Walks a.values once, in storage order.
template <typename T>
std::vector<T> MatrixVectorProduct(const Matrix<T>& a, const std::vector<T>& x) {
  if (a.number_of_rows == 0 || a.number_of_columns == 0 || x.empty()) return {};
  if (a.number_of_columns != x.size()) return {};
  std::vector<T> b(a.number_of_rows, T(0));
  std::size_t k = 0;
  for (std::size_t r = 0; r < a.number_of_rows; ++r) {
    for (std::size_t c = 0; c < a.number_of_columns; ++c, ++k) {
      b[r] = b[r] + a.values[k] * x[c];
    }
  }
  return b;
}

}  // namespace Tavik

#endif
