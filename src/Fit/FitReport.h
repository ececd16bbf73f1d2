#ifndef FNV_FITREPORT_H
#define FNV_FITREPORT_H

#include <string>

#include "FitCommand.h"
#include "FitFile.h"

// The results of a fit: the report on standard output and the files in the
// output folder (fitted-material.toml, fit-report.json, NAME.tsv, NAME.png
// against time for a record with time, NAME-stretch.png or NAME-shear.png
// against the record's control, and fit-overview.png of every standard mode
// with the predictions).
class FitReport {
public:
  // Before the fit: FOLDER is a folder or absent, and no result file would
  // replace an input. InputError for the latter, OutputError for the former.
  static void CheckFolder(const std::string& folder, const FitSetup& setup);
  // The text report; error bars only when the fit converged and the
  // parameters are identifiable, and then also the correlations.
  static std::string Text(const FitSetup& setup, const FitOutcome& outcome, const std::string& folder);
  static std::string Json(const FitSetup& setup, const FitOutcome& outcome);
  // time (a record with time), the controls, measured, model, residual
  // (model - measured), tab-separated.
  static std::string Table(const FitExperiment& experiment, const ExperimentFit& fit);
  // Writes every file (texts first, each under a temporary name, then the
  // figures); throws OutputError naming the path.
  static void Write(const std::string& folder, const FitSetup& setup, const FitOutcome& outcome);
  // Result file names in the folder.
  static std::vector<std::string> Files(const FitSetup& setup);
  // Whether the first control of a record reverses.
  static bool Reverses(const FitExperiment& experiment);
  // The figure of the stress against the record's control.
  static std::string ControlFigure(const FitExperiment& experiment);
  // The gnuplot script of fit-overview.png: a panel per standard mode with
  // its records as points, the predictions as lines and their bands shaded,
  // and where a band is missing a label saying why.
  static std::string OverviewScript(const FitSetup& setup, const FitOutcome& outcome);
};

#endif
