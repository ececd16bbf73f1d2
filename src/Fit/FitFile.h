#ifndef FNV_FITFILE_H
#define FNV_FITFILE_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "NumericTable.h"
#include "Parameter.h"
#include "QuantityUnits.h"

// One measured stress series: its loading history (any test mode and
// response), the measured stress component of every row, and how its
// residuals are weighted. A biaxial record that measures both 11 and 22 is
// two series, "NAME-11" and "NAME-22", weighted as records of their own; the
// second shares the first's run of the model (sharesRun).
struct FitExperiment {
  std::string name;   // for files and reports
  std::string data;   // the data file as the fit file names it, resolved
  HistoryRunner::Measure measure = HistoryRunner::Measure::Cauchy;
  LoadingHistory history{TestMode::Uniaxial, ""};
  Component component;  // the recorded stress component
  bool sharesRun = false;
  std::vector<double> measured;
  double noise = 0.0;   // stated standard deviation of the stress, 0: none
  double weight = 1.0;  // relative weight when no noise is stated
  std::string chain;    // experiments of one chain run through one model
  // Residual factor: r_i = factor * (model_i - measured_i).
  double factor = 0.0;
  double scale = 0.0;  // RMS of the measured stress over the fitted rows

  // Per row: 1 when its residual is fitted, 0 when the model runs through
  // it but its residual is left out (empty: every row fitted); and why rows
  // are left out, one line per rule ("rows 1-20: 20 rows").
  std::vector<char> fitted;
  std::vector<std::string> leftOut;
  bool Fitted(std::size_t row) const { return fitted.empty() || fitted[row] != 0; }
  std::size_t FittedRows() const;
  // The file lines of rows dropped for repeating the previous row's time.
  std::vector<std::size_t> droppedLines;

  // A record of force and displacement: those columns as written, beside
  // the stretch and nominal stress derived from them, and the conversion in
  // words; none for a record of stress and stretch.
  struct RawColumn {
    std::string name;  // "displacement_1", "force"
    std::string unit;  // the stated unit (length, or force as its units line gives it), or empty
    std::vector<double> values;
  };
  std::vector<RawColumn> raw;
  std::string conversion;
  // The units of the record's fields from the data file's units line, as
  // "time (s)"; reported, never applied.
  std::vector<std::string> fileUnits;
};


// A free parameter: its material-file key, the key the law ties to it (the
// Humphrey exponents; empty when untied), its bounds and its solver form.
struct FitParameter {
  std::string key;
  std::string tied;
  LeastSquares::Parameter solver;
};

struct FitSetup {
  std::string path;
  std::string material_path;
  Material material;  // the start
  std::vector<FitParameter> parameters;
  std::vector<FitExperiment> experiments;
  QuantityUnits units;
  int max_iterations = 100;
  // [predictions] measure: the stress measure of every standard mode's
  // prediction; none: each mode's first record's, else nominal.
  std::optional<HistoryRunner::Measure> prediction_measure;
  // The Jacobian from the model's exact sensitivities; false: central
  // differences (two runs per free parameter).
  bool exact_jacobian = true;
};

// Where the material and the data files that a fit file names come from:
// by default the files themselves (MaterialFile::Read, NumericTable::Read);
// a caller with them in memory hands them over by their resolved names.
struct FitSources {
  std::function<Material(const std::string& path)> material;
  std::function<NumericTable(const std::string& path, const NumericTable::Layout& layout)> data;
};

// The fit file (TOML), read and checked whole before the fit:
//   material = "start.toml"              (relative to the fit file)
//   [solver] max_iterations = 100        (optional)
//   [predictions] measure = "pk2"        (optional; default each mode's records' measure, else nominal)
//            jacobian = "exact" | "central" (optional, default "exact")
//   [[parameter]] key = "viscous.c1", lower = 0.1, upper = 10, form = "log" | "linear"
//   [[experiment]] data = "run.csv", measure = "cauchy" | "pk1" | "pk2" | "nominal",
//                  mode = "uniaxial" | "equibiaxial" | "biaxial" | "pure-shear" |
//                         "simple-shear" | "general", response = "full" |
//                         "equilibrium" | "instantaneous", component = "22" or
//                  ["11", "22"] (biaxial, general), free_face = 3 (general),
//                  noise = 0.01 or weight = 1, columns = [1, 2, 3] or header names,
//                  chain = "specimen-A", name = "run",
//                  header_lines = 2 (lines at the top to skip unread),
//                  repeated_times = "error" | "drop",
//                  area = 2.0, gauge_length = 20.0 (or thickness, simple
//                  shear; [A1, A2] and [L1, L2] biaxial): the record's
//                  fields are then displacement and force,
//                  leave_out_rows = [1, 20] or [[1, 20], [90, 99]],
//                  leave_out_times = [0, 5] or pairs,
//                  leave_out_below = 0.01, leave_out_column = "force"
//   [units] stress = "kPa", time = "s", length = "mm"  (optional)
// Every defect is an InputError naming the file, line and key; a starting
// material at which the model cannot run a chain is one too, naming the
// experiment and its row.
class FitFile {
public:
  static FitSetup Read(const std::string& path);
  static FitSetup Parse(const std::string& path, const std::string& text);
  static FitSetup Parse(const std::string& path, const std::string& text, const FitSources& sources);

  // The experiments in residual blocks: each chain in file order, in the
  // order of its first experiment; an unchained experiment alone, with the
  // series that share its run.
  static std::vector<std::vector<const FitExperiment*>> Chains(const FitSetup& setup);

  // Runs the experiments of the chain in order on one runner (one model) at
  // the material, as fnv drive runs histories: the axial stress of every row
  // of each in `stress`. Returns the experiment at a row of which the model
  // cannot go on (StepError), with the error's message in `problem`, or none.
  static const FitExperiment* RunChain(const Material& material,
                                       const std::vector<const FitExperiment*>& chain,
                                       std::vector<std::vector<double>>& stress, std::string& problem);
};

#endif
