// Records as a testing machine writes them, through fnv fit and fnv drive: a
// blank first line, names in Latin-1, a units line, numbers in CSV quotes,
// CRLF, force and displacement, a repeated time and a slack unloading tail.
// The derived stress and stretch against the hand computation; rows left out
// of the fit still driven (the model at every row is that of the whole
// record) and not fitted (the estimates are those of a fit whose residuals
// for them are removed by hand); bad input refused with one message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FitCase.h"
#include "FitCommand.h"
#include "FitFile.h"
#include "FitResiduals.h"
#include "HistoryRunner.h"
#include "InputError.h"
#include "LeastSquaresProblem.h"
#include "MaterialFile.h"
#include "NumericTable.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using testsupport::Exists;
using testsupport::Slurp;
using testsupport::WriteFile;

constexpr double kArea = 2.0;          // mm^2
constexpr double kGaugeLength = 20.0;  // mm

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// One row as the machine wrote it: the three fields' texts.
struct MachineRow {
  std::string time, displacement, force;
};

// A uniaxial loading to stretch 1.4 and back to 1 at 0.4 per second, the
// model's nominal stress times the area as the force, read as 0 where the
// specimen is slack (the model in compression), row 11 written twice.
std::vector<MachineRow> MachineRows() {
  const Material truth = MaterialFile::Parse("truth.toml", fitcase::kNeoHookeanViscous);
  LoadingHistory history(TestMode::Uniaxial, "machine");
  const double dt = 0.05;
  for (int k = 1; k <= 80; ++k) {
    const double stretch = k <= 40 ? 1.0 + 0.01 * k : 1.4 - 0.01 * (k - 40);
    history.Append(dt * k, dt, &stretch);
  }
  HistoryRunner runner(truth, HistoryRunner::Measure::Nominal);
  const std::vector<double> stress = runner.RunAxial(history);
  std::vector<MachineRow> rows;
  for (std::size_t i = 0; i < history.Size(); ++i) {
    const double u = (history.Deformation(i)[0] - 1.0) * kGaugeLength;
    rows.push_back({Fixed(history.Time(i)), Fixed(u), Fixed(std::max(0.0, stress[i] * kArea))});
    if (i == 10) rows.push_back(rows.back());
  }
  return rows;
}

std::string MachineText(const std::vector<MachineRow>& rows) {
  std::string text = "\r\nZeit,Verl\xE4ngerung,Kraft\r\n(s),(mm),(N)\r\n";
  for (const MachineRow& row : rows)
    text += "\"" + row.time + "\",\"" + row.displacement + "\",\"" + row.force + "\"\r\n";
  return text;
}

const char* const kStart = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.5\n[viscous]\nc1 = 0.8\n"
                           "[viscosity]\nform = \"constant\"\neta = 1.0\n";
const char* const kFitHead =
    "material = \"start.toml\"\n[units]\nstress = \"MPa\"\ntime = \"s\"\nlength = \"mm\"\n"
    "[[parameter]]\nkey = \"equilibrium.c1\"\n[[parameter]]\nkey = \"viscous.c1\"\n";
const char* const kMachineExperiment =
    "[[experiment]]\ndata = \"machine.csv\"\ncolumns = [\"Zeit\", \"Verl\u00e4ngerung\", \"Kraft\"]\n"
    "area = 2.0\ngauge_length = 20\nrepeated_times = \"drop\"\n";
const char* const kSlack = "leave_out_below = 0.0005\nleave_out_column = \"Kraft\"\n";

class MachineFolder {
public:
  explicit MachineFolder(const std::string& experiment) : rows_(MachineRows()) {
    WriteFile(Path() + "/start.toml", kStart);
    WriteFile(Path() + "/machine.csv", MachineText(rows_));
    WriteFile(Path() + "/fit.toml", std::string(kFitHead) + kMachineExperiment + experiment);
  }
  const std::string& Path() const { return dir_.Path(); }
  const std::vector<MachineRow>& Rows() const { return rows_; }

private:
  testsupport::TempDir dir_;
  std::vector<MachineRow> rows_;
};

