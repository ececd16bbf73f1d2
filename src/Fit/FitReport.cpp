/*
 * Turns a fit's setup and outcome into its results: a plain-text report, a JSON report, a table
 * per experiment, the fitted material and the gnuplot scripts and data of the figures. CheckFolder
 * refuses clashing names and overwritten inputs from the setup alone, Files lists the names to
 * expect, and Write builds the contents, hands them to the result set and commits them at the end.
 * The code pairs setup and outcome by position: experiment k with outcome.experiments[k],
 * parameter j with its estimate and its profile. File names, column orders and block orders are
 * agreed between separate functions, so a change to one needs the same change in its partner.
 */
#include "FitReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "BiaxialFigures.h"
#include "DegenerateOptimum.h"
#include "Gnuplot.h"
#include "InputError.h"
#include "MaterialCard.h"
#include "MaterialFile.h"
#include "NoiseCheck.h"
#include "NumberFormat.h"
#include "OutputFile.h"
#include "Predictions.h"
#include "VisibleText.h"

namespace {

using JsonValue = nlohmann::ordered_json;

// These names are used by Files when it lists the results, by Write when it adds them and by the
// reports when they mention them. Neither Files nor Write takes its list from the other, so
// sharing the constants is what keeps the two in agreement.
const char* const kMaterialFile = "fitted-material.toml";
const char* const kReportFile = "fit-report.json";
// The fitted material's card for a solver, written when the start material
// has a bulk modulus.
const char* const kCardFile = "fitted-material.inp";
// The name given to the material inside the solver card, not a file name; Write passes it to the
// card's text.
const char* const kCardName = "fitted-material";
// CheckFolder compares the experiments' own figure names with these two, because an experiment
// called "fit-overview" with a time figure would otherwise produce the same file name as the
// overview.
const char* const kOverviewFigure = "fit-overview.png";
const char* const kProfileFigure = "fit-profile.png";

// Formats with the given number of significant digits, so 1234567 becomes 1.23457e+06 at the
// default of six. NaN becomes "-", which lets callers pass an undefined statistic or an open
// interval end straight through; an infinity is still printed as such.
std::string G(double value, int digits = 6) {
  if (std::isnan(value)) return "-";
  // At 17 digits, the most asked for here, a double needs about 24 characters with sign, point and
  // exponent, so the text is not cut.
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// Fills a cell with blanks up to the width. Text that already reaches the width gets one blank
// instead of none, so neighbouring cells never run together: "abc" at width 5 gains two blanks,
// "abcde" at width 5 gains one. Text removes the blanks this leaves at line ends.
std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// A column's width: at least `least`, and two more than its widest cell, so
// that long cells keep the columns after them aligned.
std::size_t Width(std::size_t least, const std::vector<std::string>& cells) {
  // With a least width of 28, cells of 20 and 30 bytes give 32; without the 30-byte cell the width
  // stays 28.
  for (const std::string& cell : cells) least = std::max(least, cell.size() + 2);
  return least;
}

// "[lower, upper]" of an interval, "-" for an end that is NaN.
std::string Interval(double lower, double upper) { return "[" + G(lower) + ", " + G(upper) + "]"; }

// JSON has no notation for NaN or infinity, so a number that is not finite is written as null.
// Statistics that may be undefined should go through here rather than into the report directly.
JsonValue Number(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr); }

// The control a record's stress is drawn against: the stretch (λ1 of a
// biaxial record, F11 of a general one) or the amount of shear.
bool Shear(const FitExperiment& e) { return e.history.Mode() == TestMode::SimpleShear; }

// The noise and the scale in the stated stress unit.
std::string Weighting(const FitExperiment& e, const QuantityUnits& units) {
  // The unit carries its own leading blank and vanishes when none is stated, so it can be appended
  // to a number as it is. A noise above zero takes precedence; the relative weight and the scale
  // are shown when no noise is stated, and of those two the scale alone carries the unit.
  const std::string unit = units.stress.empty() ? "" : " " + VisibleText::Of(units.stress);
  return e.noise > 0.0 ? "noise " + G(e.noise) + unit : "weight " + G(e.weight) + ", scale " + G(e.scale) + unit;
}

// The plain-language warning for an experiment's strongly correlated
// residuals (|r1| above the rule's limit); empty otherwise. Without error
// bars it says what the correlation means for the estimates instead.
std::string CorrelationWarning(const FitExperiment& e, const ExperimentFit& f, bool bars) {
  // Whether the correlation counts as strong is already decided in the diagnostics; here the sign
  // of the lag-1 value chooses the wording. The factor is a square root because standard errors go
  // with the root of the variance: 100 rows at r1 = 0.6 are worth 100 * 0.4 / 1.6 = 25, so the
  // errors are too small by sqrt(100 / 25) = 2.
  const LeastSquares::ResidualDiagnostics& d = f.diagnostics;
  if (!d.strongly_correlated) return "";
  const std::string head = "the residuals of " + VisibleText::Of(e.name) + " are strongly ";
  const std::string worth = std::to_string(d.rows) + " points worth " + G(d.effective_rows, 3);
  if (d.lag1 < 0.0)
    return head + "anticorrelated (lag-1 autocorrelation " + G(d.lag1, 2) +
           (bars ? "): its standard errors are, if anything, too large, and are not corrected"
                 : "): the misfit alternates in sign from row to row, which does not make the estimates less "
                   "certain than the count of points suggests");
  return head + "correlated (lag-1 autocorrelation " + G(d.lag1, 2) +
         (bars ? "): its standard errors are too small by about a factor " + G(std::sqrt(d.Inflation()), 2) +
                     " (sqrt(n / n_eff), " + worth + ")"
               : "): a misfit that runs over many rows, its " + worth +
                     " independent ones, so the estimates are less certain than the count of points suggests");
}

// The experiments of strongly correlated residuals in one warning, and those
// of strongly anticorrelated ones in another: each named with its lag-1
// autocorrelation (and with error bars for correlation: its points worth
// n_eff and the factor sqrt(n / n_eff) its uncorrected errors are too small by).
std::vector<std::string> CorrelationSummary(const FitSetup& setup, const FitOutcome& outcome) {
  // Two passes over the experiments, the correlated first and the anticorrelated second, give at
  // most one sentence for each sign. A pass that finds nobody adds nothing, so an empty result
  // means there is nothing to warn about.
  const bool bars = outcome.result.ErrorBars();
  std::vector<std::string> warnings;
  for (const bool positive : {true, false}) {
    std::vector<std::string> who, factors;
    for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
      const LeastSquares::ResidualDiagnostics& d = outcome.experiments[k].diagnostics;
      if (!d.strongly_correlated || (d.lag1 > 0.0) != positive) continue;
      std::string item = VisibleText::Of(setup.experiments[k].name) + " (lag-1 r " + G(d.lag1, 2);
      if (positive) item += ", " + std::to_string(d.rows) + " points worth " + G(d.effective_rows, 3);
      // Names and factors grow together, so the factors in the sentence stand in the same order as
      // the experiments they belong to.
      who.push_back(item + ")");
      factors.push_back(G(std::sqrt(d.Inflation()), 2));
    }
    if (who.empty()) continue;
    const bool one = who.size() == 1;
    // Joins as in prose: one item stands alone, two give "a and b", three give "a, b and c". The
    // test k + 1 == items.size() picks the last separator, after the test for k == 0 has dealt
    // with a single item.
    const auto list = [](const std::vector<std::string>& items) {
      std::string text;
      for (std::size_t k = 0; k < items.size(); ++k)
        text += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
      return text;
    };
    // The wording depends on two choices: the sign decides between correlated and anticorrelated,
    // and the presence of error bars decides whether the sentence speaks of standard errors or of
    // the estimates themselves. Without error bars the factors are collected but not shown.
    std::string text = "the residuals of " + list(who) + " are strongly ";
    if (!positive)
      text += bars ? std::string("anticorrelated: ") + (one ? "its" : "their") +
                         " standard errors are, if anything, too large, and are not corrected"
                   : "anticorrelated: the misfit alternates in sign from row to row, which does not make the "
                     "estimates less certain than the count of points suggests";
    else
      text += bars ? std::string("correlated: ") + (one ? "its" : "their") +
                         " uncorrected standard errors are too small by about a factor " + list(factors) +
                         " (sqrt(n / n_eff)); the parameter table leads with the corrected ones"
                   : "correlated: a misfit that runs over many rows, so the estimates are less certain than the "
                     "count of points suggests";
    warnings.push_back(text);
  }
  return warnings;
}

// Returns an empty string for an estimate inside its bounds. Text relies on that to decide whether
// a separator is needed before the tied key.
std::string Bound(const LeastSquares::ParameterEstimate& e) {
  return e.on_lower ? "on lower bound" : e.on_upper ? "on upper bound" : "";
}

// " [kPa]" of a stated unit, else nothing.
std::string Bracketed(const std::string& unit) { return unit.empty() ? "" : " [" + VisibleText::Of(unit) + "]"; }

// A parameter's unit in the stated units, from the quantity its meaning
// names ("(stress)", "(stress x time)", "(time)"): "kPa s"; "1" when
// dimensionless, the quantity's name where its unit is not stated.
std::string ParameterUnit(const std::string& key, const Material& material, const QuantityUnits& units) {
  // A second coefficient is the Humphrey law's exponent, the Yeoh law's stress.
  const bool exponent = key.size() > 3 && key.compare(key.size() - 3, 3, ".c2") == 0 &&
                        material.law != Material::Law::Yeoh;
  // The exponent gets the stand-alone meaning "(1)", which passes through the same parsing as the
  // others: the bracket opens at 0, one character lies between the brackets, and the result is
  // "1".
  const std::string meaning = exponent ? std::string("(1)") : Material::Meaning(key);
  // The last opening bracket is taken, so brackets earlier in the description do no harm. A
  // description that does not end in a closing bracket names no quantity and is reported as
  // dimensionless.
  const std::size_t open = meaning.rfind('(');
  if (open == std::string::npos || meaning.back() != ')') return "1";
  std::string quantity = meaning.substr(open + 1, meaning.size() - open - 2);
  // When the bracket holds several phrases separated by commas, the quantity is the one after the
  // last comma.
  if (quantity.find(", ") != std::string::npos) quantity = quantity.substr(quantity.rfind(", ") + 2);
  // The fallbacks differ: an unstated stress unit leaves the word "stress" in place, while an
  // unstated time unit becomes "s". A name that is none of the three, such as "1", is returned
  // unchanged.
  auto unit = [&](const std::string& name) {
    if (name == "stress") return units.stress.empty() ? name : units.stress;
    if (name == "time") return units.time.empty() ? std::string("s") : units.time;
    if (name == "1/time") return "1/" + (units.time.empty() ? std::string("s") : units.time);
    return name;
  };
  // A product is split at the first " x " and its two sides are translated separately. For "stress
  // x time" the match is at 6, so the sides are the first six characters and the text from 9 on,
  // which gives "kPa s" with stress in kPa and time in s.
  const std::size_t times = quantity.find(" x ");
  if (times == std::string::npos) return unit(quantity);
  return unit(quantity.substr(0, times)) + " " + unit(quantity.substr(times + 3));
}

