#ifndef TAVIK_MATRIX_H
#define TAVIK_MATRIX_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "AlwaysAssert.h"

namespace Tavik {

// Dense matrix stored row after row in one flat vector: element (r, c) is
// values[r * number_of_columns + c]. Invariant: values holds exactly
// number_of_rows * number_of_columns elements; every member keeps it.
template <typename T>
class Matrix {
public:
  std::vector<T> values;
  std::uint32_t number_of_rows = 0;
  std::uint32_t number_of_columns = 0;

  Matrix() = default;

  Matrix(unsigned int rows, unsigned int columns, T the_value)
      : values(ElementCount(rows, columns), the_value),
        number_of_rows(rows),
        number_of_columns(columns) {}

  Matrix(unsigned int rows, unsigned int columns, const std::vector<T>& the_values)
      : values(the_values), number_of_rows(rows), number_of_columns(columns) {
    ALWAYS_ASSERT(the_values.size() == ElementCount(rows, columns));
  }

  ~Matrix() = default;

  Matrix(const Matrix& other) = default;

  Matrix& operator=(const Matrix& other) = default;

  // The source is left an empty 0 x 0 matrix, so that it still satisfies
  // the size invariant.
  Matrix(Matrix&& other) noexcept
      : values(std::move(other.values)),
        number_of_rows(std::exchange(other.number_of_rows, 0)),
        number_of_columns(std::exchange(other.number_of_columns, 0)) {
    other.values.clear();
  }

  Matrix& operator=(Matrix&& other) noexcept {
    if (this != &other) {
      values = std::move(other.values);
      other.values.clear();
      number_of_rows = std::exchange(other.number_of_rows, 0);
      number_of_columns = std::exchange(other.number_of_columns, 0);
    }
    return *this;
  }

  void Assign(unsigned int rows, unsigned int columns, T the_value) {
    values.assign(ElementCount(rows, columns), the_value);
    number_of_rows = rows;
    number_of_columns = columns;
  }

  void Assign(unsigned int rows, unsigned int columns, const std::vector<T>& the_values) {
    ALWAYS_ASSERT(the_values.size() == ElementCount(rows, columns));
    values = the_values;
    number_of_rows = rows;
    number_of_columns = columns;
  }

  T GetValue(unsigned int row, unsigned int column) { return values[ElementIndex(row, column)]; }

  void SetValue(unsigned int row, unsigned int column, T the_value) {
    values[ElementIndex(row, column)] = the_value;
  }

  void AddValue(unsigned int row, unsigned int column, T the_value) {
    const std::size_t k = ElementIndex(row, column);
    values[k] = values[k] + the_value;
  }

  void MultiplyByConstant(T the_constant) {
    for (T& element : values) element = element * the_constant;
  }

  // Same walk as AddConstantToDiagonal; sets the elements instead of adding.
  void SetDiagonalValues(T the_value, unsigned int offset, bool upper_triangle) {
    WalkDiagonal(offset, upper_triangle, [&](T& element) { element = the_value; });
  }

  // Upper: the diagonal starting at (0, offset); lower: at (offset, 0). The
  // walk stops at the first edge of the matrix.
  void AddConstantToDiagonal(T the_value, unsigned int offset, bool upper_triangle) {
    WalkDiagonal(offset, upper_triangle, [&](T& element) { element = element + the_value; });
  }

private:
  static std::size_t ElementCount(unsigned int rows, unsigned int columns) {
    return static_cast<std::size_t>(rows) * columns;
  }

  std::size_t ElementIndex(unsigned int row, unsigned int column) const {
    ALWAYS_ASSERT(row < number_of_rows);
    ALWAYS_ASSERT(column < number_of_columns);
    return static_cast<std::size_t>(row) * number_of_columns + column;
  }

  template <typename Visit>
  void WalkDiagonal(unsigned int offset, bool upper_triangle, Visit visit) {
    std::size_t row = upper_triangle ? 0 : offset;
    std::size_t column = upper_triangle ? offset : 0;
    for (; row < number_of_rows && column < number_of_columns; ++row, ++column) {
      visit(values[row * number_of_columns + column]);
    }
  }
};

}  // namespace Tavik

#endif
