// The warnings of `fnv drive` and `fnv fit` as a user meets them (each case
// a folder of files and a command, the lines its output must hold and the
// words it must not), and the fit's statistics where they are undefined.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;

// A Yeoh material that loses stability in uniaxial tension near stretch 72,
// and one whose viscous branch softens the instantaneous response only.
const char* const kLateLoss = "law = \"yeoh\"\n[equilibrium]\nc1 = 0.3\nc2 = -1e-5\n";
const char* const kSoftViscous = "law = \"yeoh\"\n[equilibrium]\nc1 = 0.5\nc2 = 0.01\n[viscous]\nc1 = 0.3\n"
                                 "c2 = -0.05\n[viscosity]\nform = \"constant\"\neta = 10\n";
// Yeoh with a viscous branch of no effect on an equilibrium record.
const char* const kUndetermined = "law = \"yeoh\"\n[equilibrium]\nc1 = 0.4\nc2 = 0.02\n[viscous]\nc1 = 0.3\n"
                                  "c2 = 0.05\n[viscosity]\nform = \"constant\"\neta = 10\n";

// A quasi-static uniaxial record of a Yeoh law, "stretch,stress" with the
// nominal stress N = 2 (c1 + 2 c2 (I1 - 3)) (l - 1/l^2), plus a small
// alternating term of size `wiggle`.
std::string YeohRecord(double c1, double c2, const std::vector<double>& stretches, double wiggle = 0.0) {
  std::string csv = "stretch,stress\n";
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    const double l = stretches[k], I1 = l * l + 2.0 / l;
    const double stress = 2.0 * (c1 + 2.0 * c2 * (I1 - 3.0)) * (l - 1.0 / (l * l)) + (k % 2 ? wiggle : -wiggle);
    char line[64];
    std::snprintf(line, sizeof line, "%.17g,%.17g\n", l, stress);
    csv += line;
  }
  return csv;
}

std::vector<double> Stretches(double from, double to, int steps) {
  std::vector<double> values;
  for (int k = 0; k <= steps; ++k) values.push_back(from + (to - from) * k / steps);
  return values;
}

std::string Fit(const std::string& material, const std::vector<std::string>& free, const std::string& data,
                const std::string& extra = "") {
  std::string fit = "material = \"" + material + "\"\n";
  for (const std::string& key : free) fit += "[[parameter]]\nkey = \"" + key + "\"\n";
  return fit + "[[experiment]]\ndata = \"" + data + "\"\nresponse = \"equilibrium\"\nmeasure = \"nominal\"\n" + extra;
}

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  std::vector<std::string> present;  // in standard error or output
  std::vector<std::string> absent;
};