// Row i of the record (the repeated row dropped) among the machine's rows.
std::size_t MachineIndex(std::size_t row) { return row <= 10 ? row : row + 1; }

// The machine's file read as the fit file declares it: the stretch 1 + u / L
// and the nominal stress F / A of every row, the repeated row dropped, its
// units reported, and the slack tail after the peak left out.
TEST(FitRecords, MachineFileDerivedQuantitiesAndRowsLeftOut) {
  const MachineFolder folder(kSlack);
  const FitSetup setup = FitFile::Read(folder.Path() + "/fit.toml");
  ASSERT_EQ(setup.experiments.size(), 1u);
  const FitExperiment& e = setup.experiments[0];
  ASSERT_EQ(e.measured.size(), 80u);
  EXPECT_EQ(e.droppedLines, std::vector<std::size_t>({15}));  // 3 header lines, then rows; row 12 repeats 11
  EXPECT_EQ(e.fileUnits, std::vector<std::string>({"time (s)", "displacement (mm)", "force (N)"}));
  std::size_t slack = 0;
  for (std::size_t i = 0; i < e.measured.size(); ++i) {
    const MachineRow& row = folder.Rows()[MachineIndex(i)];
    const double u = std::strtod(row.displacement.c_str(), nullptr);
    const double force = std::strtod(row.force.c_str(), nullptr);
    EXPECT_EQ(e.history.Time(i), std::strtod(row.time.c_str(), nullptr));
    EXPECT_EQ(e.history.Deformation(i)[0], 1.0 + u / 20.0) << i;
    EXPECT_EQ(e.measured[i], force / 2.0) << i;
    const bool left = i > 39 && force < 0.0005;
    slack += left ? 1 : 0;
    EXPECT_EQ(e.Fitted(i), !left) << i;
  }
  // By hand: row 40 (stretch 1.4) reads 2.0158 N and its displacement 8 mm.
  EXPECT_EQ(folder.Rows()[MachineIndex(39)].displacement, "8.0000");
  EXPECT_DOUBLE_EQ(e.history.Deformation(39)[0], 1.4);
  EXPECT_DOUBLE_EQ(e.measured[39], std::strtod(folder.Rows()[MachineIndex(39)].force.c_str(), nullptr) * 0.5);
  EXPECT_GT(slack, 3u);
  EXPECT_LT(slack, 30u);
  EXPECT_EQ(e.FittedRows(), 80u - slack);
  EXPECT_EQ(e.conversion, "stretch = 1 + displacement / 20 mm (gauge length); nominal stress N_11 = force / 2 mm^2 (area)");
  EXPECT_EQ(e.measure, HistoryRunner::Measure::Nominal);

  // Only rows after the peak are slack: the first row, below 0.2 N too,
  // stays fitted.
  const MachineFolder low("leave_out_below = 0.2\nleave_out_column = 3\n");
  const FitSetup lowSetup = FitFile::Read(low.Path() + "/fit.toml");
  const FitExperiment& l = lowSetup.experiments[0];
  ASSERT_LT(l.measured[0] * 2.0, 0.2);
  EXPECT_TRUE(l.Fitted(0));
  for (std::size_t i = 40; i < l.measured.size(); ++i) EXPECT_EQ(l.Fitted(i), !(l.measured[i] * 2.0 < 0.2)) << i;
}

// A block whose residuals are those of the whole record with the rows left
// out removed by hand.
class HandRemoved : public LeastSquares::ResidualBlock {
public:
  HandRemoved(const FitSetup& whole, const std::vector<char>& keep)
      : residuals_(whole, {&whole.experiments[0]}), keep_(keep) {
    for (char k : keep_) rows_ += k ? 1 : 0;
  }
  int NumResiduals() const override { return rows_; }
  bool Evaluate(const double* theta, double* residuals) const override {
    std::vector<double> all(keep_.size());
    if (!residuals_.Evaluate(theta, all.data())) return false;
    for (std::size_t i = 0, r = 0; i < keep_.size(); ++i)
      if (keep_[i]) residuals[r++] = all[i];
    return true;
  }

private:
  FitResiduals residuals_;
  std::vector<char> keep_;
  int rows_ = 0;
};

