#ifndef FNV_FITCOMMAND_H
#define FNV_FITCOMMAND_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FitFile.h"
#include "LeastSquaresProblem.h"
#include "Predictions.h"

namespace CLI {
class App;
}

// Per experiment, at the fitted parameters.
struct ExperimentFit {
  std::vector<double> model;  // stress of every row
  double rms = 0.0;           // sqrt(mean((model - measured)^2)), stress units
  double nrmse = 0.0;         // rms / (max - min of the measured stress)
  double r2 = 0.0;            // 1 - SS_res / SS_tot (about the measured mean)
  // Serial correlation of its residuals in row order (its variance group in
  // the fit's statistics).
  LeastSquares::ResidualDiagnostics diagnostics;
};

struct FitOutcome {
  LeastSquares::Result result;
  Material fitted;
  std::vector<ExperimentFit> experiments;  // in fit-file order
  std::vector<Prediction> predictions;     // the standard modes' quasi-static responses
  std::vector<StabilityCheck> stability;   // for a fitted law that can lose stability
  int threads = 1;
  // The problem solved and its options, for profiling after the fit.
  std::shared_ptr<const LeastSquares::LeastSquaresProblem> problem;
  LeastSquares::SolveOptions solve;
  // With --profile: of every free parameter, in fit-file order; else none.
  std::vector<LeastSquares::ParameterProfile> profiles;
};

// `fnv fit FIT.toml [-o FOLDER] [--threads N] [--jacobian exact|central] [--quiet] [--no-figures]
// [--profile]`: the parameters of a material identified from measured records, with their statistics.
class FitCommand {
public:
  struct Options {
    std::string fit;
    std::string folder = "fit-output";
    int threads = 0;  // 0: DefaultThreads of the fit
    bool quiet = false;
    bool figures = true;
    std::string jacobian;  // "exact", "central"; empty: the fit file's choice
    bool profile = false;  // the profile intervals too
  };

  explicit FitCommand(CLI::App& program);
  bool Chosen() const;
  // Exit status: 0 done (whatever the fit's verdict), 1 a result could not
  // be written, 2 bad input (a start the model cannot run among it),
  // reported before the fit. The output folder is made and checked before
  // the fit, and once the fit ran its report goes to standard output
  // whatever fails after it.
  int Run() const;
  static int Run(const Options& options);

  // The fit itself: one residual block per chain (or unchained experiment),
  // solved and evaluated at the end, with the predictions of the standard
  // modes and their stability.
  static FitOutcome Fit(const FitSetup& setup, int threads,
                        const std::function<void(const LeastSquares::Progress&)>& progress = {});

  // Threads of a fit without --threads: one per kRowsPerThread model rows of
  // one evaluation (the rows of every experiment), at least one and at most
  // the machine's cores. Each evaluation starts its threads afresh, which
  // costs more than a small fit's rows (a few hundred quasi-static rows take
  // well under a millisecond).
  static constexpr std::size_t kRowsPerThread = 2000;
  static int DefaultThreads(const FitSetup& setup);

  // The profile of every free parameter about a fit that ran, into
  // outcome.profiles: refits with the fit's options, `step` after each,
  // `progress` every refit's iterations (each none when empty).
  static void Profile(FitOutcome& outcome, const std::function<void(const LeastSquares::ProfileStep&)>& step = {},
                      const std::function<void(const LeastSquares::Progress&)>& progress = {});

private:
  CLI::App* command;
  Options options;
  bool noFigures = false;
};

#endif
