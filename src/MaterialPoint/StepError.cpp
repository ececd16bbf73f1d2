/*
 * Places the reason at the row's source line, keeping it bare too.
 */
#include "StepError.h"

StepError::StepError(const LoadingHistory& history, std::size_t row, const std::string& reason)
    : InputError(InputError::AtPlace(history.Source(), history.Line(row), 1, reason).what()), row(row),
      reason(reason) {}
