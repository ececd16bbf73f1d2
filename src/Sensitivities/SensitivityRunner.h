#ifndef FNV_SENSITIVITYRUNNER_H
#define FNV_SENSITIVITYRUNNER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoadingHistory.h"
#include "Material.h"
#include "TestModes.h"

// The stress history of one material point together with its exact
// derivatives with respect to chosen material parameters, in one forward
// pass: the model's update (FNVUpdate) over dual numbers, which carries the
// derivatives of Be, of the viscosity's internal variable q and of every
// stress from step to step through the Runge–Kutta stages. The stress values
// equal HistoryRunner's to the last bit, row for row, in every mode,
// response and measure; the rows are checked as HistoryRunner checks them
// and a row it rejects is rejected here with the same StepError. Between
// histories q (with its derivatives) and the Mullins maximum carry over, as
// in HistoryRunner.
class SensitivityRunner {
public:
  using Measure = StressMeasure;
  static constexpr int kMaxParameters = 14;

  // After each step: the row, its stress (row-major, 9 values) and the
  // derivatives, component c = 3i + j by parameter k at derivatives[c p + k].
  using Sink = std::function<void(std::size_t row, const double* stress, const double* derivatives)>;

  // `parameters`: per differentiation parameter the material keys it sets
  // (one, or a key and the key tied to it). Throws std::invalid_argument for
  // a material that Material::Configure refuses, an unknown key, or more
  // than kMaxParameters parameters.
  SensitivityRunner(const Material& material, const std::vector<std::vector<std::string>>& parameters,
                    Measure measure);
  ~SensitivityRunner();

  int Parameters() const { return parameters; }
  void SetMeasure(Measure next);
  // One history, row by row; throws StepError as HistoryRunner::Run does.
  void Run(const LoadingHistory& history, const Sink& sink);

  struct Engine;

private:
  int parameters;
  Measure measure;
  std::unique_ptr<Engine> engine;
};

#endif