// The stated units in one line of the report; empty when none is stated.
std::string UnitsLine(const QuantityUnits& units) {
  // Kinds without a stated unit are skipped, and the separator is added once something has been
  // named, so stress and length alone give "units: stress kPa, length mm". The pairs point at the
  // caller's strings instead of copying them.
  std::string named;
  for (const auto& [kind, unit] : {std::pair<const char*, const std::string*>{"stress", &units.stress},
                                   {"time", &units.time}, {"length", &units.length}})
    if (!unit->empty()) named += (named.empty() ? "" : ", ") + std::string(kind) + " " + VisibleText::Of(*unit);
  return named.empty() ? "" : "units: " + named + " (as the fit file or the material states them; nothing is converted)";
}

// What the report says of how a record was read: the rows fitted and left
// out, the repeated times dropped, the conversion from force and
// displacement and the units of its units line.
std::vector<std::string> RecordNotes(const FitExperiment& e) {
  // Collects one sentence per peculiarity of the record and returns none for a record read
  // plainly. The sentences do not name the experiment; Text puts the name in front of each.
  std::vector<std::string> notes;
  if (e.FittedRows() != e.measured.size()) {
    std::string reasons;
    for (const std::string& reason : e.leftOut) reasons += (reasons.empty() ? "" : "; ") + reason;
    notes.push_back(std::to_string(e.FittedRows()) + " of " + std::to_string(e.measured.size()) + " rows fitted, " +
                    std::to_string(e.measured.size() - e.FittedRows()) + " left out (driven, not fitted: " + reasons +
                    ")");
  }
  if (!e.droppedLines.empty()) {
    std::string lines;
    // At most ten line numbers are listed. With 12 dropped rows the sentence says 12, lists the
    // first ten and ends the list with an ellipsis.
    for (std::size_t k = 0; k < e.droppedLines.size() && k < 10; ++k)
      lines += (k ? ", " : "") + std::to_string(e.droppedLines[k]);
    if (e.droppedLines.size() > 10) lines += ", ...";
    notes.push_back(std::to_string(e.droppedLines.size()) + " row" + (e.droppedLines.size() == 1 ? "" : "s") +
                    " repeating the previous row's time dropped (line" + (e.droppedLines.size() == 1 ? " " : "s ") +
                    lines + ")");
  }
  if (!e.conversion.empty()) notes.push_back("from force and displacement: " + VisibleText::Of(e.conversion));
  if (!e.fileUnits.empty()) {
    std::string units;
    for (const std::string& unit : e.fileUnits) units += (units.empty() ? "" : ", ") + VisibleText::Of(unit);
    notes.push_back("units line of the data: " + units + " (reported, not applied)");
  }
  return notes;
}

// Whether some of a record's rows are driven but not fitted.
bool LeavesOut(const FitExperiment& e) { return e.FittedRows() != e.measured.size(); }

// A record's measured points in the overview from `index` (its block of a
// data file): in `style`; when some rows are left out of the fit, the data's
// column `flag` is 1 for a fitted row and 0 for one left out, drawn as open
// grey circles as in the record's own figure (one legend entry for them all).
std::vector<std::string> MeasuredPoints(const FitExperiment& e, const std::string& index, int flag,
                                        const std::string& style, const std::string& title, bool& leftOutShown) {
  // Returns plot elements rather than a command, so the caller can mix them with curves before
  // joining. A record fitted whole needs one element and no flag column; its rows in the data file
  // then have none.
  if (!LeavesOut(e)) return {index + " using 1:2 with points " + style + " title '" + title + "' noenhanced"};
  // The flag's position depends on the data file: the caller passes 3 where rows hold control and
  // measured stress, and 4 where the model's stress sits between them. It must match what
  // OverviewData writes.
  const std::string f = "$" + std::to_string(flag);
  // The flag is passed by reference and carried from record to record, so the first record with
  // left-out rows in a panel claims the legend entry and later ones stay silent. The caller resets
  // it for each panel, because each has its own legend.
  const std::string entry = leftOutShown ? "notitle" : "title 'left out of the fit'";
  leftOutShown = true;
  // Gnuplot draws nothing for a NaN, so the two elements have opposite conditions and share the
  // rows out between them: a row with flag 1 appears in the first, a row with flag 0 in the
  // second.
  return {index + " using 1:(" + f + " > 0 ? $2 : NaN) with points " + style + " title '" + title + "' noenhanced",
          index + " using 1:(" + f + " > 0 ? NaN : $2) with points pt 6 ps 0.7 lc rgb '#7f7f7f' " + entry};
}

// The overview's stress axis: "stress", with the fit's unit when it states one.
std::string OverviewStressLabel(const QuantityUnits& units) {
  // Names no stress measure, since records in one panel may be given in different ones; the legend
  // states the measure of each.
  return "stress" + (units.stress.empty() ? "" : " " + Gnuplot::UnitLabel(units.Stress()));
}

// Builds the figure of one experiment, against time or against its first control. The script reads
// columns by number from data.tsv, so it depends on PlotData: 1 is the abscissa, 2 the measured
// stress, 3 the model and 4 the fitted flag. The same againstTime must be given to both, or the
// axis label and the data disagree.
std::string Script(const FitExperiment& e, const QuantityUnits& units, bool againstTime) {
  const char* control = Shear(e) ? "amount of shear {/Symbol g}"
                        : e.history.Mode() == TestMode::Biaxial ? "stretch {/Symbol l}_1"
                        : e.history.Mode() == TestMode::General ? "F_{11}"
                                                                : "stretch {/Symbol l}";
  // The script uses fixed local names for its input and output. Write supplies the data under
  // data.tsv and gives the finished figure its real name, so experiment names enter the script as
  // label text and not as paths.
  std::ostringstream gp;
  gp << "set terminal pngcairo size 900,600 enhanced font 'DejaVu Sans,13' linewidth 1.6\n"
     << "set output 'figure.png'\n"
     << "set datafile separator '\\t'\n"
     << "set title '" << Gnuplot::Label(e.name) << ": measured and fitted' noenhanced\n"
     << "set xlabel '" << (againstTime ? "time " + Gnuplot::UnitLabel(units.Time()) : std::string(control)) << "'\n"
     << "set ylabel '" << BiaxialFigures::Symbol(e) << " " << Gnuplot::UnitLabel(units.Stress()) << "'\n"
     << "set key left top\nset grid\n";
  // Rows left out of the fit as open grey circles, the fitted ones as before.
  if (LeavesOut(e))
    gp << "plot 'data.tsv' using 1:($4 > 0 ? $2 : NaN) with points pt 7 ps 0.5 lc rgb '#1f77b4' title 'measured, "
          "fitted', \\\n"
       << "     'data.tsv' using 1:($4 > 0 ? NaN : $2) with points pt 6 ps 0.6 lc rgb '#7f7f7f' title 'measured, "
          "left out', \\\n";
  else
    gp << "plot 'data.tsv' using 1:2 with points pt 7 ps 0.5 lc rgb '#1f77b4' title 'measured', \\\n";
  // Completes the plot command that either branch above leaves open with a trailing comma and
  // continuation. The model is drawn through all rows, including those left out of the fit,
  // because it was run through them too.
  gp << "     'data.tsv' using 1:3 with lines lw 1.5 lc rgb '#d62728' title 'fitted model'\n";
  return gp.str();
}

// x (time, or the first control), measured, model: the figure's data.
std::string PlotData(const FitExperiment& e, const ExperimentFit& fit, bool againstTime) {
  // Writes one row per measured point and reads the model's stress at the same index, so the model
  // must cover every row. Write guarantees this much, that an experiment with an empty model does
  // not get here.
  const NumberFormat format(0);
  std::string text;
  for (std::size_t i = 0; i < e.measured.size(); ++i) {
    format.Append(text, againstTime ? e.history.Time(i) : e.history.Deformation(i)[0]);
    text += '\t';
    format.Append(text, e.measured[i]);
    text += '\t';
    format.Append(text, fit.model[i]);
    // The fourth column appears under the same LeavesOut condition that makes Script refer to it.
    // Both must change together.
    if (LeavesOut(e)) text += e.Fitted(i) ? "\t1" : "\t0";
    text += '\n';
  }
  return text;
}

std::string Join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Starting from an explicit array makes an empty vector come out as [] and not as null. Elements
// that are not finite become null through Number, so positions are kept.
JsonValue Numbers(const std::vector<double>& values) {
  JsonValue list = JsonValue::array();
  for (double value : values) list.push_back(Number(value));
  return list;
}

// The name of a standard mode's control in reports.
std::string ControlName(TestMode mode) { return mode == TestMode::SimpleShear ? "shear" : "stretch"; }

// The stress at one grid point, with the band's half-width.
std::string StressAt(const Prediction& prediction, std::size_t i) {
  // The half-width is taken from the upper side alone, which presumes a band symmetric about the
  // stress: a stress of 12 with an upper limit of 12.5 is written "12 +- 0.5". An empty lower
  // vector is the sign, here and elsewhere, that a prediction has no band.
  std::string text = G(prediction.stress[i], 5);
  if (!prediction.lower.empty()) text += " +- " + G(prediction.upper[i] - prediction.stress[i], 3);
  return text;
}

// Why predictions have no band, each reason once.
std::vector<std::string> MissingBands(const std::vector<Prediction>& predictions) {
  // Keeps the reasons in the order in which they first occur. The text report and the overview
  // figure both use this list, so they give the same reasons in the same order.
  std::vector<std::string> reasons;
  for (const Prediction& prediction : predictions)
    if (prediction.lower.empty() && std::find(reasons.begin(), reasons.end(), prediction.band) == reasons.end())
      reasons.push_back(prediction.band);
  return reasons;
}

// One sentence: what reaches how far beyond the stable range.
std::string StabilityWarning(const StabilityCheck& check, const Material& fitted) {
  // Builds the subject first, then the verb to match: two records and the prediction give "the
  // records a, b and the prediction reach", one record alone gives "the record a reaches". Callers
  // ask Beyond() first, since with neither records nor prediction the sentence would have no
  // subject.
  std::string who;
  for (std::size_t k = 0; k < check.records.size(); ++k) who += (k ? ", " : "") + VisibleText::Of(check.records[k]);
  if (!who.empty()) who = (check.records.size() == 1 ? "the record " : "the records ") + who;
  if (check.prediction) who += (who.empty() ? "" : " and ") + std::string("the prediction");
  // The plural counts records and prediction together, so one record and the prediction also take
  // "reach" although the record itself is named in the singular.
  const bool several = check.records.size() + (check.prediction ? 1 : 0) > 1;
  const std::string control = ControlName(check.mode);
  return who + (several ? " reach " : " reaches ") + control + " " + G(check.farthest) +
         ", beyond the stable range of the fitted material's " +
         (fitted.Hyperelastic() ? "" : std::string(TestModes::Name(check.response)) + " ") + "response in " +
         TestModes::Name(check.mode) + " (" + Stability::Describe(check.range, check.mode) +
         "): its nominal stress falls as the " + control + " grows there";
}