TEST(Warnings, SayWhatWasFoundAndNoMore) {
  const std::string records = "the record tension and the prediction reach stretch 100, beyond the stable range "
                              "of the fitted material's response in uniaxial (stretch <= 70.7";
  const std::vector<double> mild = Stretches(1.0, 3.0, 20);
  const Case cases[] = {
      // The loss near stretch 72 lies beyond the usual search to 20.
      {"drive: a loss beyond stretch 20",
       {{"m.toml", kLateLoss}, {"h.csv", "1\n20\n50\n100\n200\n"}},
       {"drive", "m.toml", "h.csv", "--response", "equilibrium", "--measure", "nominal"},
       {"warning: h.csv:4: stretch 100 lies beyond the stable range of the material's response in uniaxial (stretch "
        "<= 70.72 (stable down to 0.05, searched no further)): its nominal stress falls as the stretch grows there\n"},
       {}},
      {"drive: within the search nothing is claimed beyond it",
       {{"m.toml", kLateLoss}, {"h.csv", "1\n2\n"}},
       {"drive", "m.toml", "h.csv", "--response", "equilibrium"},
       {},
       {"warning"}},
      // A quasi-static history is judged by its own response.
      {"drive: an equilibrium history and a soft instantaneous response",
       {{"m.toml", kSoftViscous}, {"h.csv", "1\n2\n3\n4\n"}},
       {"drive", "m.toml", "h.csv", "--response", "equilibrium"},
       {},
       {"warning"}},
      {"drive: an instantaneous history",
       {{"m.toml", kSoftViscous}, {"h.csv", "1\n2\n3\n4\n"}},
       {"drive", "m.toml", "h.csv", "--response", "instantaneous"},
       {"warning: h.csv:3: stretch 3 lies beyond the stable range of the material's instantaneous response in "
        "uniaxial (0.2294 <= stretch <= 2.241)"},
       {"equilibrium response"}},
      {"drive: a history with time reaches the instantaneous response",
       {{"m.toml", kSoftViscous}, {"h.csv", "0,1\n1,2\n2,3\n3,4\n"}},
       {"drive", "m.toml", "h.csv"},
       {"warning: h.csv:3: stretch 3 lies beyond the stable range of the material's instantaneous response"},
       {}},
      // A fit to a record that reaches stretch 100 finds the losses of
      // every stretch mode.
      {"fit: a record beyond stretch 20",
       {{"m.toml", kLateLoss},
        {"tension.csv", YeohRecord(0.3, -1e-5, {1, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1"}, "tension.csv", "noise = 0.01\n")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"\nwarning: " + records, "\nwarning: the prediction reaches stretch 100, beyond the stable range of the "
        "fitted material's response in equibiaxial (", "\nwarning: the prediction reaches stretch 100, beyond the "
        "stable range of the fitted material's response in pure-shear ("},
       {"stable for every"}},
      // The equilibrium record is not judged by the instantaneous range; the
      // instantaneous prediction still is.
      {"fit: an equilibrium record and a soft instantaneous response",
       {{"m.toml", kSoftViscous},
        {"e.csv", YeohRecord(0.5, 0.01, mild)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1"}, "e.csv", "noise = 0.01\n")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"\nwarning: the prediction reaches stretch 3, beyond the stable range of the fitted material's "
        "instantaneous response in uniaxial"},
       {"the record e"}},
      // Without error bars a correlation warning names no standard errors.
      {"fit: correlated residuals of a fit without error bars",
       {{"m.toml", kUndetermined},
        {"eq.csv", YeohRecord(0.5, 0.1, mild)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1", "viscosity.eta", "viscous.c2"}, "eq.csv")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"\nno error bars: ", "\nwarning: the residuals of eq (lag-1 r ", ", 21 points worth ",
        ") are strongly correlated: a misfit that runs over many rows, so the estimates are less certain"},
       {"standard error"}},
      // Stated noise against the residuals: a misfit of about the noise
      // passes; four times or a tenth of it fails the chi-square test,
      // with the ratio and which way the standard errors are off.
      {"fit: residuals of about the stated noise",
       {{"m.toml", kLateLoss}, {"r.csv", YeohRecord(0.4, 0.02, mild, 0.01)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1", "equilibrium.c2"}, "r.csv", "noise = 0.01\n")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {},
       {"stated noise"}},
      {"fit: residuals four times the stated noise",
       {{"m.toml", kLateLoss}, {"r.csv", YeohRecord(0.4, 0.02, mild, 0.04)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1", "equilibrium.c2"}, "r.csv", "noise = 0.01\n")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"\nwarning: the residuals contradict the stated noise: the weighted sum of squares ",
        " against 19 degrees of freedom (chi-square, two-sided p ", "; residual RMS / stated noise: r 3.9",
        "; the standard errors, computed from the stated noise, are too small by about that ratio\n"},
       {}},
      {"fit: residuals a tenth of the stated noise",
       {{"m.toml", kLateLoss}, {"r.csv", YeohRecord(0.4, 0.02, mild, 0.001)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1", "equilibrium.c2"}, "r.csv", "noise = 0.01\n")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"; residual RMS / stated noise: r 0.09", "are too large by about that ratio\n"},
       {}},
      // A Yeoh record of no second-order term: the estimate of c2 lies within
      // a standard error of 0, where the law is neo-Hookean.
      {"fit: an optimum where a term vanishes",
       {{"m.toml", kLateLoss}, {"r.csv", YeohRecord(0.4, 0.0, mild, 0.01)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1", "equilibrium.c2"}, "r.csv", "noise = 0.01\n")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"\nwarning: the optimum lies at equilibrium.c2 = 0, within one standard error (",
        "), where the second-order term of the equilibrium Yeoh law vanishes: the equilibrium branch is "
        "neo-Hookean\n"},
       {"stated noise"}},
      {"fit: anticorrelated residuals of a fit without error bars",
       {{"m.toml", kUndetermined},
        {"eq.csv", YeohRecord(0.4, 0.02, mild, 0.05)},
        {"fit.toml", Fit("m.toml", {"equilibrium.c1", "viscosity.eta", "viscous.c2"}, "eq.csv")}},
       {"fit", "fit.toml", "--quiet", "--no-figures"},
       {"\nwarning: the residuals of eq (lag-1 r -", ") are strongly anticorrelated: the misfit alternates in sign "
        "from row to row"},
       {"standard error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, text] : c.files) WriteFile(dir.Path() + "/" + name, text);
    const testsupport::RunResult run = testsupport::RunCommand(FNV_EXE, dir.Path(), c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string text = run.err + run.out;
    for (const std::string& line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& word : c.absent) EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text;
  }
}

// Values the data leave undefined are null in fit-report.json and "-" in the
// report; values that are defined are given even without error bars.
TEST(Statistics, UndefinedValuesAreNullAndDefinedOnesGiven) {
  struct Expected {
    const char* what;
    std::string data;
    std::vector<std::string> free;
    bool r2;                 // R^2 and NRMSE defined
    double t;                // Student's t of the fit's degrees of freedom
    const char* first_line;  // the report's, after the fit file's name
    std::vector<std::string> held;  // by the refits of the first parameter's profile
  } cases[] = {
      // 0.1 three times has a mean of 0.10000000000000002: a spread of
      // rounding alone.
      {"a constant measured stress", "stretch,stress\n1.1,0.1\n1.2,0.1\n1.3,0.1\n", {"equilibrium.c1"}, false,
       4.302652729749464, ": 1 free parameter, 1 experiment, 3 points", {}},
      {"a rank-deficient fit, without error bars", YeohRecord(0.5, 0.02, Stretches(1.0, 3.0, 20)),
       {"equilibrium.c1", "viscosity.eta", "viscous.c2"}, true, 2.10092204024096,
       ": 3 free parameters, 1 experiment, 21 points", {"viscosity.eta", "viscous.c2"}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.Path() + "/m.toml", kUndetermined);
    WriteFile(dir.Path() + "/r.csv", c.data);
    WriteFile(dir.Path() + "/fit.toml", Fit("m.toml", c.free, "r.csv"));
    const testsupport::RunResult run =
        testsupport::RunCommand(FNV_EXE, dir.Path(), {"fit", "fit.toml", "--quiet", "--no-figures", "-o", "out", "--profile"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string("fnv fit fit.toml") + c.first_line);
    const nlohmann::json report = nlohmann::json::parse(Slurp(dir.Path() + "/out/fit-report.json"));
    const nlohmann::json& e = report.at("experiments").at(0);
    EXPECT_EQ(e.at("r2").is_null(), !c.r2) << e.at("r2");
    EXPECT_EQ(e.at("nrmse").is_null(), !c.r2) << e.at("nrmse");
    EXPECT_NEAR(report.at("statistics").at("t_quantile_95").get<double>(), c.t, 1e-12);
    // The determined parameter's profile closes although the others are undetermined.
    const nlohmann::json& profile = report.at("profile").at("parameters").at(0);
    EXPECT_EQ(profile.at("held"), nlohmann::json(c.held));
    if (!c.held.empty()) {
      EXPECT_EQ(profile.at("lower").at("end"), "closed");
      EXPECT_EQ(profile.at("upper").at("end"), "closed");
      EXPECT_NE(run.out.find("\nequilibrium.c1: the refits hold viscosity.eta, viscous.c2 at their estimates: the "
                             "data do not determine them"),
                std::string::npos)
          << run.out;
    }
    // The experiment's row: "-" under R^2 where it is undefined.
    const std::size_t row = run.out.find("\nr    ");
    ASSERT_NE(row, std::string::npos) << run.out;
    const std::string line = run.out.substr(row + 1, run.out.find('\n', row + 1) - row - 1);
    std::istringstream fields(line);
    std::vector<std::string> cells;
    for (std::string cell; fields >> cell;) cells.push_back(cell);
    ASSERT_GE(cells.size(), 5u) << line;
    EXPECT_EQ(cells[4] == "-", !c.r2) << line;
    EXPECT_EQ(cells[3] == "-", !c.r2) << line;
  }
}

// Cells wider than a column's usual width widen it: the columns after an
// interval of two negative numbers in exponent form stay under their
// headers, in the parameter table and in the profile table.
TEST(Report, LongIntervalsKeepTheColumnsAligned) {
  TempDir dir;
  WriteFile(dir.Path() + "/m.toml", kLateLoss);
  WriteFile(dir.Path() + "/r.csv", YeohRecord(0.3, -1e-5, {1, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  WriteFile(dir.Path() + "/fit.toml", Fit("m.toml", {"equilibrium.c1", "equilibrium.c2"}, "r.csv", "noise = 0.01\n"));
  const testsupport::RunResult run = testsupport::RunCommand(
      FNV_EXE, dir.Path(), {"fit", "fit.toml", "--quiet", "--no-figures", "-o", "out", "--profile"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The line that starts with `start` after the one that starts with `header`.
  const auto line = [&](const std::string& header, const std::string& start, std::string& head) {
    const std::size_t at = run.out.find("\n" + header);
    head = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    const std::size_t row = run.out.find("\n" + start, at + 1);
    return run.out.substr(row + 1, run.out.find('\n', row + 1) - row - 1);
  };
  // Where the cell after the one that ends in `]` starts.
  const auto after = [](const std::string& row) { return row.find_first_not_of(' ', row.find(']') + 1); };
  std::string head;
  const std::string parameter = line("parameter           estimate      std. error", "equilibrium.c2", head);
  ASSERT_NE(parameter.find("[-"), std::string::npos) << parameter;
  EXPECT_EQ(after(parameter), head.find("corr. s.e.")) << head << "\n" << parameter;
  const std::string profile = line("parameter           estimate      95 % profile interval", "equilibrium.c2", head);
  EXPECT_EQ(after(profile), head.find("below")) << head << "\n" << profile;
}

}  // namespace
