#include "FitReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "Gnuplot.h"
#include "InputError.h"
#include "MaterialFile.h"
#include "NumberFormat.h"
#include "OutputFile.h"
#include "VisibleText.h"

namespace {

using JsonValue = nlohmann::ordered_json;

const char* const kMaterialFile = "fitted-material.toml";
const char* const kReportFile = "fit-report.json";

std::string G(double value, int digits = 6) {
  if (std::isnan(value)) return "-";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

JsonValue Number(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr); }

// The recorded component in the measure's symbol, for figure labels.
std::string Symbol(const FitExperiment& e) {
  const std::string ij = "_{" + std::to_string(e.component.i + 1) + std::to_string(e.component.j + 1) + "}";
  switch (e.measure) {
    case HistoryRunner::Measure::PK1: return "P" + ij;
    case HistoryRunner::Measure::PK2: return "S" + ij;
    case HistoryRunner::Measure::Nominal: return "N" + ij;
    default: return "{/Symbol s}" + ij;
  }
}

// The control a record's stress is drawn against: the stretch (λ1 of a
// biaxial record, F11 of a general one) or the amount of shear.
bool Shear(const FitExperiment& e) { return e.history.Mode() == TestMode::SimpleShear; }

std::string Weighting(const FitExperiment& e) {
  return e.noise > 0.0 ? "noise " + G(e.noise) : "weight " + G(e.weight) + ", scale " + G(e.scale);
}

std::string Bound(const LeastSquares::ParameterEstimate& e) {
  return e.on_lower ? "on lower bound" : e.on_upper ? "on upper bound" : "";
}

std::string Script(const FitExperiment& e, bool againstTime) {
  const char* control = Shear(e) ? "amount of shear {/Symbol g}"
                        : e.history.Mode() == TestMode::Biaxial ? "stretch {/Symbol l}_1"
                        : e.history.Mode() == TestMode::General ? "F_{11}"
                                                                : "stretch {/Symbol l}";
  std::ostringstream gp;
  gp << "set terminal pngcairo size 900,600 enhanced font 'DejaVu Sans,13' linewidth 1.6\n"
     << "set output 'figure.png'\n"
     << "set datafile separator '\\t'\n"
     << "set title '" << Gnuplot::Label(e.name) << ": measured and fitted' noenhanced\n"
     << "set xlabel '" << (againstTime ? "time [s]" : control) << "'\n"
     << "set ylabel '" << Symbol(e) << " [stress]'\n"
     << "set key left top\nset grid\n"
     << "plot 'data.tsv' using 1:2 with points pt 7 ps 0.5 lc rgb '#1f77b4' title 'measured', \\\n"
     << "     'data.tsv' using 1:3 with lines lw 1.5 lc rgb '#d62728' title 'fitted model'\n";
  return gp.str();
}

// x (time, or the first control), measured, model: the figure's data.
std::string PlotData(const FitExperiment& e, const ExperimentFit& fit, bool againstTime) {
  const NumberFormat format(0);
  std::string text;
  for (std::size_t i = 0; i < e.measured.size(); ++i) {
    format.Append(text, againstTime ? e.history.Time(i) : e.history.Deformation(i)[0]);
    text += '\t';
    format.Append(text, e.measured[i]);
    text += '\t';
    format.Append(text, fit.model[i]);
    text += '\n';
  }
  return text;
}

std::string Join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// The files of one experiment: its table, and its figures.
std::vector<std::string> ExperimentFiles(const FitExperiment& e, bool figures) {
  std::vector<std::string> files = {e.name + ".tsv"};
  if (figures) {
    if (e.history.Timed()) files.push_back(e.name + ".png");
    files.push_back(FitReport::ControlFigure(e));
  }
  return files;
}

}  // namespace

std::string FitReport::ControlFigure(const FitExperiment& e) {
  return e.name + (Shear(e) ? "-shear.png" : "-stretch.png");
}

std::vector<std::string> FitReport::Files(const FitSetup& setup, bool figures) {
  std::vector<std::string> files = {kMaterialFile, kReportFile};
  for (const FitExperiment& e : setup.experiments) {
    const std::vector<std::string> own = ExperimentFiles(e, figures);
    files.insert(files.end(), own.begin(), own.end());
  }
  return files;
}