// The modes of the records that have no standard prediction (biaxial,
// general), in that order: panels of their own in the overview.
std::vector<TestMode> OtherModes(const FitSetup& setup) {
  // The order of the result matters beyond this function: its position sets the number of the data
  // file, and OverviewData and OverviewScript both call here so that they number the panels alike.
  // A mode is entered once, at its first record, and left out when it has none.
  std::vector<TestMode> modes;
  for (const TestMode mode : {TestMode::Biaxial, TestMode::General})
    for (const FitExperiment& e : setup.experiments)
      if (e.history.Mode() == mode) {
        modes.push_back(mode);
        break;
      }
  return modes;
}

// The overview's panels: the standard modes, each with its records (first
// control, measured stress) and its predictions (grid, stress, and the band
// where there is one), blocks of a data file apart by two blank lines.
std::vector<std::pair<std::string, std::string>> OverviewData(const FitSetup& setup, const FitOutcome& outcome) {
  // Returns pairs of file name and contents for the overview figure. Blocks follow the order of
  // the experiments and of the predictions within a mode, and OverviewScript counts its block
  // indices by walking the same lists with the same filters.
  const NumberFormat format(0);
  std::vector<std::pair<std::string, std::string>> files;
  const std::vector<TestMode>& modes = Predictions::Modes();
  for (std::size_t m = 0; m < modes.size(); ++m) {
    // Both files of a standard mode are produced even when they stay empty, so the number in the
    // name is the mode's position whether or not other modes have data.
    std::string records, predictions;
    for (const FitExperiment& e : setup.experiments) {
      if (e.history.Mode() != modes[m]) continue;
      for (std::size_t i = 0; i < e.measured.size(); ++i) {
        format.Append(records, e.history.Deformation(i)[0]);
        records += '\t';
        format.Append(records, e.measured[i]);
        if (LeavesOut(e)) records += e.Fitted(i) ? "\t1" : "\t0";
        records += '\n';
      }
      // Two newlines after the row's own leave two blank lines, which gnuplot takes as the end of
      // a data block, so the script can pick one record by its index. A single blank line would
      // merely interrupt the curve within the same block.
      records += "\n\n";
    }
    for (const Prediction& prediction : outcome.predictions) {
      if (prediction.mode != modes[m]) continue;
      for (std::size_t i = 0; i < prediction.grid.size(); ++i) {
        // Rows have two columns without a band and four with one, the limits last. The script
        // therefore reads 1:2 for the curve in either case and uses 1:3:4 for the band when there
        // is one.
        std::vector<double> row = {prediction.grid[i], prediction.stress[i]};
        if (!prediction.lower.empty()) row.insert(row.end(), {prediction.lower[i], prediction.upper[i]});
        for (std::size_t c = 0; c < row.size(); ++c) {
          if (c) predictions += '\t';
          format.Append(predictions, row[c]);
        }
        predictions += '\n';
      }
      predictions += "\n\n";
    }
    files.emplace_back("records-" + std::to_string(m + 1) + ".tsv", records);
    files.emplace_back("predictions-" + std::to_string(m + 1) + ".tsv", predictions);
  }
  // The fitted modes without a standard prediction: each record's control
  // (a biaxial series' own stretch), measured and fitted stress.
  const std::vector<TestMode> others = OtherModes(setup);
  for (std::size_t m = 0; m < others.size(); ++m) {
    std::string records;
    for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
      const FitExperiment& e = setup.experiments[k];
      if (e.history.Mode() != others[m]) continue;
      const std::vector<double>& model = outcome.experiments[k].model;
      // The two series of a biaxial record share their deformation rows but belong to different
      // stretches, so the column is looked up per series. Other modes here are drawn against their
      // first control.
      const std::size_t control = others[m] == TestMode::Biaxial ? BiaxialFigures::ControlOf(e) : 0;
      for (std::size_t i = 0; i < e.measured.size(); ++i) {
        // A row the model does not reach gets NaN rather than being dropped, so the measured point
        // is still available in column 2 and the column count stays the same.
        const double row[] = {e.history.Deformation(i)[control], e.measured[i],
                              i < model.size() ? model[i] : std::nan("")};
        for (std::size_t c = 0; c < 3; ++c) {
          format.Append(records, row[c]);
          records += c < 2 ? '\t' : '\n';
        }
        // The inner loop has already ended the row, so the flag is slipped in before its newline:
        // "a, b, c, newline" becomes "a, b, c, flag, newline" with tabs between. As the model
        // takes column 3, the flag is column 4 here and not 3 as in the standard modes' files.
        if (LeavesOut(e)) records.insert(records.size() - 1, e.Fitted(i) ? "\t1" : "\t0");
      }
      records += "\n\n";
    }
    // Numbering continues after the standard modes, so with four of them the first other mode is
    // records-5.tsv. These modes have no predictions file.
    files.emplace_back("records-" + std::to_string(modes.size() + m + 1) + ".tsv", records);
  }
  return files;
}

// The files of experiment k: its table, and its figures (a biaxial record's
// with its first series).
std::vector<std::string> ExperimentFiles(const FitSetup& setup, const std::vector<BiaxialFigures::Record>& biaxial,
                                         std::size_t k, bool figures) {
  // The one place where an experiment's file names are put together for Files and CheckFolder.
  // Write composes its names separately, so a new kind of output has to be added here as well, or
  // it escapes the check for clashes.
  const FitExperiment& e = setup.experiments[k];
  std::vector<std::string> files = {e.name + ".tsv"};
  // A drawn biaxial series has figures to its name only if it leads its record; for the others the
  // lookup gives null and the table is all they own. This keeps the pair from being reported as
  // two experiments writing the same figure.
  if (figures && BiaxialFigures::Drawn(setup, k)) {
    if (const BiaxialFigures::Record* record = BiaxialFigures::LeadOf(biaxial, k)) {
      const std::vector<std::string> own = BiaxialFigures::Files(e, record->name);
      files.insert(files.end(), own.begin(), own.end());
    }
  } else if (figures) {
    if (e.history.Timed()) files.push_back(e.name + ".png");
    files.push_back(FitReport::ControlFigure(e));
  }
  return files;
}


// The profiles' rule, in one sentence of the report and the JSON.
std::string ProfileRule(const LeastSquares::ParameterProfile& profile) {
  // Dividing by the inflation recovers the threshold before the correction, which is what the
  // sentence explains. With stated noise and an inflation of 4, a threshold of 15.37 gives back
  // 3.841, whose root is the 1.96 standard errors of a 95 % normal interval.
  const double plain = profile.threshold / profile.inflation;
  const std::string threshold = G(plain);
  // Correlated residuals: every parameter's own threshold, in its row.
  const std::string corrected =
      profile.corrected ? "; corrected for correlated residuals, each parameter's threshold this times "
                          "(corr. s.e. / std. error)^2 (each experiment's contribution scaled by n / n_eff), so that "
                          "in a linear model the interval is the corrected covariance interval"
                        : "";
  if (profile.stated)
    return "D <= " + threshold + ", the chi-square quantile of 1 degree of freedom (every experiment's noise stated): "
           "in a model linear in the parameters the interval is estimate +- " + G(std::sqrt(plain)) +
           " se (the covariance intervals use Student's t)" + corrected;
  // The two forms are equal because a squared t variable with nu degrees of freedom follows F(1,
  // nu). For nu = 20 the t quantile is 2.086 and the threshold 4.35.
  const std::string nu = std::to_string(profile.dof);
  return "D <= " + threshold + " = F(1, " + nu + ") = t(" + nu + ")^2 (a residual variance estimated): in a model "
         "linear in the parameters the interval is the covariance interval estimate +- t se" + corrected;
}

const char* const kProfileStatistic =
    "D = (S - S at the fit) / v, S the weighted residual sum of squares with the parameter held and the others "
    "refitted, v the residual variance at the fit (the experiments' common one, from their noise or estimated; for "
    "experiments of unequal variances se^2 / [(J'J)^-1]_jj, se from the covariance)";

// Labels for the text table; ProfileSide has its own shorter ones for the JSON. The longest, for a
// failed refit, has 19 characters and sets the column width of 21 in ProfileSection, so a longer
// label needs a wider column there.
std::string EndName(LeastSquares::ProfileEnd end) {
  switch (end) {
    case LeastSquares::ProfileEnd::Closed: return "closed";
    case LeastSquares::ProfileEnd::Bound: return "open (bound)";
    case LeastSquares::ProfileEnd::Range: return "open (range)";
    default: return "open (refit failed)";
  }
}

// D is measured from the objective at the fit, so a negative lowest value means that a refit
// reached a smaller sum of squares than the fit itself. The sentence gives the parameter value at
// which that happened.
std::string ProfileWarning(const FitParameter& p, const LeastSquares::ParameterProfile& profile) {
  return "the profile of " + p.key + " found a lower objective than the fit (D = " + G(profile.lowest, 3) + " at " +
         G(profile.lowest_at) + "): the fit was not at its minimum";
}

// Which parameters a profile's refits hold, and why.
std::string HeldNote(const LeastSquares::ParameterProfile& profile) {
  // Expects at least one held name, which the callers check, and fits singular or plural to the
  // count.
  std::string names;
  for (const std::string& name : profile.held) names += (names.empty() ? "" : ", ") + name;
  const bool one = profile.held.size() == 1;
  return "the refits hold " + names + " at " + (one ? "its estimate" : "their estimates") +
         ": the data do not determine " + (one ? "it" : "them") + " (directions of no effect that leave this "
         "parameter fixed), so holding " + (one ? "it" : "them") + " leaves the profile as it is";
}

// "[lower, upper]", "-" for an open side.
std::string ProfileInterval(const LeastSquares::ParameterProfile& profile) {
  // An open side may still carry the value where the search stopped, which is not a limit.
  // Replacing it by NaN makes the interval show "-" there, as in "[0.5, -]".
  return Interval(profile.lower.Closed() ? profile.lower.value : std::nan(""),
                  profile.upper.Closed() ? profile.upper.value : std::nan(""));
}

