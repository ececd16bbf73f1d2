#include "NumberFormat.h"

#include <charconv>
#include <cstdio>

NumberFormat::NumberFormat(int precision) : precision(precision) {}

void NumberFormat::Append(std::string& out, double value) const {
  char buffer[64];
  if (precision <= 0) {
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    return;
  }
  // %g is the conversion behind a stream's default floating-point format.
  const int length = std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  out.append(buffer, static_cast<std::size_t>(length));
}