void FitReport::CheckFolder(const std::string& folder, const FitSetup& setup, bool figures) {
  // "a" and "a-stretch" would both draw a-stretch.png.
  std::map<std::string, std::string> writer;
  for (const FitExperiment& e : setup.experiments) {
    for (const std::string& name : ExperimentFiles(e, figures)) {
      const auto [place, fresh] = writer.emplace(name, e.name);
      if (!fresh)
        throw InputError::InFile(setup.path, "experiments '" + place->second + "' and '" + e.name +
                                                 "' would both write " + name +
                                                 " (set 'name' to tell them apart)");
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
    throw OutputError(folder + ": " + std::strerror(ENOTDIR));
  std::vector<std::string> inputs = {setup.path, setup.material_path};
  for (const FitExperiment& e : setup.experiments) inputs.push_back(e.data);
  for (const std::string& name : Files(setup, figures)) {
    std::error_code error;
    for (const std::string& input : inputs)
      if (std::filesystem::equivalent(Join(folder, name), input, error))
        throw InputError::InFile(setup.path, "the result " + VisibleText::Path(Join(folder, name)) +
                                                " would replace the input " + VisibleText::Path(input));
  }
}

std::string FitReport::Table(const FitExperiment& e, const ExperimentFit& fit) {
  const NumberFormat format(0);
  const bool timed = e.history.Timed();
  const bool plain = e.history.Mode() == TestMode::Uniaxial && timed;
  // Names escaped, so that each '#' line stays one line.
  std::string text = "# fnv fit: experiment " + VisibleText::Of(e.name) + ", data " + VisibleText::Of(e.data) +
                     (plain ? std::string()
                            : std::string(", ") + TestModes::Name(e.history.Mode()) + " record, " +
                                  TestModes::Name(e.history.GetResponse()) + " response, stress " +
                                  std::to_string(e.component.i + 1) + std::to_string(e.component.j + 1)) +
                     ", stress measure " + HistoryRunner::MeasureName(e.measure) + "\n# ";
  if (timed) text += "time [s]\t";
  for (const std::string& control : TestModes::ControlNames(e.history.Mode())) text += control + " [1]\t";
  text += "measured [stress]\tmodel [stress]\tresidual (model - measured) [stress]\n";
  for (std::size_t i = 0; i < e.measured.size(); ++i) {
    std::vector<double> values;
    if (timed) values.push_back(e.history.Time(i));
    const double* controls = e.history.Deformation(i);
    values.insert(values.end(), controls, controls + e.history.Width());
    values.push_back(e.measured[i]);
    values.push_back(fit.model.empty() ? std::nan("") : fit.model[i]);
    values.push_back(fit.model.empty() ? std::nan("") : fit.model[i] - e.measured[i]);
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (c) text += '\t';
      format.Append(text, values[c]);
    }
    text += '\n';
  }
  return text;
}

std::string FitReport::Text(const FitSetup& setup, const FitOutcome& outcome, const std::string& folder,
                            const std::vector<std::string>& files) {
  const LeastSquares::Result& r = outcome.result;
  const LeastSquares::Statistics& s = r.statistics;
  const bool bars = r.ErrorBars();
  std::size_t w = 12;  // first column: the longest key or name
  for (const FitParameter& p : setup.parameters) w = std::max(w, p.key.size() + 6);
  // Names from the input escaped, so that no line breaks or acts on a terminal.
  for (const FitExperiment& e : setup.experiments) w = std::max(w, VisibleText::Of(e.name).size() + 2);
  std::ostringstream out;
  out << "fnv fit " << VisibleText::Of(setup.path) << ": " << setup.parameters.size() << " free parameters, "
      << setup.experiments.size() << " experiment" << (setup.experiments.size() == 1 ? "" : "s") << ", "
      << s.n << " points\n";
  out << "solver: " << r.note << "; " << r.iterations << " iterations, " << G(r.seconds, 3) << " s, "
      << outcome.threads << " thread" << (outcome.threads == 1 ? "" : "s") << "\n";
  out << "identifiability: " << s.identifiability_note << "\n";
  out << "residual sum of squares " << G(s.ssr) << " (weighted), " << s.dof
      << " degrees of freedom, relative offset " << G(s.relative_offset, 3) << "\n\n";

  if (bars) {
    out << Pad("parameter", w) << Pad("estimate", 14) << Pad("std. error", 12) << Pad("rel.", 9)
        << Pad("95 % interval", 28) << "\n";
  } else {
    out << "no error bars: "
        << (r.converged ? "the parameters are not all identifiable from these data"
            : s.Identifiable() ? "the fit did not converge"
                               : "the fit did not converge, and the parameters are not all "
                                 "identifiable from these data")
        << "\n"
        << Pad("parameter", w) << Pad("estimate", 14) << "\n";
  }
  for (std::size_t j = 0; j < setup.parameters.size(); ++j) {
    const LeastSquares::ParameterEstimate& e = s.estimates.empty()
                                                   ? LeastSquares::ParameterEstimate{}
                                                   : s.estimates[j];
    const FitParameter& p = setup.parameters[j];
    out << Pad(p.key, w) << Pad(G(r.estimates[j]), 14);
    if (bars && !std::isnan(e.standard_error)) {
      out << Pad(G(e.standard_error, 3), 12) << Pad(G(100.0 * e.relative_standard_error, 2) + " %", 9)
          << Pad("[" + G(e.ci_lower) + ", " + G(e.ci_upper) + "]", 28);
    } else if (bars) {
      out << Pad("-", 12) << Pad("-", 9) << Pad("-", 28);
    }
    out << Bound(e);
    if (!p.tied.empty()) out << (Bound(e).empty() ? "" : "; ") << "also " << p.tied;
    out << "\n";
  }
  if (bars && setup.parameters.size() > 1) {
    out << "\ncorrelation\n" << Pad("", w);
    for (std::size_t b = 0; b < setup.parameters.size(); ++b) out << Pad("(" + std::to_string(b + 1) + ")", 8);
    out << "\n";
    const std::size_t p = setup.parameters.size();
    for (std::size_t a = 0; a < p; ++a) {
      out << Pad("(" + std::to_string(a + 1) + ") " + setup.parameters[a].key, w);
      for (std::size_t b = 0; b < p; ++b) {
        char cell[16];
        const double c = s.correlation[a * p + b];
        if (std::isnan(c)) std::snprintf(cell, sizeof cell, "%s", "-");
        else std::snprintf(cell, sizeof cell, "%+.3f", c);
        out << Pad(cell, 8);
      }
      out << "\n";
    }
  }
  out << "\n" << Pad("experiment", w) << Pad("points", 8) << Pad("RMS error", 12) << Pad("NRMSE", 10)
      << Pad("R^2", 10) << "weighting\n";
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& f = outcome.experiments[k];
    out << Pad(VisibleText::Of(e.name), w) << Pad(std::to_string(e.measured.size()), 8) << Pad(G(f.rms, 4), 12)
        << Pad(G(f.nrmse, 4), 10) << Pad(G(f.r2, 6), 10) << Weighting(e)
        << (e.chain.empty() ? "" : ", chain " + VisibleText::Of(e.chain)) << "\n";
  }
  if (files.empty()) {
    out << "\nno files written in " << VisibleText::Of(folder) << " (the reason is on standard error)\n";
  } else {
    out << "\nfiles in " << VisibleText::Of(folder) << ":";
    for (const std::string& name : files) out << " " << VisibleText::Of(name);
    out << "\n";
  }
  // Columns are padded; no line ends in blanks.
  std::string text;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  return text;
}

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
                          {"error_bars", bars}};
  JsonValue parameters = JsonValue::array();
  const std::size_t p = setup.parameters.size();
  for (std::size_t j = 0; j < p; ++j) {
    const FitParameter& fp = setup.parameters[j];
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
    entry["ci95"] = bars && std::isfinite(e.ci_lower) ? JsonValue::array({e.ci_lower, e.ci_upper}) : JsonValue(nullptr);
    parameters.push_back(entry);
  }
  report["parameters"] = parameters;
  JsonValue correlation = nullptr, covariance = nullptr;
  if (bars) {
    correlation = JsonValue::array();
    covariance = JsonValue::array();
    for (std::size_t a = 0; a < p; ++a) {
      JsonValue row = JsonValue::array(), crow = JsonValue::array();
      for (std::size_t b = 0; b < p; ++b) {
        row.push_back(Number(s.correlation[a * p + b]));
        crow.push_back(Number(s.covariance[a * p + b]));
      }
      correlation.push_back(row);
      covariance.push_back(crow);
    }
  }
  report["correlation"] = correlation;
  report["covariance"] = covariance;
  JsonValue experiments = JsonValue::array();
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& f = outcome.experiments[k];
    experiments.push_back({{"name", e.name},
                           {"data", e.data},
                           {"measure", HistoryRunner::MeasureName(e.measure)},
                           {"mode", TestModes::Name(e.history.Mode())},
                           {"response", TestModes::Name(e.history.GetResponse())},
                           {"component", std::to_string(e.component.i + 1) + std::to_string(e.component.j + 1)},
                           {"chain", e.chain.empty() ? JsonValue(nullptr) : JsonValue(e.chain)},
                           {"points", e.measured.size()},
                           {"noise", e.noise > 0.0 ? JsonValue(e.noise) : JsonValue(nullptr)},
                           {"weight", e.noise > 0.0 ? JsonValue(nullptr) : JsonValue(e.weight)},
                           {"residual_factor", e.factor},
                           {"rms_error", Number(f.rms)},
                           {"nrmse", Number(f.nrmse)},
                           {"r2", Number(f.r2)},
                           {"table", e.name + ".tsv"}});
  }
  report["experiments"] = experiments;
  report["fitted_material"] = kMaterialFile;
  return report.dump(2) + "\n";
}

std::vector<std::string> FitReport::Write(ResultSet& results, const FitSetup& setup, const FitOutcome& outcome,
                                          bool figures) {
  results.Add(kMaterialFile, "# fitted by fnv fit from " + VisibleText::Of(setup.path) + "\n" +
                                 MaterialFile::ToToml(outcome.fitted));
  results.Add(kReportFile, Json(setup, outcome));
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& fit = outcome.experiments[k];
    results.Add(e.name + ".tsv", Table(e, fit));
    if (!figures || fit.model.empty()) continue;
    auto draw = [&](const std::string& name, bool againstTime) {
      results.Add(name, Gnuplot::Draw(Script(e, againstTime), {{"data.tsv", PlotData(e, fit, againstTime)}},
                                      results.PathOf(name)));
    };
    if (e.history.Timed()) draw(e.name + ".png", true);
    draw(ControlFigure(e), false);
  }
  results.CommitAll();
  return results.Names();
}