// The section of the profile intervals, empty without profiles.
std::string ProfileSection(const FitSetup& setup, const FitOutcome& outcome, std::size_t w) {
  // The width is the first column's width of the whole report, so this table lines up with the
  // parameter table above it. An empty return lets Text append the section without asking whether
  // profiles were requested.
  if (outcome.profiles.empty()) return "";
  std::ostringstream out;
  // The sentence on the rule is taken from the first profile that was computed, and is left out if
  // none was. It states the uncorrected threshold; the corrected ones differ between parameters
  // and go in a column of their own.
  const LeastSquares::ParameterProfile* ruled = nullptr;
  for (const LeastSquares::ParameterProfile& profile : outcome.profiles)
    if (profile.Computed() && ruled == nullptr) ruled = &profile;
  out << "\nprofile intervals (95 %): " << kProfileStatistic << "\n";
  if (ruled != nullptr) out << "interval: " << ProfileRule(*ruled) << "\n";
  std::vector<std::string> intervals;
  // Profiles that were not computed still get an empty entry, so that intervals[j] belongs to
  // profile j in the loop that prints the rows.
  for (const LeastSquares::ParameterProfile& profile : outcome.profiles)
    intervals.push_back(profile.Computed() ? ProfileInterval(profile) : "");
  const std::size_t wi = Width(28, intervals);
  const bool corrected = ruled != nullptr && ruled->corrected;
  out << Pad("parameter", w) << Pad("estimate", 14) << Pad("95 % profile interval", wi) << Pad("below", 21)
      << Pad("above", 21) << (corrected ? Pad("refits", 8) + "threshold" : "refits") << "\n";
  // Notes are held back until the table is complete, so its rows stay together. They are the
  // reasons for open sides, held parameters and a lower objective.
  std::vector<std::string> notes;
  for (std::size_t j = 0; j < outcome.profiles.size(); ++j) {
    const LeastSquares::ParameterProfile& profile = outcome.profiles[j];
    const FitParameter& p = setup.parameters[j];
    out << Pad(p.key, w) << Pad(G(profile.estimate), 14);
    if (!profile.Computed()) {
      out << "not computed: " << profile.note << "\n";
      continue;
    }
    out << Pad(intervals[j], wi) << Pad(EndName(profile.lower.end), 21)
        << Pad(EndName(profile.upper.end), 21)
        << (corrected ? Pad(std::to_string(profile.refits), 8) + G(profile.threshold, 4) : std::to_string(profile.refits))
        << "\n";
    // The two sides are handled by one loop, and comparing the pointer with the address of the
    // lower limit tells which side it is.
    for (const LeastSquares::ProfileLimit* limit : {&profile.lower, &profile.upper})
      if (!limit->Closed())
        notes.push_back(p.key + (limit == &profile.lower ? " below: " : " above: ") + "open, " + limit->note);
    if (!profile.held.empty()) notes.push_back(p.key + ": " + HeldNote(profile));
    if (profile.lower_objective) notes.push_back("warning: " + ProfileWarning(p, profile));
  }
  for (const std::string& note : notes) out << note << "\n";
  return out.str();
}

// Keeps the value and D of an open side, where the interval array of ProfileJson has null, so a
// reader can still see how far the search came. The note is written for open sides and null for
// closed ones.
JsonValue ProfileSide(const LeastSquares::ProfileLimit& limit) {
  const char* end = limit.end == LeastSquares::ProfileEnd::Closed  ? "closed"
                    : limit.end == LeastSquares::ProfileEnd::Bound ? "bound"
                    : limit.end == LeastSquares::ProfileEnd::Range ? "range"
                                                                   : "refit failed";
  return {{"closed", limit.Closed()},
          {"end", end},
          {"value", Number(limit.value)},
          {"D", Number(limit.statistic)},
          {"note", limit.Closed() ? JsonValue(nullptr) : JsonValue(limit.note)}};
}

// Needs at least one profile, since the fields common to the section are read from the first; Json
// checks this before calling. The rest is one entry per parameter, with the details added when the
// profile was computed.
JsonValue ProfileJson(const FitSetup& setup, const FitOutcome& outcome) {
  const LeastSquares::ParameterProfile& first = outcome.profiles.front();
  JsonValue section;
  section["statistic"] = kProfileStatistic;
  section["rule"] = first.Computed() ? JsonValue(ProfileRule(first)) : JsonValue(nullptr);
  section["threshold"] = Number(first.threshold / first.inflation);
  section["corrected"] = first.corrected;
  section["threshold_form"] = first.stated ? "chi-square(1)" : "F(1, nu) = t(nu)^2";
  section["degrees_of_freedom"] = first.dof;
  section["confidence"] = 0.95;
  JsonValue parameters = JsonValue::array();
  for (std::size_t j = 0; j < outcome.profiles.size(); ++j) {
    const LeastSquares::ParameterProfile& profile = outcome.profiles[j];
    const FitParameter& p = setup.parameters[j];
    JsonValue entry = {{"key", p.key}, {"estimate", profile.estimate}, {"computed", profile.Computed()},
                       {"note", profile.Computed() ? JsonValue(nullptr) : JsonValue(profile.note)}};
    if (profile.Computed()) {
      // An open side is null here whatever value the limit holds, so the array can be read as an
      // interval without consulting the end codes.
      entry["interval"] = JsonValue::array({profile.lower.Closed() ? Number(profile.lower.value) : JsonValue(nullptr),
                                            profile.upper.Closed() ? Number(profile.upper.value) : JsonValue(nullptr)});
      entry["lower"] = ProfileSide(profile.lower);
      entry["upper"] = ProfileSide(profile.upper);
      entry["threshold"] = Number(profile.threshold);
      entry["corrected"] = profile.corrected;
      entry["threshold_inflation"] = Number(profile.inflation);
      entry["variance"] = Number(profile.variance);
      entry["variance_from_se"] = profile.sandwich;
      entry["refits"] = profile.refits;
      entry["held"] = profile.held;
      entry["held_note"] = profile.held.empty() ? JsonValue(nullptr) : JsonValue(HeldNote(profile));
      entry["lowest_D"] = Number(profile.lowest);
      entry["lowest_at"] = Number(profile.lowest_at);
      entry["lower_objective"] = profile.lower_objective;
      entry["warning"] = profile.lower_objective ? JsonValue(ProfileWarning(p, profile)) : JsonValue(nullptr);
      std::vector<double> values, statistics;
      for (const LeastSquares::ProfilePoint& point : profile.points) {
        values.push_back(point.value);
        statistics.push_back(point.statistic);
      }
      // For each point of the curve the refitted values of the other parameters are given, turned
      // from one vector per point into one list per parameter. The profiled parameter is skipped
      // because it is the curve's own value, and the explicit object makes a fit of one parameter
      // yield {} and not null.
      JsonValue others = JsonValue::object();
      for (std::size_t c = 0; c < setup.parameters.size(); ++c) {
        if (c == j) continue;
        std::vector<double> column;
        for (const LeastSquares::ProfilePoint& point : profile.points) column.push_back(point.estimates[c]);
        others[setup.parameters[c].key] = Numbers(column);
      }
      entry["curve"] = {{"value", Numbers(values)}, {"D", Numbers(statistics)}, {"others", others}};
    }
    parameters.push_back(entry);
  }
  section["parameters"] = parameters;
  return section;
}

// The curve of each profile, value and D, one file per panel.
std::vector<std::pair<std::string, std::string>> ProfileData(const FitOutcome& outcome) {
  // A file is made for every profile, even one without points, so that number j + 1 always belongs
  // to panel j of ProfileScript.
  const NumberFormat format(0);
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t j = 0; j < outcome.profiles.size(); ++j) {
    std::string text;
    for (const LeastSquares::ProfilePoint& point : outcome.profiles[j].points) {
      format.Append(text, point.value);
      text += '\t';
      format.Append(text, point.statistic);
      text += '\n';
    }
    files.emplace_back("profile-" + std::to_string(j + 1) + ".tsv", text);
  }
  return files;
}

}  // namespace

// The suffix follows the control the figure is drawn against. It also keeps this figure apart from
// the time figure, which has the experiment's bare name.
std::string FitReport::ControlFigure(const FitExperiment& e) {
  return e.name + (Shear(e) ? "-shear.png" : "-stretch.png");
}

// Predicts the names from the setup and the two switches, without an outcome. The caller therefore
// has to say whether profiles will be made, while Write sees it from the outcome.
std::vector<std::string> FitReport::Files(const FitSetup& setup, bool figures, bool profile) {
  std::vector<std::string> files = {kMaterialFile, kReportFile};
  // Inserted after the material, so the list has the order in which Write adds the files:
  // material, card, report. The test looks at the start material because no fitted one is at hand
  // here.
  if (setup.material.bulkModulus) files.insert(files.begin() + 1, kCardFile);
  const std::vector<BiaxialFigures::Record> biaxial = BiaxialFigures::Records(setup);
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const std::vector<std::string> own = ExperimentFiles(setup, biaxial, k, figures);
    files.insert(files.end(), own.begin(), own.end());
  }
  if (figures) files.push_back(kOverviewFigure);
  if (figures && !biaxial.empty()) files.push_back(BiaxialFigures::kOverview);
  if (figures && profile) files.push_back(kProfileFigure);
  return files;
}

// Throws at the first problem and otherwise changes nothing. It goes from names to places:
// experiment names that clash with fixed figures, are too long or clash with each other, then the
// folder itself, then results that would land on an input.
void FitReport::CheckFolder(const std::string& folder, const FitSetup& setup, bool figures, bool profile) {
  // "a" and "a-stretch" would both draw a-stretch.png; "fit-overview" would
  // draw over the overview.
  std::map<std::string, std::string> writer;
  const std::vector<BiaxialFigures::Record> biaxial = BiaxialFigures::Records(setup);
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    for (const std::string& name : ExperimentFiles(setup, biaxial, k, figures)) {
      const std::string head = "experiment " + VisibleText::Quoted(e.name) + " would write " + VisibleText::Excerpt(name);
      if (figures && name == kOverviewFigure)
        throw InputError::InFile(setup.path, head + ", the overview figure (set 'name' to another name)");
      if (figures && !biaxial.empty() && name == BiaxialFigures::kOverview)
        throw InputError::InFile(setup.path, head + ", the overview of the biaxial records (set 'name' to another name)");
      if (figures && profile && name == kProfileFigure)
        throw InputError::InFile(setup.path, head + ", the profile figure (set 'name' to another name)");
      // The system refuses a longer name only when the file is made, after the fit.
      if (name.size() > NAME_MAX)
        throw InputError::InFile(setup.path, head + ", longer than the " + std::to_string(NAME_MAX) +
                                                 " bytes a file name may have (set 'name' to a shorter name)");
      // An insertion that fails leaves the earlier entry untouched and returns its position, so
      // place->second is the experiment that claimed the name first and the message can name both.
      const auto [place, fresh] = writer.emplace(name, e.name);
      if (!fresh)
        throw InputError::InFile(setup.path, "experiments " + VisibleText::Quoted(place->second) + " and " +
                                                 VisibleText::Quoted(e.name) + " would both write " +
                                                 VisibleText::Excerpt(name) + " (set 'name' to tell them apart)");
    }
  }
  // A folder that does not exist passes, as does one that cannot be examined. An existing path
  // that is something other than a directory is refused with the system's own wording for that
  // error.
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
    throw OutputError(folder + ": " + std::strerror(ENOTDIR));
  // The inputs are the fit file, the starting material and the data files. They are compared as
  // files and not as strings, so a result path that reaches an input by a link or another spelling
  // is caught too.
  std::vector<std::string> inputs = {setup.path, setup.material_path};
  for (const FitExperiment& e : setup.experiments) inputs.push_back(e.data);
  for (const std::string& name : Files(setup, figures, profile)) {
    // With an error code the comparison returns false instead of throwing when a path does not
    // exist, which is the usual case for results not yet written.
    std::error_code error;
    for (const std::string& input : inputs)
      if (std::filesystem::equivalent(Join(folder, name), input, error))
        throw InputError::InFile(setup.path, "the result " + VisibleText::Path(Join(folder, name)) +
                                                " would replace the input " + VisibleText::Path(input));
  }
}

