/*
 * Turns the biaxial experiments of a fit into gnuplot scripts and the tab-separated data they
 * read. Experiments are first grouped into records, which hold indices into setup.experiments and
 * so belong to the setup they were made from. Scripts and data meet by position: series k of a
 * record is block k of its data file, with x, measured and fitted in columns 1 to 3, so the order
 * on one side cannot change without the other. The same clauses and data serve a record's own
 * figure and its panel in the overview.
 */
#include "BiaxialFigures.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Gnuplot.h"
#include "NumberFormat.h"

namespace {

// Measured points and fitted lines of a series: 11 blue, 22 red, others on.
const char* Colour(std::size_t k) {
  static const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
  // Wraps around, so a fifth series would be blue again.
  return colours[k % 4];
}

const char* const kStretchLabel = "stretch {/Symbol l}_1 (11), {/Symbol l}_2 (22)";

// The y label of a record: its series' symbols.
std::string StressLabel(const FitSetup& setup, const BiaxialFigures::Record& record) {
  // Two PK2 series give "S_{11}, S_{22}" followed by the unit. The units are those of the whole
  // setup, so one label fits both series.
  std::string label;
  for (std::size_t k = 0; k < record.series.size(); ++k)
    label += (k ? ", " : "") + BiaxialFigures::Symbol(setup.experiments[record.series[k]]);
  return label + " " + Gnuplot::UnitLabel(setup.units.Stress());
}

}  // namespace

std::string BiaxialFigures::Symbol(const FitExperiment& e) {
  // Components count from 0 and labels from 1: i = j = 0 becomes _{11}.
  const std::string ij = "_{" + std::to_string(e.component.i + 1) + std::to_string(e.component.j + 1) + "}";
  switch (e.measure) {
    case HistoryRunner::Measure::PK1: return "P" + ij;
    case HistoryRunner::Measure::PK2: return "S" + ij;
    case HistoryRunner::Measure::Nominal: return "N" + ij;
    default: return "{/Symbol s}" + ij;
  }
}

std::vector<BiaxialFigures::Record> BiaxialFigures::Records(const FitSetup& setup) {
  std::vector<Record> records;
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    if (e.history.Mode() != TestMode::Biaxial) continue;
    // A series joins the last record only if it shares the run and directly follows that record's
    // last series. With biaxial experiments 2 and 3, where 3 shares the run, the record is {2, 3};
    // if experiment 3 were of another mode, a sharing experiment 4 would open a record of its own.
    if (e.sharesRun && !records.empty() && records.back().series.back() + 1 == k) {
      records.back().series.push_back(k);
      continue;
    }
    // The name is provisional: "sheet-11" is cut to "sheet" below once a second series has joined,
    // while a record of one series keeps its name whole.
    records.push_back({e.name, {k}});
  }
  // A record of several series takes the name the fit file gives it: the
  // series' names less the "-ij" added to them.
  for (Record& record : records)
    if (record.series.size() > 1) record.name = record.name.substr(0, record.name.size() - 3);
  return records;
}

// Null for the later series of a record, so a caller that walks the experiments can draw each
// record once, at its lead. The pointer refers into the caller's vector and lasts only as long as
// that vector is left unchanged.
const BiaxialFigures::Record* BiaxialFigures::LeadOf(const std::vector<Record>& records, std::size_t k) {
  for (const Record& record : records)
    if (record.series.front() == k) return &record;
  return nullptr;
}

bool BiaxialFigures::Drawn(const FitSetup& setup, std::size_t k) {
  return setup.experiments[k].history.Mode() == TestMode::Biaxial;
}

std::vector<std::string> BiaxialFigures::Files(const FitExperiment& lead, const std::string& name) {
  std::vector<std::string> files;
  if (lead.history.Timed()) files.push_back(name + ".png");
  files.push_back(name + "-stretch.png");
  return files;
}

std::size_t BiaxialFigures::ControlOf(const FitExperiment& series) {
  const Component& c = series.component;
  // 0 selects the first stretch and 1 the second. A component with no stretch of its own here,
  // such as 12 or 33, is drawn against the first.
  return c.i == c.j && c.i < 2 ? static_cast<std::size_t>(c.i) : 0;
}

std::vector<std::string> BiaxialFigures::Plots(const FitSetup& setup, const Record& record, const std::string& file) {
  std::vector<std::string> fitted, measured;
  for (std::size_t k = 0; k < record.series.size(); ++k) {
    const FitExperiment& e = setup.experiments[record.series[k]];
    // gnuplot counts data blocks from 0, as k does, so this picks the block that Data writes for
    // the same series.
    const std::string index = file + " index " + std::to_string(k);
    const std::string who = Symbol(e);
    fitted.push_back(index + " using 1:3 with lines lw 1.5 lc rgb '" + Colour(k) + "' title 'fitted " + who + "'");
    measured.push_back(index + " using 1:2 with points pt " + std::to_string(k == 0 ? 7 : 5) +
                       " ps 0.5 lc rgb '" + Colour(k) + "' title 'measured " + who + "'");
  }
  // gnuplot draws clauses in order, so the points must come last to lie over the lines. Two series
  // give four clauses: fitted 11, fitted 22, measured 11, measured 22.
  fitted.insert(fitted.end(), measured.begin(), measured.end());
  return fitted;
}

