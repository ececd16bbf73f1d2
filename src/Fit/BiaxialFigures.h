#ifndef FNV_BIAXIALFIGURES_H
#define FNV_BIAXIALFIGURES_H

#include <string>
#include <utility>
#include <vector>

#include "FitCommand.h"
#include "FitFile.h"

// The figures of biaxial records: a record's series (its 11 and 22 stresses,
// measured and fitted) in one figure, each stress against its own stretch
// (S11 against λ1, S22 against λ2) or against time, and fit-biaxial.png with
// a panel per record of the fit.
class BiaxialFigures {
public:
  static constexpr const char* kOverview = "fit-biaxial.png";

  // One biaxial record: its name (the series' name without "-11", "-22")
  // and its series in the setup, in order.
  struct Record {
    std::string name;
    std::vector<std::size_t> series;
  };
  // A series' stress in its measure's symbol ("S_{11}"), for labels
  // (gnuplot's enhanced text).
  static std::string Symbol(const FitExperiment& series);
  // The biaxial records of the setup, in fit-file order.
  static std::vector<Record> Records(const FitSetup& setup);
  // The record whose lead series is experiment k (its first), or none.
  static const Record* LeadOf(const std::vector<Record>& records, std::size_t k);
  // Whether experiment k is a series of a biaxial record (drawn with it).
  static bool Drawn(const FitSetup& setup, std::size_t k);
  // The record's figure files: NAME.png against time (a record with time),
  // NAME-stretch.png.
  static std::vector<std::string> Files(const FitExperiment& lead, const std::string& name);
  // The stretch a series' stress is drawn against: λ1 for 11, λ2 for 22.
  static std::size_t ControlOf(const FitExperiment& series);

  // The record's figure: its script, which reads 'data.tsv', and that file
  // (a block per series, two blank lines apart: x, measured, fitted).
  static std::string Script(const FitSetup& setup, const Record& record, bool againstTime);
  static std::string Data(const FitSetup& setup, const FitOutcome& outcome, const Record& record, bool againstTime);
  // fit-biaxial.png: a panel per record against stretch, data 'record-R.tsv'.
  static std::string OverviewScript(const FitSetup& setup, const std::vector<Record>& records);
  static std::vector<std::pair<std::string, std::string>> OverviewData(const FitSetup& setup,
                                                                       const FitOutcome& outcome,
                                                                       const std::vector<Record>& records);
  // The plot clauses of one record's series from `file` (model lines first,
  // the measured points over them).
  static std::vector<std::string> Plots(const FitSetup& setup, const Record& record, const std::string& file);
};

#endif
