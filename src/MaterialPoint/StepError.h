#ifndef FNV_STEPERROR_H
#define FNV_STEPERROR_H

#include <cstddef>
#include <string>

#include "InputError.h"
#include "LoadingHistory.h"

// A row of a loading history that the model cannot compute with the
// material: "FILE:LINE:1: reason", the history's file and the row's line.
class StepError : public InputError {
public:
  StepError(const LoadingHistory& history, std::size_t row, const std::string& reason);

  std::size_t Row() const { return row; }
  // The reason alone, without the place.
  const std::string& Reason() const { return reason; }

private:
  std::size_t row;
  std::string reason;
};

#endif
