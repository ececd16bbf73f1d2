#ifndef FNV_FITREPORT_H
#define FNV_FITREPORT_H

#include <string>

#include "FitCommand.h"
#include "FitFile.h"
#include "ResultSet.h"

// The results of a fit: the report on standard output and the files in the
// output folder (fitted-material.toml, fit-report.json, NAME.tsv, and unless
// the figures are left out NAME.png against time for a record with time,
// NAME-stretch.png or NAME-shear.png against the record's control,
// fit-overview.png of every standard mode with the predictions, and with
// profiles fit-profile.png).
class FitReport {
public:
  // Before the fit: no two experiments write one file, no result file would
  // replace an input (InputError), and FOLDER is a folder or absent
  // (OutputError).
  static void CheckFolder(const std::string& folder, const FitSetup& setup, bool figures, bool profile = false);
  // The text report; error bars only when the fit converged and the
  // parameters are identifiable, and then also the correlations. files: the
  // names written in folder; none when the writing failed. An empty folder:
  // a fit that writes no files, and no line about them.
  static std::string Text(const FitSetup& setup, const FitOutcome& outcome, const std::string& folder,
                          const std::vector<std::string>& files);
  static std::string Json(const FitSetup& setup, const FitOutcome& outcome);
  // time (a record with time), a record's force and displacement as
  // written, the controls, measured, model, residual (model - measured),
  // and when rows are left out of the fit whether each is fitted,
  // tab-separated; headers in the stated units.
  static std::string Table(const FitExperiment& experiment, const ExperimentFit& fit,
                           const QuantityUnits& units = QuantityUnits());
  // Every file, the figures drawn, under temporary names in the set, then
  // all committed; returns their names. Throws OutputError naming the path.
  static std::vector<std::string> Write(ResultSet& results, const FitSetup& setup, const FitOutcome& outcome,
                                        bool figures);
  // Result file names in the folder (with profile: fit-profile.png too).
  static std::vector<std::string> Files(const FitSetup& setup, bool figures, bool profile = false);
  // The figure of the stress against the record's control.
  static std::string ControlFigure(const FitExperiment& experiment);
  // The gnuplot script of fit-overview.png: a panel per standard mode with
  // its records as points, the predictions as lines and their bands shaded,
  // and where a band is missing a label saying why.
  static std::string OverviewScript(const FitSetup& setup, const FitOutcome& outcome);
  // The gnuplot script of fit-profile.png: a panel per profiled parameter,
  // D against its value with the threshold and the interval's closed ends.
  static std::string ProfileScript(const FitSetup& setup, const FitOutcome& outcome);
};

#endif