// Rows left out by a range of rows, a range of time and the slack tail: the
// estimates are those of the same residuals with those rows removed by hand
// (each fitted row's residual factor kept), and differ from the fit of every
// row; the statistics count the fitted rows only.
TEST(FitRecords, RowsLeftOutAreNotFitted) {
  const MachineFolder folder(std::string(kSlack) + "leave_out_rows = [[1, 5], [30, 34]]\nleave_out_times = [1.0, 1.2]\n");
  FitSetup setup = FitFile::Read(folder.Path() + "/fit.toml");
  setup.exact_jacobian = false;  // central differences, as the hand-made block has
  const FitExperiment& e = setup.experiments[0];
  const std::size_t n = e.measured.size(), fitted = e.FittedRows();
  ASSERT_LT(fitted + 15, n);
  for (std::size_t i : {0u, 4u, 29u, 32u}) EXPECT_FALSE(e.Fitted(i)) << i;  // rows 1-5 and 30-34 (row 12 dropped)
  EXPECT_TRUE(e.Fitted(5));
  EXPECT_EQ(e.leftOut.size(), 4u);
  const FitOutcome outcome = FitCommand::Fit(setup, 1);
  ASSERT_TRUE(outcome.result.converged) << outcome.result.note;

  FitSetup whole = setup;
  whole.experiments[0].fitted.clear();
  EXPECT_EQ(whole.experiments[0].FittedRows(), n);
  LeastSquares::LeastSquaresProblem hand;
  for (const FitParameter& p : setup.parameters) hand.AddParameter(p.solver);
  hand.AddBlock(std::make_shared<HandRemoved>(whole, e.fitted),
                std::vector<LeastSquares::VarianceGroup>{{static_cast<int>(fitted), 0.0}});
  const LeastSquares::Result byHand = hand.Solve(outcome.solve);
  ASSERT_TRUE(byHand.converged) << byHand.note;
  for (std::size_t j = 0; j < setup.parameters.size(); ++j)
    EXPECT_NEAR(outcome.result.estimates[j], byHand.estimates[j], 1e-12 * std::fabs(byHand.estimates[j])) << j;
  EXPECT_EQ(outcome.result.statistics.n, static_cast<int>(fitted));
  EXPECT_EQ(outcome.result.statistics.dof, static_cast<int>(fitted) - 2);

  // The fit of every row (the slack tail in compression included) lands elsewhere.
  whole.experiments[0].fitted.assign(n, 1);
  const FitOutcome all = FitCommand::Fit(whole, 1);
  EXPECT_GT(std::fabs(all.result.estimates[0] - outcome.result.estimates[0]), 1e-4);

  // R^2 over the fitted rows only, in row order.
  const ExperimentFit& f = outcome.experiments[0];
  double mean = 0.0, ssRes = 0.0, ssTot = 0.0;
  for (std::size_t i = 0; i < n; ++i) mean += e.Fitted(i) ? e.measured[i] : 0.0;
  mean /= static_cast<double>(fitted);
  for (std::size_t i = 0; i < n; ++i) {
    if (!e.Fitted(i)) continue;
    ssRes += (f.model[i] - e.measured[i]) * (f.model[i] - e.measured[i]);
    ssTot += (e.measured[i] - mean) * (e.measured[i] - mean);
  }
  EXPECT_DOUBLE_EQ(f.r2, 1.0 - ssRes / ssTot);
  EXPECT_EQ(f.diagnostics.rows, static_cast<int>(fitted));
}