// Writes the rows an experiment was fitted on, with its model and residuals. The header's columns
// and the values pushed below must keep one order: time if there is one, the raw columns, the
// controls, measured, model, residual and, where rows are left out, the flag.
std::string FitReport::Table(const FitExperiment& e, const ExperimentFit& fit, const QuantityUnits& units) {
  const NumberFormat format(0);
  const bool timed = e.history.Timed();
  // A timed uniaxial record is the plain case, whose heading omits mode, response and component.
  // Other records name them, with the component's zero-based indices raised by one, so i = 0, j =
  // 0 reads 11.
  const bool plain = e.history.Mode() == TestMode::Uniaxial && timed;
  // Names escaped, so that each '#' line stays one line.
  std::string text = "# fnv fit: experiment " + VisibleText::Of(e.name) + ", data " + VisibleText::Of(e.data) +
                     (plain ? std::string()
                            : std::string(", ") + TestModes::Name(e.history.Mode()) + " record, " +
                                  TestModes::Name(e.history.GetResponse()) + " response, stress " +
                                  std::to_string(e.component.i + 1) + std::to_string(e.component.j + 1)) +
                     ", stress measure " + HistoryRunner::MeasureName(e.measure) + "\n# ";
  if (timed) text += "time " + units.Time() + "\t";
  // A record of force and displacement: those as written beside the
  // controls and stress derived from them.
  for (const FitExperiment::RawColumn& column : e.raw)
    text += column.name + (column.unit.empty() ? std::string() : " [" + VisibleText::Of(column.unit) + "]") + "\t";
  for (const std::string& control : TestModes::ControlNames(e.history.Mode())) text += control + " [1]\t";
  const std::string stress = units.Stress();
  text += "measured " + stress + "\tmodel " + stress + "\tresidual (model - measured) " + stress +
          (LeavesOut(e) ? "\tfitted (1) or left out (0)" : "") + "\n";
  for (std::size_t i = 0; i < e.measured.size(); ++i) {
    std::vector<double> values;
    if (timed) values.push_back(e.history.Time(i));
    for (const FitExperiment::RawColumn& column : e.raw) values.push_back(column.values[i]);
    const double* controls = e.history.Deformation(i);
    // The controls of a row lie side by side in the history, so a pointer and the width describe
    // them; the width must equal the number of control names in the heading.
    values.insert(values.end(), controls, controls + e.history.Width());
    values.push_back(e.measured[i]);
    // Without a model the table keeps its columns and fills model and residual with NaN, so its
    // layout does not depend on whether the run succeeded. The residual is the plain difference in
    // stress units, without the experiment's weighting factor.
    values.push_back(fit.model.empty() ? std::nan("") : fit.model[i]);
    values.push_back(fit.model.empty() ? std::nan("") : fit.model[i] - e.measured[i]);
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (c) text += '\t';
      format.Append(text, values[c]);
    }
    if (LeavesOut(e)) text += e.Fitted(i) ? "\t1" : "\t0";
    text += '\n';
  }
  return text;
}

// Builds the report section by section and strips trailing blanks at the end. Columns are laid out
// in two steps throughout: the cells that may be long are formatted first, their widths are
// measured, and then heading and rows are padded with the same widths.
std::string FitReport::Text(const FitSetup& setup, const FitOutcome& outcome, const std::string& folder,
                            const std::vector<std::string>& files) {
  const LeastSquares::Result& r = outcome.result;
  const LeastSquares::Statistics& s = r.statistics;
  const bool bars = r.ErrorBars();
  std::size_t w = 12;  // first column: the longest key or name
  // Six extra characters make room for the correlation table, which prefixes keys with "(1) " and
  // needs blanks after them: a key of 10 characters asks for 16, of which the prefix takes 4 and
  // leaves 2.
  for (const FitParameter& p : setup.parameters) w = std::max(w, p.key.size() + 6);
  // Names from the input escaped, so that no line breaks or acts on a terminal.
  for (const FitExperiment& e : setup.experiments) w = std::max(w, VisibleText::Of(e.name).size() + 2);
  // Everything goes into a stream first and is not returned as it stands, because the last step
  // works on whole lines.
  std::ostringstream out;
  out << "fnv fit " << VisibleText::Of(setup.path) << ": " << setup.parameters.size() << " free parameter"
      << (setup.parameters.size() == 1 ? "" : "s") << ", "
      << setup.experiments.size() << " experiment" << (setup.experiments.size() == 1 ? "" : "s") << ", "
      << s.n << " points\n";
  if (const std::string units = UnitsLine(setup.units); !units.empty()) out << units << "\n";
  out << "solver: " << r.note << "; " << r.iterations << " iterations, " << G(r.seconds, 3) << " s, "
      << outcome.threads << " thread" << (outcome.threads == 1 ? "" : "s") << "\n";
  const LeastSquares::EvaluationCounts& e = r.evaluations;
  out << "evaluations: " << e.jacobian_points << " Jacobians ("
      << (setup.exact_jacobian ? "exact sensitivities" : "central differences") << "), " << e.residual_points
      << " points without; model runs: " << e.runs << " plain, " << e.sensitivity_runs << " with sensitivities, "
      << e.difference_runs << " for differences\n";
  out << "identifiability: " << s.identifiability_note << "\n";
  out << "residual sum of squares " << G(s.ssr) << " (weighted), " << s.dof
      << " degrees of freedom, relative offset " << G(s.relative_offset, 3) << "\n\n";

  // With strongly correlated residuals the corrected errors lead the table.
  const bool lead = bars && s.CorrectedLeads();
  // The intervals are formatted for all parameters before the heading is written, since the
  // heading needs the width of the longest. If there are no estimates, both lists stay empty and
  // the least width applies.
  std::vector<std::string> intervals, corrected;
  for (const LeastSquares::ParameterEstimate& e : s.estimates) {
    intervals.push_back(Interval(e.ci_lower, e.ci_upper));
    corrected.push_back(Interval(e.corrected_ci_lower, e.corrected_ci_upper));
  }
  const std::size_t wi = Width(28, intervals), wc = Width(28, corrected);
  // Three headings for three cases: corrected errors first, uncorrected errors first, or no
  // errors. The rows below branch on the same two flags and must list their cells in the same
  // order and widths.
  if (lead) {
    out << Pad("parameter", w) << Pad("estimate", 14) << Pad("corr. s.e.", 12) << Pad("rel.", 9)
        << Pad("corrected 95 % interval", wc) << Pad("std. error", 12) << Pad("95 % interval", wi) << "\n";
  } else if (bars) {
    out << Pad("parameter", w) << Pad("estimate", 14) << Pad("std. error", 12) << Pad("rel.", 9)
        << Pad("95 % interval", wi) << Pad("corr. s.e.", 12) << Pad("corrected 95 % interval", wc) << "\n";
  } else {
    out << "no error bars: " << Predictions::WhyNoErrorBars(r) << "\n"
        << Pad("parameter", w) << Pad("estimate", 14) << "\n";
  }
  for (std::size_t j = 0; j < setup.parameters.size(); ++j) {
    // Statistics may have no estimates at all. A default entry then stands in so that the bound
    // and error tests below still work, while the estimate itself is read from the result and is
    // printed in either case.
    const LeastSquares::ParameterEstimate& e = s.estimates.empty()
                                                   ? LeastSquares::ParameterEstimate{}
                                                   : s.estimates[j];
    const FitParameter& p = setup.parameters[j];
    out << Pad(p.key, w) << Pad(G(r.estimates[j]), 14);
    // The relative size of the corrected error is worked out here from the estimate's magnitude: a
    // corrected error of 0.05 on an estimate of -2 gives 2.5 %. The uncorrected one comes ready
    // from the statistics.
    if (lead && !std::isnan(e.standard_error)) {
      out << Pad(G(e.corrected_standard_error, 3), 12)
          << Pad(G(100.0 * e.corrected_standard_error / std::fabs(e.value), 2) + " %", 9) << Pad(corrected[j], wc)
          << Pad(G(e.standard_error, 3), 12) << Pad(intervals[j], wi);
    } else if (bars && !std::isnan(e.standard_error)) {
      out << Pad(G(e.standard_error, 3), 12) << Pad(G(100.0 * e.relative_standard_error, 2) + " %", 9)
          << Pad(intervals[j], wi) << Pad(G(e.corrected_standard_error, 3), 12) << Pad(corrected[j], wc);
    } else if (bars) {
      // Error bars exist for the fit but not for this parameter, so its cells are dashes. The two
      // interval columns swap widths with the order of the heading, which keeps the bound and tied
      // key after them aligned.
      out << Pad("-", 12) << Pad("-", 9) << Pad("-", lead ? wc : wi) << Pad("-", 12) << Pad("-", lead ? wi : wc);
    }
    out << Bound(e);
    if (!p.tied.empty()) out << (Bound(e).empty() ? "" : "; ") << "also " << p.tied;
    out << "\n";
  }
  if (lead)
    out << "corrected errors first: residuals strongly correlated (warning below), so each experiment's residual "
           "variance is taken times n / n_eff; the uncorrected errors follow\n";
  else if (bars)
    out << "corrected: for correlated residuals, each experiment's residual variance times n / n_eff\n";
  // Listed when at least one unit is stated; quantities whose own unit is not stated are handled
  // by the fallbacks of ParameterUnit.
  if (!setup.units.Empty()) {
    out << "units of the parameters:";
    for (std::size_t j = 0; j < setup.parameters.size(); ++j)
      out << (j ? ", " : " ") << setup.parameters[j].key << " " << VisibleText::Of(ParameterUnit(setup.parameters[j].key, setup.material, setup.units));
    out << "\n";
  }
  // Left out for a single parameter, whose correlation matrix would be the number 1. Columns are
  // headed by number alone, and the rows give number and key together as the legend.
  if (bars && setup.parameters.size() > 1) {
    out << "\ncorrelation\n" << Pad("", w);
    for (std::size_t b = 0; b < setup.parameters.size(); ++b) out << Pad("(" + std::to_string(b + 1) + ")", 8);
    out << "\n";
    const std::size_t p = setup.parameters.size();
    for (std::size_t a = 0; a < p; ++a) {
      out << Pad("(" + std::to_string(a + 1) + ") " + setup.parameters[a].key, w);
      for (std::size_t b = 0; b < p; ++b) {
        char cell[16];
        // The matrix is stored row by row, so with three parameters row 1 and column 2, counted
        // from zero, are element 1 * 3 + 2 = 5. An entry that is NaN is shown as "-".
        const double c = s.correlation[a * p + b];
        if (std::isnan(c)) std::snprintf(cell, sizeof cell, "%s", "-");
        else std::snprintf(cell, sizeof cell, "%+.3f", c);
        out << Pad(cell, 8);
      }
      out << "\n";
    }
  }
  out << ProfileSection(setup, outcome, w);
  const std::string rmsHead = "RMS error" + (setup.units.stress.empty() ? "" : " " + setup.units.Stress());
  // The heading contains the stress unit and can be longer than the numbers under it, so the
  // column follows the heading when that needs more than 12.
  const std::size_t wrms = std::max<std::size_t>(12, rmsHead.size() + 2);
  std::vector<std::string> r2;
  for (const ExperimentFit& f : outcome.experiments) r2.push_back(G(f.r2, 6));
  const std::size_t wr = Width(10, r2);
  out << "\n" << Pad("experiment", w) << Pad("points", 8) << Pad(rmsHead, wrms) << Pad("NRMSE", 10)
      << Pad("R^2", wr) << Pad("lag-1 r", 9) << Pad("DW", 8) << Pad("n_eff", 9) << "weighting\n";
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& f = outcome.experiments[k];
    // The points shown are the fitted rows, not the rows of the record; a difference between the
    // two is explained in the record's notes below the table.
    out << Pad(VisibleText::Of(e.name), w) << Pad(std::to_string(e.FittedRows()), 8) << Pad(G(f.rms, 4), wrms)
        << Pad(G(f.nrmse, 4), 10) << Pad(r2[k], wr) << Pad(G(f.diagnostics.lag1, 3), 9)
        << Pad(G(f.diagnostics.durbin_watson, 3), 8) << Pad(G(f.diagnostics.effective_rows, 4), 9)
        << Weighting(e, setup.units)
        << (e.chain.empty() ? "" : ", chain " + VisibleText::Of(e.chain)) << "\n";
  }
  out << "residuals in row order: lag-1 autocorrelation r1, Durbin-Watson DW, independent points "
         "n_eff = n (1 - r1) / (1 + r1) in [1, n]\n";
  for (const FitExperiment& e : setup.experiments)
    for (const std::string& note : RecordNotes(e)) out << VisibleText::Of(e.name) << ": " << note << "\n";
  // Warnings are gathered after the table and the notes, each on a line beginning with "warning:".
  // The sources return complete sentences without that word, because the JSON report uses the same
  // texts in fields of their own.
  for (const std::string& warning : CorrelationSummary(setup, outcome)) out << "warning: " << warning << "\n";
  const std::string noise = NoiseCheck::Of(setup, outcome).Warning(setup);
  if (!noise.empty()) out << "warning: " << noise << "\n";
  for (const DegenerateOptimum& d : DegenerateOptimum::Find(setup, outcome)) out << "warning: " << d.Warning() << "\n";
  if (outcome.predictions.empty()) {
    out << "\npredictions: none, the records' controls span no range of stretch or shear\n";
  } else {
    // The explanation of the band, with its t quantile, is printed if at least one prediction has
    // a band. Predictions without one are accounted for by the reasons after the table, so both
    // can occur in one report.
    bool bands = false;
    for (const Prediction& prediction : outcome.predictions) bands = bands || !prediction.lower.empty();
    out << "\npredictions: the fitted material's quasi-static responses, each on a fresh specimen, "
        << Predictions::kPoints << " points";
    if (bands) out << "; 95 % band +- t sqrt(g C g'), t = " << G(s.t_quantile, 4);
    std::vector<std::string> ranges, lows;
    for (const Prediction& prediction : outcome.predictions) {
      // Range and lower stress are formatted ahead to find their widths. The ends of the grid are
      // read without a test, so a prediction must have at least one grid point.
      ranges.push_back(ControlName(prediction.mode) + " " + G(prediction.grid.front()) + " to " +
                       G(prediction.grid.back()));
      lows.push_back(StressAt(prediction, 0));
    }
    const std::string lowHead = "stress at the lower end" + Bracketed(setup.units.stress);
    const std::size_t wr = Width(26, ranges), wl = std::max(Width(26, lows), lowHead.size() + 2);
    out << "\n"
        << Pad("mode", 14) << Pad("response", 15) << Pad("measure", 9) << Pad("range", wr) << Pad(lowHead, wl)
        << "at the upper end" << Bracketed(setup.units.stress) << "\n";
    for (std::size_t k = 0; k < outcome.predictions.size(); ++k) {
      const Prediction& prediction = outcome.predictions[k];
      out << Pad(TestModes::Name(prediction.mode), 14) << Pad(TestModes::Name(prediction.response), 15)
          << Pad(HistoryRunner::MeasureName(prediction.measure), 9) << Pad(ranges[k], wr) << Pad(lows[k], wl)
          << StressAt(prediction, prediction.grid.size() - 1) << "\n";
    }
    for (const std::string& reason : MissingBands(outcome.predictions))
      out << "no confidence band: " << reason << "\n";
  }
  if (!outcome.stability.empty()) {
    out << "\nstability: where the fitted material's nominal stress rises with the control\n"
        << Pad("mode", 14) << Pad("response", 15) << "stable range\n";
    for (const StabilityCheck& check : outcome.stability)
      out << Pad(TestModes::Name(check.mode), 14) << Pad(TestModes::Name(check.response), 15)
          << Stability::Describe(check.range, check.mode) << "\n";
    // The table lists all checks, and the warnings follow it in a second pass for those in which a
    // record or the prediction goes beyond the stable range.
    for (const StabilityCheck& check : outcome.stability)
      if (check.Beyond()) out << "warning: " << StabilityWarning(check, outcome.fitted) << "\n";
  }
  // Three cases: an empty folder name means that the fit writes no files, a folder with an empty
  // list means that writing came to nothing, and otherwise the files are listed.
  if (folder.empty()) {
    // A report of a fit that writes no files (one from Python).
  } else if (files.empty()) {
    out << "\nno files written in " << VisibleText::Of(folder) << " (the reason is on standard error)\n";
  } else {
    out << "\nfiles in " << VisibleText::Of(folder) << ":";
    for (const std::string& name : files) out << " " << VisibleText::Of(name);
    out << "\n";
    if (!setup.material.bulkModulus)
      out << "no solver card " << kCardFile << ": the start material has no [volumetric] bulk_modulus "
          << "(fnv export --bulk-modulus K writes one from " << kMaterialFile << ")\n";
  }
  // Columns are padded; no line ends in blanks.
  std::string text;
  // Lines are taken apart again to drop the padding at their ends. For a blank line the search
  // finds nothing and returns npos, and npos + 1 wraps to 0, so the line becomes empty and is kept
  // as a separator.
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  return text;
}