std::string BiaxialFigures::Script(const FitSetup& setup, const Record& record, bool againstTime) {
  std::ostringstream gp;
  // The enhanced terminal is what renders _{11} and {/Symbol l}. The title is set noenhanced
  // because an underscore in a record's name would otherwise become a subscript.
  gp << "set terminal pngcairo size 900,600 enhanced font 'DejaVu Sans,13' linewidth 1.6\n"
     << "set output 'figure.png'\n"
     << "set datafile separator '\\t'\n"
     << "set title '" << Gnuplot::Label(record.name) << ": measured and fitted, biaxial' noenhanced\n"
     << "set xlabel '" << (againstTime ? "time " + Gnuplot::UnitLabel(setup.units.Time()) : std::string(kStretchLabel)) << "'\n"
     << "set ylabel '" << StressLabel(setup, record) << "'\n"
     << "set key left top\nset grid\nplot ";
  const std::vector<std::string> plots = Plots(setup, record, "'data.tsv'");
  // The backslash before the line break continues the plot command; without it gnuplot would end
  // the command after the first clause.
  for (std::size_t k = 0; k < plots.size(); ++k) gp << (k ? ", \\\n     " : "") << plots[k];
  gp << "\n";
  return gp.str();
}

std::string BiaxialFigures::Data(const FitSetup& setup, const FitOutcome& outcome, const Record& record,
                                 bool againstTime) {
  const NumberFormat format(0);
  std::string text;
  for (std::size_t k = 0; k < record.series.size(); ++k) {
    const FitExperiment& e = setup.experiments[record.series[k]];
    const std::vector<double>& model = outcome.experiments[record.series[k]].model;
    const std::size_t control = ControlOf(e);
    // The last row has already ended its line, so these two breaks leave exactly the two blank
    // lines that make gnuplot start a new index.
    if (k) text += "\n\n";
    for (std::size_t i = 0; i < e.measured.size(); ++i) {
      format.Append(text, againstTime ? e.history.Time(i) : e.history.Deformation(i)[control]);
      text += '\t';
      format.Append(text, e.measured[i]);
      text += '\t';
      // Where the model has fewer values than were measured, NaN fills the column, so the row and
      // its measured point are kept.
      format.Append(text, i < model.size() ? model[i] : std::nan(""));
      text += '\n';
    }
  }
  return text;
}

std::string BiaxialFigures::OverviewScript(const FitSetup& setup, const std::vector<Record>& records) {
  const std::size_t panels = records.size();
  const Gnuplot::PanelGrid grid = Gnuplot::Panels(panels, 600, 480);
  const std::size_t columns = grid.columns, rows = grid.rows;
  std::ostringstream gp;
  gp << grid.head
     << "set key left top\nset grid\nset offsets graph 0.02, graph 0.02, graph 0.02, graph 0.02\n"
     << "set multiplot layout " << rows << "," << columns << " title 'biaxial records: measured and fitted'\n";
  for (std::size_t r = 0; r < panels; ++r) {
    gp << "set title '" << Gnuplot::Label(records[r].name) << "' noenhanced\nset xlabel '" << kStretchLabel
       << "'\nset ylabel '" << StressLabel(setup, records[r]) << "'\nplot ";
    // Files are numbered from 1 in record order, as OverviewData names them; both must be given
    // the same records.
    const std::vector<std::string> plots =
        Plots(setup, records[r], "'record-" + std::to_string(r + 1) + ".tsv'");
    for (std::size_t k = 0; k < plots.size(); ++k) gp << (k ? ", \\\n     " : "") << plots[k];
    gp << "\n";
  }
  gp << "unset multiplot\n";
  return gp.str();
}

std::vector<std::pair<std::string, std::string>> BiaxialFigures::OverviewData(const FitSetup& setup,
                                                                              const FitOutcome& outcome,
                                                                              const std::vector<Record>& records) {
  std::vector<std::pair<std::string, std::string>> files;
  // Always against stretch (false), to match the x label that OverviewScript gives its panels,
  // even for records with time.
  for (std::size_t r = 0; r < records.size(); ++r)
    files.emplace_back("record-" + std::to_string(r + 1) + ".tsv", Data(setup, outcome, records[r], false));
  return files;
}