// fit-overview.png of the machine's record, its slack tail left out: the
// uniaxial panel's records file flags each row fitted (1) or left out (0) as
// the setup does, the left-out rows are drawn as open grey circles apart
// from the fitted ones, and the stress axis carries the stated unit.
TEST(FitRecords, TheOverviewDrawsTheRowsLeftOutApart) {
  const MachineFolder folder(kSlack);
  const FitSetup setup = FitFile::Read(folder.Path() + "/fit.toml");
  const testsupport::FiguresKept kept =
      testsupport::RunKeepingFigures(FNV_EXE, folder.Path(), {"fit", "fit.toml", "--quiet", "-o", "out"});
  ASSERT_EQ(kept.run.exitStatus, 0) << kept.run.err;
  const std::string overview = kept.figures.at("records and the quasi-static responses of the fitted material");
  const std::string script = Slurp(overview + "/plot.gp");
  for (const char* clause :
       {"'records-1.tsv' index 0 using 1:($3 > 0 ? $2 : NaN) with points pt 7 ps 0.8 lc rgb '#2ca02c' title 'machine",
        "'records-1.tsv' index 0 using 1:($3 > 0 ? NaN : $2) with points pt 6 ps 0.7 lc rgb '#7f7f7f' title 'left out "
        "of the fit'",
        "set ylabel 'stress [MPa]'"})
    EXPECT_NE(script.find(clause), std::string::npos) << clause << "\n" << script;
  const auto blocks = testsupport::DataBlocks(Slurp(overview + "/records-1.tsv"));
  ASSERT_EQ(blocks.size(), 1u);
  const FitExperiment& e = setup.experiments[0];
  ASSERT_EQ(blocks[0].size(), e.measured.size());
  ASSERT_LT(e.FittedRows(), e.measured.size());
  for (std::size_t i = 0; i < e.measured.size(); ++i)
    EXPECT_EQ(blocks[0][i], (std::vector<double>{e.history.Deformation(i)[0], e.measured[i], e.Fitted(i) ? 1.0 : 0.0}))
        << "row " << i;
}

// fnv fit and fnv drive on the machine's file: the table keeps force and
// displacement beside the stretch and stress, marks the rows left out and
// carries the stated units; the report and the JSON count the rows; and the
// model's stress at every row, left out or not, is the one fnv drive gives
// for the whole record with the fitted material.
TEST(FitRecords, MachineFileThroughFitAndDrive) {
  const MachineFolder folder(kSlack);
  const testsupport::RunResult fit = testsupport::RunCommand(FNV_EXE, folder.Path(), {"fit", "fit.toml", "--quiet", "--no-figures", "-o", "out"});
  ASSERT_EQ(fit.exitStatus, 0) << fit.err;
  EXPECT_NE(fit.out.find("units: stress MPa, time s, length mm (as the fit file or the material states them; nothing is converted)\n"),
            std::string::npos) << fit.out;
  EXPECT_NE(fit.out.find("machine: 1 row repeating the previous row's time dropped (line 15)\n"), std::string::npos);
  EXPECT_NE(fit.out.find("machine: units line of the data: time (s), displacement (mm), force (N) (reported, not applied)\n"),
            std::string::npos);
  EXPECT_NE(fit.out.find("machine: from force and displacement: stretch = 1 + displacement / 20 mm"), std::string::npos);
  const nlohmann::json report = nlohmann::json::parse(Slurp(folder.Path() + "/out/fit-report.json"));
  const nlohmann::json& entry = report["experiments"][0];
  const std::size_t left = entry["left_out"]["count"].get<std::size_t>();
  EXPECT_EQ(entry["rows"], 80);
  EXPECT_EQ(entry["points"].get<std::size_t>(), 80 - left);
  EXPECT_NE(fit.out.find("machine: " + std::to_string(80 - left) + " of 80 rows fitted, " + std::to_string(left) +
                         " left out (driven, not fitted: rows after the peak (row 41) with column 'Kraft' below 0.0005: " +
                         std::to_string(left) + " rows)\n"),
            std::string::npos) << fit.out;
  EXPECT_EQ(entry["repeated_times_dropped"]["count"], 1);
  EXPECT_EQ(report["units"]["stress"], "MPa");
  EXPECT_EQ(entry["conversion"]["raw_columns"][1]["unit"], "N");

  const std::string table = Slurp(folder.Path() + "/out/machine.tsv");
  EXPECT_NE(table.find("\n# time [s]\tdisplacement [mm]\tforce [N]\tstretch [1]\tmeasured [MPa]\tmodel [MPa]\t"
                       "residual (model - measured) [MPa]\tfitted (1) or left out (0)\n"),
            std::string::npos) << table;
  const std::vector<std::vector<std::string>> rows = testsupport::TabFields(table);
  ASSERT_EQ(rows.size(), 80u);
  EXPECT_EQ(rows[39][1], "8");
  EXPECT_EQ(rows[79][7], "0");

  const testsupport::RunResult drive =
      testsupport::RunCommand(FNV_EXE, folder.Path(), {"drive", "out/fitted-material.toml", "machine.csv", "--columns", "Zeit,Verl\u00e4ngerung",
                             "--gauge-length", "20", "--drop-repeated-times", "--measure", "nominal"});
  ASSERT_EQ(drive.exitStatus, 0) << drive.err;
  EXPECT_NE(drive.out.find("1 row repeating the previous row's time dropped (line 15)"), std::string::npos) << drive.out;
  EXPECT_NE(drive.out.find("\n# time [s]\tdisplacement [mm]\tstretch [1]\tN_11 [MPa]\n"), std::string::npos) << drive.out;
  const std::vector<std::vector<std::string>> driven = testsupport::TabFields(drive.out);
  ASSERT_EQ(driven.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(driven[i][0], rows[i][0]) << i;
    EXPECT_EQ(driven[i][2], rows[i][3]) << i;  // the stretch
    EXPECT_EQ(driven[i][3], rows[i][5]) << i;  // the model's stress
  }
}