// Holds the same findings as Text in a form for programs, and keys come out in the order they are
// set because the JSON type is the ordered one. Fields without a meaningful value are null, so
// most of the layout is the same for successful and failed fits.
std::string FitReport::Json(const FitSetup& setup, const FitOutcome& outcome) {
  const LeastSquares::Result& r = outcome.result;
  const LeastSquares::Statistics& s = r.statistics;
  const bool bars = r.ErrorBars();
  JsonValue report;
  report["fit_file"] = setup.path;
  report["material_file"] = setup.material_path;
  report["law"] = Material::LawName(setup.material.law);
  report["viscosity"] = Material::ViscosityName(setup.material.viscosity);
  report["mullins"] = setup.material.mullins;
  report["solver"] = {{"converged", r.converged},
                      {"verdict", r.note},
                      {"termination", r.termination},
                      {"iterations", r.iterations},
                      {"seconds", r.seconds},
                      {"threads", outcome.threads},
                      {"initial_cost", Number(r.initial_cost)},
                      {"final_cost", Number(r.final_cost)},
                      {"relative_offset", Number(s.relative_offset)},
                      {"gauss_newton_step", Number(s.gauss_newton_step)},
                      {"jacobian", setup.exact_jacobian ? "exact" : "central"},
                      {"evaluations",
                       {{"jacobian_points", r.evaluations.jacobian_points},
                        {"residual_points", r.evaluations.residual_points},
                        {"runs", r.evaluations.runs},
                        {"sensitivity_runs", r.evaluations.sensitivity_runs},
                        {"difference_runs", r.evaluations.difference_runs}}},
                      {"summary", r.solver_report}};
  report["statistics"] = {{"points", s.n},
                          {"free_parameters", s.p},
                          {"estimated_parameters", s.p_estimated},
                          {"degrees_of_freedom", s.dof},
                          {"weighted_ssr", Number(s.ssr)},
                          {"weighted_s2", Number(s.s2)},
                          {"sandwich_covariance", s.sandwich},
                          {"t_quantile_95", Number(s.t_quantile)},
                          {"rank", s.rank},
                          {"scaled_singular_values", s.singular_values},
                          {"condition_number", Number(s.condition_number)},
                          {"identifiable", s.Identifiable()},
                          {"not_identified", s.unidentified},
                          {"identifiability", s.identifiability_note},
                          {"error_bars", bars},
                          {"headline_errors", !bars ? JsonValue(nullptr)
                                              : s.CorrectedLeads() ? JsonValue("corrected")
                                                                   : JsonValue("uncorrected")},
                          {"correlation_warnings", CorrelationSummary(setup, outcome)}};
  JsonValue parameters = JsonValue::array();
  const std::size_t p = setup.parameters.size();
  for (std::size_t j = 0; j < p; ++j) {
    const FitParameter& fp = setup.parameters[j];
    // As in the text report, a default entry stands in when there are no estimates, so the bound
    // flags can be read without a further test.
    const LeastSquares::ParameterEstimate e =
        s.estimates.empty() ? LeastSquares::ParameterEstimate{} : s.estimates[j];
    JsonValue entry = {{"key", fp.key},
                  {"tied", fp.tied.empty() ? JsonValue(nullptr) : JsonValue(fp.tied)},
                  {"form", fp.solver.scale == LeastSquares::Scale::Log ? "log" : "linear"},
                  {"start", fp.solver.start},
                  {"lower", Number(fp.solver.lower)},
                  {"upper", Number(fp.solver.upper)},
                  {"estimate", r.estimates[j]},
                  {"on_lower_bound", e.on_lower},
                  {"on_upper_bound", e.on_upper}};
    entry["standard_error"] = bars ? Number(e.standard_error) : JsonValue(nullptr);
    entry["relative_standard_error"] = bars ? Number(e.relative_standard_error) : JsonValue(nullptr);
    // An interval is written if the fit has error bars and this parameter's lower end is finite.
    // Otherwise the whole field is null, which is easier to test for than an array of two nulls.
    entry["ci95"] = bars && std::isfinite(e.ci_lower) ? JsonValue::array({e.ci_lower, e.ci_upper}) : JsonValue(nullptr);
    entry["corrected_standard_error"] = bars ? Number(e.corrected_standard_error) : JsonValue(nullptr);
    entry["corrected_ci95"] = bars && std::isfinite(e.corrected_ci_lower)
                                  ? JsonValue::array({e.corrected_ci_lower, e.corrected_ci_upper})
                                  : JsonValue(nullptr);
    // The key is absent, not null, when no unit at all is stated.
    if (!setup.units.Empty()) entry["unit"] = ParameterUnit(fp.key, setup.material, setup.units);
    parameters.push_back(entry);
  }
  report["parameters"] = parameters;
  // p x p matrices, only with error bars.
  auto matrix = [&](const std::vector<double>& values) {
    // One null replaces the matrix when there are no error bars, so the stored values are not
    // touched in that case. With them, the flat vector is cut into p slices: for p = 3 row 1 is
    // the elements 3 to 5.
    if (!bars) return JsonValue(nullptr);
    JsonValue rows = JsonValue::array();
    for (std::size_t a = 0; a < p; ++a) rows.push_back(Numbers({values.begin() + a * p, values.begin() + (a + 1) * p}));
    return rows;
  };
  report["correlation"] = matrix(s.correlation);
  report["covariance"] = matrix(s.covariance);
  report["corrected_covariance"] = matrix(s.corrected_covariance);
  if (!outcome.profiles.empty()) report["profile"] = ProfileJson(setup, outcome);
  JsonValue experiments = JsonValue::array();
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& f = outcome.experiments[k];
    // Noise and weight exclude each other: the one that did not determine the weighting is null,
    // so the JSON shows which applied. The points are the fitted rows, and the component's indices
    // are written from 1, as in the table's heading.
    experiments.push_back({{"name", e.name},
                           {"data", e.data},
                           {"measure", HistoryRunner::MeasureName(e.measure)},
                           {"mode", TestModes::Name(e.history.Mode())},
                           {"response", TestModes::Name(e.history.GetResponse())},
                           {"component", std::to_string(e.component.i + 1) + std::to_string(e.component.j + 1)},
                           {"chain", e.chain.empty() ? JsonValue(nullptr) : JsonValue(e.chain)},
                           {"points", e.FittedRows()},
                           {"noise", e.noise > 0.0 ? JsonValue(e.noise) : JsonValue(nullptr)},
                           {"weight", e.noise > 0.0 ? JsonValue(nullptr) : JsonValue(e.weight)},
                           {"residual_factor", e.factor},
                           {"rms_error", Number(f.rms)},
                           {"nrmse", Number(f.nrmse)},
                           {"r2", Number(f.r2)},
                           {"lag1_autocorrelation", Number(f.diagnostics.lag1)},
                           {"durbin_watson", Number(f.diagnostics.durbin_watson)},
                           {"effective_points", Number(f.diagnostics.effective_rows)},
                           {"correlation_warning", f.diagnostics.strongly_correlated
                                                       ? JsonValue(CorrelationWarning(e, f, bars))
                                                       : JsonValue(nullptr)},
                           {"table", e.name + ".tsv"}});
    // How the record was read, where it was more than rows of its fields.
    JsonValue& entry = experiments.back();
    // The keys from here on are added to the entry just pushed and exist only for records they
    // concern. The total number of rows is given next to the left-out ones, whose numbers count
    // from 1 within the record and are not lines of the data file.
    if (LeavesOut(e)) {
      std::vector<std::size_t> rows;
      for (std::size_t i = 0; i < e.measured.size(); ++i)
        if (!e.Fitted(i)) rows.push_back(i + 1);
      entry["rows"] = e.measured.size();
      entry["left_out"] = {{"count", rows.size()}, {"rules", e.leftOut}, {"rows", rows}};
    }
    if (!e.droppedLines.empty())
      entry["repeated_times_dropped"] = {{"count", e.droppedLines.size()}, {"lines", e.droppedLines}};
    if (!e.conversion.empty()) {
      JsonValue raw = JsonValue::array();
      for (const FitExperiment::RawColumn& column : e.raw)
        raw.push_back({{"name", column.name}, {"unit", column.unit.empty() ? JsonValue(nullptr) : JsonValue(column.unit)}});
      entry["conversion"] = {{"rule", e.conversion}, {"raw_columns", raw}};
    }
    if (!e.fileUnits.empty()) entry["units_line"] = e.fileUnits;
  }
  report["experiments"] = experiments;
  const NoiseCheck noise = NoiseCheck::Of(setup, outcome);
  // Stays null when the noise check could not be done, which differs from a check that was done
  // and not rejected.
  JsonValue check = nullptr;
  if (noise.Done()) {
    // The check holds positions in the setup's list of experiments, since it need not cover all of
    // them. The ratios run parallel to those positions, and the names are looked up through them.
    JsonValue ratios = JsonValue::object();
    for (std::size_t k = 0; k < noise.experiments.size(); ++k)
      ratios[setup.experiments[noise.experiments[k]].name] = Number(noise.ratios[k]);
    check = {{"statistic", Number(noise.statistic)},
             {"degrees_of_freedom", Number(noise.dof)},
             {"p_two_sided", Number(noise.probability)},
             {"level", NoiseCheck::kLevel},
             {"rejected", noise.rejected},
             {"rms_over_noise", ratios},
             {"warning", noise.rejected ? JsonValue(noise.Warning(setup)) : JsonValue(nullptr)}};
  }
  report["noise_check"] = check;
  // An empty array says that no degenerate optimum was found. The warning repeats the sentence of
  // the text report, while the other fields give its parts.
  JsonValue degenerate = JsonValue::array();
  for (const DegenerateOptimum& d : DegenerateOptimum::Find(setup, outcome))
    degenerate.push_back({{"at", d.what},
                          {"distance", Number(d.distance)},
                          {"standard_error", Number(d.standard_error)},
                          {"term", d.term},
                          {"consequence", d.consequence},
                          {"warning", d.Warning()}});
  report["degenerate_optima"] = degenerate;
  if (!setup.units.stress.empty() || !setup.units.time.empty() || !setup.units.length.empty()) {
    auto unit = [](const std::string& u) { return u.empty() ? JsonValue(nullptr) : JsonValue(u); };
    report["units"] = {{"stress", unit(setup.units.stress)},
                       {"time", unit(setup.units.time)},
                       {"length", unit(setup.units.length)},
                       {"note", "every stress-valued field (rms_error, the stresses of tables and predictions, the "
                                "stress-valued parameters) is in the stress unit, times in the time unit; nothing is "
                                "converted"}};
  }
  JsonValue predictions = JsonValue::array();
  for (const Prediction& prediction : outcome.predictions) {
    const bool band = !prediction.lower.empty();
    // A prediction does not store its component, so the first recorded component of its mode is
    // reported.
    const Component c = TestModes::Recorded(prediction.mode)[0];
    predictions.push_back({{"mode", TestModes::Name(prediction.mode)},
                           {"response", TestModes::Name(prediction.response)},
                           {"measure", HistoryRunner::MeasureName(prediction.measure)},
                           {"component", std::to_string(c.i + 1) + std::to_string(c.j + 1)},
                           {"control", ControlName(prediction.mode)},
                           {"grid", Numbers(prediction.grid)},
                           {"stress", Numbers(prediction.stress)},
                           {"lower", band ? Numbers(prediction.lower) : JsonValue(nullptr)},
                           {"upper", band ? Numbers(prediction.upper) : JsonValue(nullptr)},
                           {"band", band ? JsonValue(nullptr) : JsonValue("no confidence band: " + prediction.band)}});
  }
  report["predictions"] = predictions;
  // Null means that no stability check was made; an array, once there is one, has an entry for
  // each check, including those with no warning. A side on which the stable range is not bounded
  // is null, and the range searched is given so that this can be judged.
  JsonValue stability = nullptr;
  if (!outcome.stability.empty()) {
    stability = JsonValue::array();
    for (const StabilityCheck& check : outcome.stability) {
      stability.push_back(
          {{"mode", TestModes::Name(check.mode)},
           {"response", TestModes::Name(check.response)},
           {"control", ControlName(check.mode)},
           {"stable_range", Stability::Describe(check.range, check.mode)},
           {"lower", check.range.boundedBelow ? JsonValue(check.range.lower) : JsonValue(nullptr)},
           {"upper", check.range.boundedAbove ? JsonValue(check.range.upper) : JsonValue(nullptr)},
           {"searched", JsonValue::array({check.range.from, check.range.to})},
           {"records_beyond", check.records},
           {"prediction_beyond", check.prediction},
           {"warning", check.Beyond() ? JsonValue(StabilityWarning(check, outcome.fitted)) : JsonValue(nullptr)}});
    }
  }
  report["stability"] = stability;
  report["fitted_material"] = kMaterialFile;
  return report.dump(2) + "\n";
}

