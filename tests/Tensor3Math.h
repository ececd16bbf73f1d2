#ifndef QUORVEL_TESTS_TENSOR3MATH_H
#define QUORVEL_TESTS_TENSOR3MATH_H

#include "HelperFunction.h"

// The plain 3x3 products that the tests form their expectations with,
// independent of the code under test: sums over k in increasing order.
namespace tensor3math {

inline Tensor3 Product(const Tensor3& a, const Tensor3& b) {
  Tensor3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline Tensor3 Transposed(const Tensor3& a) {
  Tensor3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

}  // namespace tensor3math

#endif