// Lines at the top that are neither names nor units: an error that says
// how to declare them, and once declared the same record as without them,
// in fit and drive alike.
TEST(FitRecords, DeclaredHeaderLines) {
  const MachineFolder folder("");
  WriteFile(folder.Path() + "/titled.csv", "Probe 7\r\nPr\xFC" "fgeschwindigkeit 5 mm/min\r\n" + MachineText(folder.Rows()));
  std::string experiment = kMachineExperiment;
  experiment.replace(experiment.find("machine.csv"), 11, "titled.csv");
  WriteFile(folder.Path() + "/fit.toml", std::string(kFitHead) + experiment);
  const testsupport::RunResult refused =
      testsupport::RunCommand(FNV_EXE, folder.Path(), {"fit", "fit.toml", "--quiet", "--no-figures"});
  EXPECT_EQ(refused.exitStatus, 2);
  // "Probe 7" reads as two names, so the second line is the one refused.
  EXPECT_EQ(refused.err.substr(0, 63), "titled.csv:2:1: 'Pr\\xfcfgeschwindigkeit' is not a finite number");
  EXPECT_NE(refused.err.find("(header_lines = N in the fit file's [[experiment]], --header-lines N for fnv drive)"),
            std::string::npos);

  WriteFile(folder.Path() + "/fit.toml", std::string(kFitHead) + experiment + "header_lines = 2\n");
  const FitSetup titled = FitFile::Read(folder.Path() + "/fit.toml");
  WriteFile(folder.Path() + "/fit.toml", std::string(kFitHead) + kMachineExperiment);
  const FitSetup plain = FitFile::Read(folder.Path() + "/fit.toml");
  EXPECT_EQ(titled.experiments[0].measured, plain.experiments[0].measured);
  EXPECT_EQ(titled.experiments[0].droppedLines, std::vector<std::size_t>({17}));

  const std::vector<std::string> drive = {"drive", "start.toml", "--columns", "Zeit,Verl\u00e4ngerung",
                                          "--gauge-length", "20", "--drop-repeated-times"};
  std::vector<std::string> withTitle = drive, without = drive;
  withTitle.insert(withTitle.begin() + 2, {"titled.csv", "--header-lines", "2"});
  without.insert(without.begin() + 2, "machine.csv");
  const testsupport::RunResult a = testsupport::RunCommand(FNV_EXE, folder.Path(), withTitle);
  const testsupport::RunResult b = testsupport::RunCommand(FNV_EXE, folder.Path(), without);
  ASSERT_EQ(a.exitStatus, 0) << a.err;
  ASSERT_EQ(b.exitStatus, 0) << b.err;
  EXPECT_EQ(testsupport::TabFields(a.out), testsupport::TabFields(b.out));
  EXPECT_NE(a.out.find("(uniaxial, 80 rows)"), std::string::npos) << a.out;
}