// Adds the results one by one and commits them together at the end. The order of additions is also
// the order of the names returned, and the names must be those CheckFolder has examined.
std::vector<std::string> FitReport::Write(ResultSet& results, const FitSetup& setup, const FitOutcome& outcome,
                                          bool figures) {
  results.Add(kMaterialFile, "# fitted by fnv fit from " + VisibleText::Of(setup.path) + "\n" +
                                 MaterialFile::ToToml(outcome.fitted));
  // Tests the fitted material, which is the one written to the card. The path of the material file
  // is passed along so that the card's text can refer to it.
  if (outcome.fitted.bulkModulus)
    results.Add(kCardFile, MaterialCard::Text(outcome.fitted, *outcome.fitted.bulkModulus, kCardName,
                                              results.PathOf(kMaterialFile)));
  results.Add(kReportFile, Json(setup, outcome));
  const std::vector<BiaxialFigures::Record> biaxial = BiaxialFigures::Records(setup);
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& fit = outcome.experiments[k];
    results.Add(e.name + ".tsv", Table(e, fit, setup.units));
    // The table is written even when the model has no values, with NaN in their place, but figures
    // are not: PlotData reads the model at every measured row.
    if (!figures || fit.model.empty()) continue;
    if (BiaxialFigures::Drawn(setup, k)) {
      // A biaxial record: its series in one figure, with its first.
      const BiaxialFigures::Record* record = BiaxialFigures::LeadOf(biaxial, k);
      // The second series of a biaxial record finds no lead and is passed over, as its curves are
      // part of the figures drawn with the first.
      if (record == nullptr) continue;
      for (const std::string& name : BiaxialFigures::Files(e, record->name)) {
        // The biaxial figures come as a list of names, and the one that is the record's name with
        // a plain .png suffix is the time figure. Script and data get the same answer, so axis and
        // column agree.
        const bool againstTime = name == record->name + ".png";
        results.Add(name, Gnuplot::Draw(BiaxialFigures::Script(setup, *record, againstTime),
                                        {{"data.tsv", BiaxialFigures::Data(setup, outcome, *record, againstTime)}},
                                        results.PathOf(name)));
      }
      continue;
    }
    // Script and data are made from the same againstTime, so the abscissa in the data is the one
    // the axis names.
    auto draw = [&](const std::string& name, bool againstTime) {
      results.Add(name, Gnuplot::Draw(Script(e, setup.units, againstTime), {{"data.tsv", PlotData(e, fit, againstTime)}},
                                      results.PathOf(name)));
    };
    if (e.history.Timed()) draw(e.name + ".png", true);
    draw(ControlFigure(e), false);
  }
  if (figures)
    results.Add(kOverviewFigure, Gnuplot::Draw(OverviewScript(setup, outcome), OverviewData(setup, outcome),
                                               results.PathOf(kOverviewFigure)));
  if (figures && !biaxial.empty())
    results.Add(BiaxialFigures::kOverview,
                Gnuplot::Draw(BiaxialFigures::OverviewScript(setup, biaxial),
                              BiaxialFigures::OverviewData(setup, outcome, biaxial),
                              results.PathOf(BiaxialFigures::kOverview)));
  if (figures && !outcome.profiles.empty())
    results.Add(kProfileFigure, Gnuplot::Draw(ProfileScript(setup, outcome), ProfileData(outcome),
                                              results.PathOf(kProfileFigure)));
  // Reached when all contents exist and all figures have been drawn. An exception before this
  // point leaves the results uncommitted, so the step has to stay last.
  results.CommitAll();
  return results.Names();
}

