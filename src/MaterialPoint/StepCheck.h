#ifndef FNV_STEPCHECK_H
#define FNV_STEPCHECK_H

#include <cstddef>
#include <optional>

#include "LoadingHistory.h"
#include "Material.h"

// The model advances the internal variable q of its nonlinear viscosity by
// one explicit Euler step per row,
//   q <- q + dt ((1 - q) zeta |D| - q / tau_q),
// which keeps q in [0, 1] (and so tau_k between tau_min and tau_max, and the
// viscosity positive) only while dt (1/tau_q + zeta |D|) <= 1. A longer step
// makes q overshoot and oscillate, and can drive the viscosity below zero,
// where the model stops with an assertion. This check finds the first row of
// a history that breaks the bound, before anything is computed.
class StepCheck {
public:
  struct Problem {
    std::size_t row;
    double factor;  // dt (1/tau_q + zeta |D|) of that row, above 1
  };
  // None for a constant viscosity.
  static std::optional<Problem> FirstTooLongStep(const Material& material, const LoadingHistory& history);
  // The message of a problem: "FILE:LINE:1: ...".
  static std::string Message(const LoadingHistory& history, const Problem& problem);
};

#endif