// Bad records: exit status 2, one message at the file, line and column or
// the key, nothing written.
TEST(FitRecords, BadRecordsStopWithOneMessage) {
  struct Case {
    const char* what;
    std::string experiment;
    std::string head;  // replaces the fit file's head when not empty
    std::string message;
  };
  const std::string unitsHead = std::string(kFitHead).replace(std::string(kFitHead).find("time = \"s\""), 10, "time = \"min\"");
  const std::string lineBreak = std::string(kFitHead).replace(std::string(kFitHead).find("\"MPa\""), 5, "\"M\\nPa\"");
  const Case cases[] = {
      {"a unit that would break a header line", "", lineBreak,
       "fit.toml:3:10: key 'units.stress': must be a unit's name on one line, without control characters"},
      {"a units line against the stated unit", "", unitsHead,
       "machine.csv:3:1: the units line gives 's' for the time (column 1), but fit.toml states the time unit 'min' "
       "([units] time); nothing is converted: correct the one that is wrong"},
      {"an area that is not positive", "area = 0\n", "",
       "fit.toml:15:8: key 'experiment[1].area': must be a positive finite number, not 0"},
      {"a gauge length that is not positive", "gauge_length = -20\n", "",
       "fit.toml:15:16: key 'experiment[1].gauge_length': must be a positive finite number, not -20"},
      {"a range of rows beyond the record", "leave_out_rows = [500, 600]\n", "",
       "fit.toml:16:18: key 'experiment[1].leave_out_rows': the range of rows 500-600 (its rows: 1 to 81) selects no "
       "row of machine.csv"},
      {"every row left out", "leave_out_times = [[0, 2], [2, 4]]\n", "",
       "fit.toml:16:19: key 'experiment[1].leave_out_times': leaves out every row of the experiment 'machine' "
       "(machine.csv): nothing of it would be fitted"},
      {"a condition on a column that does not exist", "leave_out_below = 0.001\nleave_out_column = \"Nope\"\n", "",
       "fit.toml:17:20: key 'experiment[1].leave_out_column': no column named 'Nope' in the header of machine.csv"},
      {"a stress measure other than nominal", "measure = \"cauchy\"\n", "",
       "fit.toml:16:11: key 'experiment[1].measure': a record of force and displacement ('area') gives the nominal "
       "stress, force per undeformed area: measure must be \"nominal\" or left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MachineFolder folder("");
    std::string experiment = kMachineExperiment;
    // A dimension given again replaces the one of the experiment.
    for (const char* key : {"area = ", "gauge_length = "})
      if (c.experiment.compare(0, std::strlen(key), key) == 0)
        experiment.erase(experiment.find(key), experiment.find('\n', experiment.find(key)) + 1 - experiment.find(key));
    WriteFile(folder.Path() + "/fit.toml", (c.head.empty() ? std::string(kFitHead) : c.head) + experiment + c.experiment);
    const testsupport::RunResult run = testsupport::RunCommand(FNV_EXE, folder.Path(), {"fit", "fit.toml", "--quiet", "--no-figures"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Exists(folder.Path() + "/fit-output"));
  }
}

// Each arm's force over its own area and displacement over its own gauge
// length (biaxial), and the shear of a simple-shear specimen over its
// thickness with the force over the sheared face.
TEST(FitRecords, DimensionsPerArmAndShear) {
  testsupport::TempDir dir;
  WriteFile(dir.Path() + "/start.toml", kStart);
  WriteFile(dir.Path() + "/biaxial.csv", "t,u1,u2,F1,F2\n0.1,0.5,0.2,0.3,0.8\n0.2,1.5,0.6,0.9,2.4\n0.3,2,1,1.2,3.2\n");
  WriteFile(dir.Path() + "/shear.csv", "t,u,F\n0.1,0.5,2\n0.2,1,4.5\n0.3,1.5,7\n");
  const std::string head = "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\n";
  const FitSetup setup = FitFile::Parse(
      dir.Path() + "/fit.toml",
      head + "[[experiment]]\ndata = \"biaxial.csv\"\nmode = \"biaxial\"\narea = [2, 4]\ngauge_length = [10, 20]\n"
             "[[experiment]]\ndata = \"shear.csv\"\nmode = \"simple-shear\"\narea = 50\nthickness = 5\n");
  ASSERT_EQ(setup.experiments.size(), 3u);
  const FitExperiment &b11 = setup.experiments[0], &b22 = setup.experiments[1], &shear = setup.experiments[2];
  EXPECT_EQ(b11.name, "biaxial-11");
  const double u1[] = {0.5, 1.5, 2}, u2[] = {0.2, 0.6, 1}, f1[] = {0.3, 0.9, 1.2}, f2[] = {0.8, 2.4, 3.2};
  const double u[] = {0.5, 1, 1.5}, f[] = {2, 4.5, 7};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b11.history.Deformation(i)[0], 1.0 + u1[i] / 10.0);
    EXPECT_EQ(b11.history.Deformation(i)[1], 1.0 + u2[i] / 20.0);
    EXPECT_EQ(b11.measured[i], f1[i] / 2.0);
    EXPECT_EQ(b22.measured[i], f2[i] / 4.0);
    EXPECT_EQ(shear.history.Deformation(i)[0], u[i] / 5.0);
    EXPECT_EQ(shear.measured[i], f[i] / 50.0);
  }
  EXPECT_DOUBLE_EQ(b22.measured[2], 0.8);  // 3.2 N over 4 mm^2
  EXPECT_EQ(b22.conversion, "stretch_1 = 1 + displacement_1 / 10 (gauge length), stretch_2 = 1 + displacement_2 / 20 "
                            "(gauge length); nominal stress N_22 = force_2 / 4 (area)");
  EXPECT_EQ(shear.conversion, "shear = displacement / 5 (thickness); nominal stress N_12 = force / 50 (the sheared "
                              "face's area)");
  EXPECT_EQ(shear.component, (Component{0, 1}));
  ASSERT_EQ(b22.raw.size(), 3u);
  EXPECT_EQ(b22.raw[2].name, "force_2");
  EXPECT_EQ(b22.raw[2].values[1], 2.4);
}