// Writes a script of several panels: the standard modes first, then the other fitted modes. It
// refers to data by file number, block index and column, all of which are laid down in
// OverviewData, and the two have to be changed together.
std::string FitReport::OverviewScript(const FitSetup& setup, const FitOutcome& outcome) {
  const char* const colours[] = {"#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#ff7f0e"};
  // Why predictions have no band: a line per reason below the panels, naming
  // the predictions unless it concerns them all.
  std::vector<std::string> notes;
  // A reason shared by all predictions is stated without naming them; otherwise the modes and
  // responses concerned are listed. The counter serves both for that comparison and for placing
  // the commas.
  for (const std::string& reason : MissingBands(outcome.predictions)) {
    std::string which;
    std::size_t count = 0;
    for (const Prediction& prediction : outcome.predictions)
      if (prediction.lower.empty() && prediction.band == reason)
        which += std::string(count++ ? ", " : "") + TestModes::Name(prediction.mode) + " " +
                 TestModes::Name(prediction.response);
    notes.push_back("no confidence band" + (count == outcome.predictions.size() ? "" : " for " + which) + ": " +
                    Gnuplot::Label(reason));
  }
  const std::vector<TestMode>& modes = Predictions::Modes();
  const std::vector<TestMode> others = OtherModes(setup);
  // Two rows; a third column for the panels of other fitted modes.
  const bool wide = modes.size() + others.size() > 4;
  std::ostringstream gp;
  gp << "set terminal pngcairo size " << (wide ? "2000" : "1400")
     << ",1000 enhanced font 'DejaVu Sans,12' linewidth 1.4\n"
     << "set output 'figure.png'\n"
     << "set datafile separator '\\t'\n"
     << "set style fill transparent solid 0.25 noborder\n"
     << "set key left top\nset grid\nset offsets graph 0.02, graph 0.02, graph 0.02, graph 0.02\n"
     << "set multiplot layout 2," << (wide ? "3" : "2")
     << " title 'records and the quasi-static responses of the fitted material'";
  // The notes stand below the panels, so the bottom margin grows by 0.025 of the height for each:
  // two notes raise it from 0.09 to 0.14. Without notes gnuplot's own spacing is kept.
  if (!notes.empty())
    gp << " margins 0.07, 0.98, " << 0.09 + 0.025 * static_cast<double>(notes.size()) << ", 0.93 spacing 0.08, 0.12";
  gp << "\n";
  for (std::size_t m = 0; m < modes.size(); ++m) {
    const std::string data = "'predictions-" + std::to_string(m + 1) + ".tsv'";
    const std::string points = "'records-" + std::to_string(m + 1) + ".tsv'";
    gp << "unset label\nset title '" << TestModes::Name(modes[m]) << "'\n"
       << "set xlabel '" << (modes[m] == TestMode::SimpleShear ? "amount of shear {/Symbol g}" : "stretch {/Symbol l}")
       << "'\nset ylabel '" << OverviewStressLabel(setup.units) << "'\n";
    // The notes are placed in screen coordinates and belong to the whole page, so they are set
    // with the first panel and removed by the unset label of the next. Heights count down from the
    // first: with two notes they are 0.045 and 0.02.
    if (m == 0)
      for (std::size_t k = 0; k < notes.size(); ++k)
        gp << "set label " << k + 1 << " '" << notes[k] << "' at screen 0.5, screen "
           << 0.02 + 0.025 * static_cast<double>(notes.size() - 1 - k) << " center front noenhanced\n";
    std::vector<std::string> plots;
    int block = 0;
    for (const Prediction& prediction : outcome.predictions) {
      if (prediction.mode != modes[m]) continue;
      const std::string colour = prediction.response == Response::Equilibrium ? "#1f77b4" : "#d62728";
      const std::string index = data + " index " + std::to_string(block++);
      // The band comes before its curve because gnuplot draws elements in the order given, and the
      // filled area would otherwise cover the line. The band has no legend entry; its colour ties
      // it to the curve.
      if (!prediction.lower.empty())
        plots.push_back(index + " using 1:3:4 with filledcurves lc rgb '" + colour + "' notitle");
      plots.push_back(index + " using 1:2 with lines lw 1.5 lc rgb '" + colour + "' title '" +
                      TestModes::Name(prediction.response) + ", " + HistoryRunner::MeasureName(prediction.measure) +
                      "' noenhanced");
    }
    // The count starts again because the records are in a file of their own. It rises for records
    // of this mode only, in the order in which their blocks were written, and also picks the
    // colour: the ninth record has index 8 and gets the first colour again.
    block = 0;
    bool leftOutShown = false;
    for (const FitExperiment& e : setup.experiments) {
      if (e.history.Mode() != modes[m]) continue;
      const std::vector<std::string> shown =
          MeasuredPoints(e, points + " index " + std::to_string(block), 3,
                         std::string("pt 7 ps 0.8 lc rgb '") + colours[block % 8] + "'",
                         Gnuplot::Label(e.name) + " (" + HistoryRunner::MeasureName(e.measure) + ")", leftOutShown);
      plots.insert(plots.end(), shown.begin(), shown.end());
      ++block;
    }
    // A panel without content still needs a plot command, since that is what moves the multiplot
    // on to the next place. A constant of -1 lies outside the range from 0 to 1, so an empty frame
    // with the text is shown. The label's number follows those used by the notes.
    if (plots.empty()) {
      gp << "set label " << notes.size() + 1 << " 'no record and no prediction in this mode' at graph 0.5, graph 0.5 center\n"
         << "plot [0:1] [0:1] -1 notitle\n";
      continue;
    }
    gp << "plot ";
    for (std::size_t k = 0; k < plots.size(); ++k) gp << (k ? ", \\\n     " : "") << plots[k];
    gp << "\n";
  }
  // The other fitted modes: each record's fitted stress as a line, its
  // measured points drawn over all the lines.
  for (std::size_t m = 0; m < others.size(); ++m) {
    // Numbered on from the standard modes, as in OverviewData. No empty case is needed here,
    // because a mode is in this list only if it has a record.
    const std::string points = "'records-" + std::to_string(modes.size() + m + 1) + ".tsv'";
    const bool biaxial = others[m] == TestMode::Biaxial;
    gp << "unset label\nset title '" << TestModes::Name(others[m]) << ": records and the fitted model along them'\n"
       << "set xlabel '" << (biaxial ? "stretch {/Symbol l}_1 (11), {/Symbol l}_2 (22)" : "F_{11}")
       << "'\nset ylabel '" << OverviewStressLabel(setup.units) << "'\n";
    // Curves and points are collected separately and joined with the points last, so no record's
    // curve hides the measured points of another. Curve and points of a record share a colour, and
    // the legend entry is on the points.
    std::vector<std::string> lines, measured;
    int block = 0;
    bool leftOutShown = false;
    for (const FitExperiment& e : setup.experiments) {
      if (e.history.Mode() != others[m]) continue;
      const std::string index = points + " index " + std::to_string(block);
      const std::string colour = colours[block % 8];
      lines.push_back(index + " using 1:3 with lines lw 1.5 lc rgb '" + colour + "' notitle");
      const std::vector<std::string> shown =
          MeasuredPoints(e, index, 4, "pt 7 ps 0.6 lc rgb '" + colour + "'",
                         Gnuplot::Label(e.name) + " (" + HistoryRunner::MeasureName(e.measure) + ")", leftOutShown);
      measured.insert(measured.end(), shown.begin(), shown.end());
      ++block;
    }
    lines.insert(lines.end(), measured.begin(), measured.end());
    gp << "plot ";
    for (std::size_t k = 0; k < lines.size(); ++k) gp << (k ? ", \\\n     " : "") << lines[k];
    gp << "\n";
  }
  // Ends the page; gnuplot finishes a multiplot figure at this command.
  gp << "unset multiplot\n";
  return gp.str();
}

// Draws one panel per profile: the curve of D, the threshold as a horizontal line and the closed
// limits as vertical ones. Panel j reads the file that ProfileData numbers j + 1.
std::string FitReport::ProfileScript(const FitSetup& setup, const FitOutcome& outcome) {
  const std::size_t panels = outcome.profiles.size();
  const Gnuplot::PanelGrid grid = Gnuplot::Panels(panels, 600, 500);
  const std::size_t columns = grid.columns, rows = grid.rows;
  std::ostringstream gp;
  gp << grid.head
     << "set key below\nset grid\nset xtics rotate by -35\nset format x '%.6g'\n"
     << "set offsets graph 0.02, graph 0.02, graph 0.05, graph 0.02\n"
     << "set multiplot layout " << rows << "," << columns
     << " title 'profiles: D with the parameter held and the others refitted'\n";
  for (std::size_t j = 0; j < panels; ++j) {
    const LeastSquares::ParameterProfile& profile = outcome.profiles[j];
    const std::string key = Gnuplot::Label(setup.parameters[j].key);
    // Labels and arrows stay in force from panel to panel in gnuplot, so the ones of the previous
    // parameter are removed before new ones are set.
    gp << "unset label\nunset arrow\nset title '" << key << "' noenhanced\nset xlabel '" << key
       << "' noenhanced\nset ylabel 'D'\n";
    // A single point gives no curve, so it is treated like a profile that was not computed. The
    // panel shows the note in an empty frame, and its plot command keeps the following panels in
    // their places.
    if (!profile.Computed() || profile.points.size() < 2) {
      gp << "set label 1 'no profile: " << Gnuplot::Label(profile.note) << "' at graph 0.5, graph 0.5 center noenhanced\n"
         << "plot [0:1] [0:1] -1 notitle\n";
      continue;
    }
    int label = 0;
    for (const LeastSquares::ProfileLimit* limit : {&profile.lower, &profile.upper}) {
      const bool below = limit == &profile.lower;
      if (limit->Closed()) {
        // Seventeen significant digits reproduce a double exactly, so the line stands at the limit
        // itself even when the axis covers a narrow range. The ends at graph 0 and 1 make it span
        // the panel whatever the scale of D.
        gp << "set arrow from " << G(limit->value, 17) << ", graph 0 to " << G(limit->value, 17)
           << ", graph 1 nohead dt 3 lc rgb '#d62728'\n";
      } else {
        const char* why = limit->end == LeastSquares::ProfileEnd::Bound   ? "bound reached"
                          : limit->end == LeastSquares::ProfileEnd::Range ? "search range used up"
                                                                          : "a refit failed";
        // An open side has no line to draw, so the reason is written near the edge concerned, at
        // 0.02 from the left or right. The number is raised before use, so two open sides become
        // labels 1 and 2 and do not replace each other.
        gp << "set label " << ++label << " '" << (below ? "open below: " : "open above: ") << why
           << "' at graph " << (below ? "0.02" : "0.98") << ", graph 0.92 "
           << (below ? "left" : "right") << " noenhanced\n";
      }
    }
    const std::string data = "'profile-" + std::to_string(j + 1) + ".tsv'";
    // The line uses the parameter's own threshold, including any correction, since that is where
    // the interval ends. Arrows do not appear in a gnuplot legend, so a curve of NaN, which draws
    // nothing, supplies the entry for the dashed limits.
    gp << "plot " << data << " using 1:2 with linespoints pt 7 ps 0.6 lc rgb '#1f77b4' title 'D', \\\n     "
       << G(profile.threshold, 17) << " with lines dt 2 lc rgb '#7f7f7f' title 'threshold " << G(profile.threshold, 4)
       << "', \\\n     NaN with lines dt 3 lc rgb '#d62728' title '95 % profile interval'\n";
  }
  gp << "unset multiplot\n";
  return gp.str();
}