// fnv drive on records it cannot read as asked: one message, exit status 2,
// nothing on standard output.
TEST(FitRecords, DriveRefusesWhatItCannotRead) {
  const MachineFolder folder("");
  WriteFile(folder.Path() + "/minutes.toml", std::string(kStart) + "[units]\ntime = \"min\"\n");
  WriteFile(folder.Path() + "/fit.toml", std::string(kFitHead) + kMachineExperiment);
  const std::vector<std::string> columns = {"--columns", "Zeit,Verl\u00e4ngerung", "--gauge-length", "20",
                                            "--drop-repeated-times"};
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A header that gives one name to two columns.
  WriteFile(folder.Path() + "/twice.csv", "time,stretch,stretch\n0,1,1\n1,1.1,1.2\n");
  const Case cases[] = {
      {{"drive", "start.toml", "twice.csv", "--columns", "time,stretch"},
       "twice.csv: --columns: the header names two columns 'stretch', columns 2 and 3: give the column by its number"},
      {{"drive", "minutes.toml", "machine.csv", columns[0], columns[1], columns[2], columns[3], columns[4]},
       "machine.csv:3:1: the units line gives 's' for the time (column 1), but the material states the time unit "
       "'min' ([units] time); nothing is converted: correct the one that is wrong"},
      {{"drive", "start.toml", "machine.csv", "--columns", "Zeit,Weg"},
       "machine.csv: --columns: no column named 'Weg' in the header"},
      {{"drive", "start.toml", "machine.csv", "--columns", "1,4"}, "machine.csv: --columns: column 4 does not exist: "
                                                                  "the rows have 3 fields"},
      {{"drive", "start.toml", "machine.csv", "--columns", "Zeit,Verl\u00e4ngerung", "--gauge-length", "20"},
       "machine.csv:15:1: time 0.5500 does not increase (previous row: 0.5500); to drop the rows that repeat the "
       "previous row's time, keeping the first, set repeated_times = \"drop\" in the fit file's [[experiment]] "
       "(--drop-repeated-times for fnv drive)"},
      {{"drive", "start.toml", "machine.csv", "--columns", "Zeit,Verl\u00e4ngerung", "--thickness", "2",
        "--mode", "uniaxial"},
       "machine.csv: --gauge-length is for uniaxial, equibiaxial, biaxial and pure-shear histories, --thickness for "
       "simple shear; a uniaxial history has neither"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const testsupport::RunResult run = testsupport::RunCommand(FNV_EXE, folder.Path(), c.args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  // A fit file whose units contradict those of its starting material.
  WriteFile(folder.Path() + "/fit.toml", std::string(kFitHead).replace(0, std::string(kFitHead).find('\n'), "material = \"minutes.toml\"") +
                                             kMachineExperiment);
  const testsupport::RunResult fit =
      testsupport::RunCommand(FNV_EXE, folder.Path(), {"fit", "fit.toml", "--quiet", "--no-figures"});
  EXPECT_EQ(fit.exitStatus, 2);
  EXPECT_EQ(fit.err, "fit.toml:4:8: key 'units.time': 's' contradicts the time unit 'min' of the starting material "
                     "minutes.toml (its [units]): nothing is converted, so they must agree\n");
}

// The header lines a reader takes and the fields in quotes, and what it
// says of a line it does not.
TEST(FitRecords, HeaderLinesAndQuotes) {
  const NumericTable machine = NumericTable::Parse("m.csv", "\r\n\"Zeit\",\"Kraft \xB5N\"\r\n[s],[N]\r\n\"0.5\",\" 2\"\r\n");
  EXPECT_EQ(machine.Header(), std::vector<std::string>({"Zeit", "Kraft \u00b5N"}));
  EXPECT_TRUE(machine.Latin1());
  EXPECT_EQ(machine.Units(), std::vector<std::string>({"s", "N"}));
  ASSERT_EQ(machine.Rows().size(), 1u);
  EXPECT_EQ(machine.Rows()[0].fields[1].value, 2.0);
  EXPECT_EQ(machine.Rows()[0].fields[1].text, "2");
  // Blank-separated, a quoted name with a blank, a '#' in quotes.
  const NumericTable blanks = NumericTable::Parse("b.txt", "\"t s\" \"F #1\"\n1 \"2\" # two\n");
  EXPECT_EQ(blanks.Header(), std::vector<std::string>({"t s", "F #1"}));
  EXPECT_EQ(blanks.Rows()[0].fields[1].value, 2.0);
  // Lines at the top skipped unread, whatever they hold.
  NumericTable::Layout skip;
  skip.skip = 2;
  const NumericTable skipped = NumericTable::Parse("s.csv", "Test 7, 21.12.\nspeed 5 mm/min\nt,F\n(s),(N)\n0,1\n", skip);
  EXPECT_EQ(skipped.Header(), std::vector<std::string>({"t", "F"}));
  EXPECT_EQ(skipped.UnitsLine(), 4u);

  const std::string rule =
      ": before the first row a data file may hold blank lines, '#' comments, one line of column names and one "
      "line of their units, each in parentheses or brackets ((s), [mm]); to skip other lines at the top, declare their count "
      "(header_lines = N in the fit file's [[experiment]], --header-lines N for fnv drive)";
  const std::pair<const char*, std::string> bad[] = {
      {"Test 7\nt,F\n(s),(N)\n0,1\n", "t.csv:2:1: 't' is not a finite number" + rule},
      {"t,F\n(s),(N)\nspeed,5\n0,1\n", "t.csv:3:1: 'speed' is not a finite number" + rule},
      {"t,F\n\"0.1\",\"abc\"\n", "t.csv:2:7: '\"abc\"' is not a finite number"},
      {"t,F\n\"0.1,2\n", "t.csv:2:1: '\"0.1,2' opens a quote that the field does not close"},
  };
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    try {
      NumericTable::Parse("t.csv", text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

}  // namespace
