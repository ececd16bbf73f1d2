// The results of `fnv drive` and `fnv fit` are whole or absent: a write that
// fails, a folder in the way or not writable, a figure that cannot be drawn,
// a history that fails part way, an interruption, a limit on open files or a
// second run into the same folder never replace an earlier result, leave a
// mixed set or leave a temporary file behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using testsupport::Launch;
using testsupport::RunResult;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;

const char* const kMaterial =
    "law = \"neo-hookean\"\n[equilibrium]\nc1 = 1.0\n[viscous]\nc1 = 0.5\n[viscosity]\nform = "
    "\"constant\"\neta = 2.0\n";

// A uniaxial history of `rows` rows, 0.01 s apart, the stretch going up and down.
std::string History(int rows) {
  std::string text = "time,stretch\n";
  char row[64];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(row, sizeof row, "%d.%02d,%s%d\n", i / 100, i % 100, i % 2 ? "1.0" : "1.01", i % 7);
    text += row;
  }
  return text;
}

// h0.csv ... of three rows each in dir; their names.
std::vector<std::string> ShortHistories(const std::string& dir, int count) {
  std::vector<std::string> names;
  for (int k = 0; k < count; ++k) {
    names.push_back("h" + std::to_string(k) + ".csv");
    WriteFile(dir + "/" + names.back(), History(3));
  }
  return names;
}

// A fit folder: start.toml, data.csv (3000 rows: a ramp to 1.2 and a hold)
// and fit.toml freeing the two coefficients.
void PutFit(const std::string& dir) {
  WriteFile(dir + "/start.toml",
            "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\nc1 = 0.5\n[viscosity]\nform = "
            "\"constant\"\neta = 1.0\n");
  std::string data = "time,stretch,stress\n";
  for (int i = 0; i < 3000; ++i) {
    const double stretch = 1.0 + 0.2 * std::min(i, 1000) / 1000.0;
    data += std::to_string(0.01 * i) + "," + std::to_string(stretch) + "," +
            std::to_string(1.6 * (stretch * stretch - 1.0 / stretch) + 0.001 * (i % 3)) + "\n";
  }
  WriteFile(dir + "/data.csv", data);
  WriteFile(dir + "/fit.toml",
            "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\n[[parameter]]\nkey = "
            "\"viscous.c1\"\n[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\n");
}

// A stand-in for gnuplot: a shell script named gnuplot in dir/bin, found first.
void PutGnuplot(const std::string& dir, const std::string& script, Launch& launch) {
  std::filesystem::create_directory(dir + "/bin");
  WriteFile(dir + "/bin/gnuplot", "#!/bin/sh\n" + script + "\n");
  chmod((dir + "/bin/gnuplot").c_str(), 0755);
  launch.environment.push_back({"PATH", dir + "/bin:/usr/bin:/bin"});
}

// Every entry of a folder, hidden ones too: "<folder>" for a folder, a
// file's bytes when they are few (the old results here), else their count.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string bytes = entry.is_directory() ? "<folder>" : Slurp(entry.path().string());
    entries[entry.path().filename().string()] =
        bytes.size() <= 40 ? bytes : "<" + std::to_string(bytes.size()) + " bytes>";
  }
  return entries;
}

std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Snapshot(folder))
    if (name[0] == '.') names.push_back(name);
  return names;
}

// A run in the background, killed when a test leaves it running.
class Background {
public:
  Background(const std::vector<std::string>& args, const Launch& launch)
      : pid(testsupport::Start(FNV_EXE, args, launch, capture.Path() + "/out", capture.Path() + "/err")) {}
  ~Background() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Finish();
    }
  }
  void Signal(int signal) const { kill(pid, signal); }
  RunResult Finish() {
    const RunResult run = testsupport::Finish(pid, capture.Path() + "/out", capture.Path() + "/err");
    pid = 0;
    return run;
  }

private:
  TempDir capture;
  pid_t pid;
};

// Waits (at most ten seconds) until ready() holds.
bool WaitFor(const std::function<bool()>& ready) {
  for (int wait = 0; wait < 2000; ++wait) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// ---------------------------------------------------------------------------
// A run that cannot write all its results keeps the old ones, byte for byte,
// and leaves no temporary file; a fit that ran still prints its report.

struct LostCase {
  const char* label;
  std::vector<std::string> args;     // results go to out/
  std::vector<std::string> old;      // results of an earlier run in out/
  std::vector<std::string> folders;  // folders at results' paths in out/
  rlim_t fileSizeLimit;              // a "full disk"
  bool readOnly;                     // out/ is not the user's to write
  const char* gnuplot;               // nullptr: the system's; "": none; else a stand-in's script
  int status;
  std::string message;               // all of standard error
  bool report;                       // the fit ran: its report on standard output
};

TEST(FnvResults, AFailedRunKeepsTheOldResults) {
  const rlim_t none = RLIM_INFINITY;
  const std::vector<std::string> drive = {"drive", "m.toml", "a.csv", "b.csv", "-o", "out"};
  const std::vector<std::string> fit = {"fit", "fit.toml", "-o", "out", "--quiet"};
  const std::vector<std::string> fitResults = {"fitted-material.toml", "fit-report.json", "data.tsv", "data.png"};
  const LostCase cases[] = {
      // b.tsv (some 30 kB, written after a.tsv is complete) goes over the limit.
      {"drive: the second result does not fit", drive, {"a.tsv", "b.tsv"}, {}, 20000, false, nullptr, 1,
       "out/b.tsv: File too large", false},
      {"drive: a folder at the second result's path", drive, {"a.tsv"}, {"b.tsv"}, none, false, nullptr, 1,
       "out/b.tsv: Is a directory", false},
      {"drive: a folder the user may not write", drive, {"a.tsv", "b.tsv"}, {}, none, true, nullptr, 1,
       "out: Permission denied", false},
      // The report and the material fit, the table does not.
      {"fit: the table does not fit", fit, fitResults, {}, 50000, false, nullptr, 1,
       "out/data.tsv: File too large", true},
      {"fit: a folder at the table's path", fit, {"fitted-material.toml", "fit-report.json", "data.png"},
       {"data.tsv"}, none, false, nullptr, 1, "out/data.tsv: Is a directory", false},
      {"fit: a folder at the figure's path", fit, {"fitted-material.toml", "fit-report.json", "data.tsv"},
       {"data.png"}, none, false, nullptr, 1, "out/data.png: Is a directory", false},
      {"fit: a figure gnuplot cannot draw", fit, fitResults, {}, none, false,
       "echo 'line 1: unknown terminal' >&2\nexit 1", 1,
       "out/data.png: gnuplot could not draw it: line 1: unknown terminal", true},
      // Found before the fit: no progress lines.
      {"fit: no gnuplot", {"fit", "fit.toml", "-o", "out"}, fitResults, {}, none, false, "", 1,
       "out/data.png: gnuplot is not installed (Debian package gnuplot-nox); --no-figures leaves the figures out",
       false},
      {"fit: a folder the user may not write", fit, fitResults, {}, none, true, nullptr, 1,
       "out: Permission denied", false},
  };
  // As root, permissions stop no write: such a run goes as nobody.
  const bool root = geteuid() == 0;
  const bool nobody = root && testsupport::NobodyCanRun(FNV_EXE);
  bool skipped = false;
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.readOnly && root && !nobody) {
      skipped = true;
      continue;
    }
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    WriteFile(dir.Path() + "/m.toml", kMaterial);
    WriteFile(dir.Path() + "/a.csv", History(3));
    WriteFile(dir.Path() + "/b.csv", History(1000));
    PutFit(dir.Path());
    const std::string out = dir.Path() + "/out";
    std::filesystem::create_directory(out);
    for (const std::string& name : c.old) WriteFile(out + "/" + name, "old " + name + "\n");
    for (const std::string& name : c.folders) std::filesystem::create_directory(out + "/" + name);
    Launch launch;
    launch.workDir = dir.Path();
    launch.fileSizeLimit = c.fileSizeLimit;
    launch.asNobody = c.readOnly && root;
    if (c.readOnly) chmod(out.c_str(), 0555);
    if (c.gnuplot != nullptr && *c.gnuplot != '\0') PutGnuplot(dir.Path(), c.gnuplot, launch);
    if (c.gnuplot != nullptr && *c.gnuplot == '\0') launch.environment.push_back({"PATH", dir.Path() + "/none"});
    const std::map<std::string, std::string> before = Snapshot(out);

    const RunResult run = testsupport::Run(FNV_EXE, c.args, launch);
    chmod(out.c_str(), 0755);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.err, c.message + "\n");
    if (c.report) {
      EXPECT_EQ(run.out.rfind("fnv fit fit.toml: 2 free parameters", 0), 0u) << run.out;
      EXPECT_NE(run.out.find("\nequilibrium.c1 "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("\nno files written in out (the reason is on standard error)\n"), std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Snapshot(out), before);
  }
  if (skipped) GTEST_SKIP() << "the runs in a folder the user may not write need root to start them as nobody";
}

// The model stops part way through a history (here an assertion, on a
// stretch whose |B| overflows): nothing reaches standard output, nor a
// result's name, though 65 kB of rows came before.
TEST(FnvResults, AHistoryThatFailsPartWayWritesNothing) {
  TempDir dir;
  WriteFile(dir.Path() + "/m.toml",
            "law = \"humphrey\"\n[equilibrium]\nc1 = 0.058\nc2 = 2.95\n[viscous]\nc1 = 0.1373\nc2 = 2.95\n"
            "[viscosity]\nform = \"panda\"\nmu = 1.226\nxi = 6.026\ntau_max = 1.004\ntau_min = 0.097\n"
            "tau_q = 300\nzeta = 1e-250\n[mullins]\nalpha = 1\nbeta = 1\ngamma = 0.1\n");
  std::string history = History(3000);
  history += "30.00,1e200\n30.01,1e200\n";
  WriteFile(dir.Path() + "/h.csv", history);
  Launch launch;
  launch.workDir = dir.Path();
  const RunResult toStdout = testsupport::Run(FNV_EXE, {"drive", "m.toml", "h.csv"}, launch);
  EXPECT_NE(toStdout.exitStatus, 0);
  EXPECT_EQ(toStdout.out, "");

  std::filesystem::create_directory(dir.Path() + "/out");
  WriteFile(dir.Path() + "/out/a.tsv", "old a.tsv\n");
  WriteFile(dir.Path() + "/a.csv", History(3));
  const RunResult toFolder = testsupport::Run(FNV_EXE, {"drive", "m.toml", "a.csv", "h.csv", "-o", "out"}, launch);
  EXPECT_NE(toFolder.exitStatus, 0);
  EXPECT_EQ(Snapshot(dir.Path() + "/out"), (std::map<std::string, std::string>{{"a.tsv", "old a.tsv\n"}}));
}

// A run that makes its folder and then fails, part way through a history or
// on a write, leaves no folder behind.
TEST(FnvResults, AFailedRunRemovesTheFolderItMade) {
  struct Case {
    const char* label;
    const char* history;  // the second of two histories
    rlim_t fileSizeLimit;
    int status;
  };
  const Case cases[] = {
      {"the second history fails part way", "30.00,1e200\n30.01,1e200\n", RLIM_INFINITY, 2},
      {"the second result does not fit", "", 20000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir.Path() + "/m.toml", kMaterial);
    WriteFile(dir.Path() + "/a.csv", History(3));
    WriteFile(dir.Path() + "/b.csv", History(1000) + c.history);
    Launch launch;
    launch.workDir = dir.Path();
    launch.fileSizeLimit = c.fileSizeLimit;
    const RunResult run = testsupport::Run(FNV_EXE, {"drive", "m.toml", "a.csv", "b.csv", "-o", "new"}, launch);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(Snapshot(dir.Path()).count("new"), 0u);
  }
}

// ---------------------------------------------------------------------------
// Temporary files: one open at a time, every one removed on a signal, and a
// name as long whatever the result's.

// Seventy histories, the last a long one: terminated while it runs, the run
// leaves none of the seventy temporary files.
TEST(FnvResults, AnInterruptedRunOfManyHistoriesLeavesNoTemporaryFile) {
  TempDir dir;
  std::vector<std::string> args = {"drive", "m.toml"};
  WriteFile(dir.Path() + "/m.toml", kMaterial);
  const std::vector<std::string> histories = ShortHistories(dir.Path(), 69);
  args.insert(args.end(), histories.begin(), histories.end());
  WriteFile(dir.Path() + "/long.csv", History(400000));
  args.insert(args.end(), {"long.csv", "-o", "out"});
  Launch launch;
  launch.workDir = dir.Path();
  const std::string out = dir.Path() + "/out";
  Background fnv(args, launch);
  ASSERT_TRUE(WaitFor([&] { return Hidden(out).size() >= 70; })) << Hidden(out).size();
  fnv.Signal(SIGTERM);
  const RunResult run = fnv.Finish();
  EXPECT_EQ(run.exitStatus, -1) << "the run ended before the signal";
  EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{}));
}

// Started with hangups ignored (nohup), the run is not ended by one.
TEST(FnvResults, AnIgnoredHangupLetsTheRunFinish) {
  TempDir dir;
  WriteFile(dir.Path() + "/m.toml", kMaterial);
  WriteFile(dir.Path() + "/long.csv", History(100000));
  Launch launch;
  launch.workDir = dir.Path();
  launch.ignoredSignals = {SIGHUP};
  const std::string out = dir.Path() + "/out";
  Background fnv({"drive", "m.toml", "long.csv", "-o", "out"}, launch);
  ASSERT_TRUE(WaitFor([&] { return !Hidden(out).empty(); }));
  fnv.Signal(SIGHUP);
  const RunResult run = fnv.Finish();
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(testsupport::ReadLines(out + "/long.tsv").size(), 100002u);
  EXPECT_EQ(Hidden(out), std::vector<std::string>{});
}

// Fifty results under a limit of forty open files.
TEST(FnvResults, ManyResultsUnderALimitOfOpenFiles) {
  TempDir dir;
  std::vector<std::string> args = {"drive", "m.toml"};
  WriteFile(dir.Path() + "/m.toml", kMaterial);
  const std::vector<std::string> histories = ShortHistories(dir.Path(), 50);
  args.insert(args.end(), histories.begin(), histories.end());
  args.insert(args.end(), {"-o", "out"});
  Launch launch;
  launch.workDir = dir.Path();
  launch.openFileLimit = 40;
  const RunResult run = testsupport::Run(FNV_EXE, args, launch);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(dir.Path() + "/out").size(), 50u);
  EXPECT_EQ(Hidden(dir.Path() + "/out"), std::vector<std::string>{});
}

// A base name of 247 characters: the result's name (251) is valid, and so
// is the temporary one, which does not grow with it.
TEST(FnvResults, ALongResultNameIsWritten) {
  TempDir dir;
  const std::string stem(247, 'h');
  WriteFile(dir.Path() + "/m.toml", kMaterial);
  WriteFile(dir.Path() + "/" + stem + ".csv", History(3));
  Launch launch;
  launch.workDir = dir.Path();
  const RunResult run = testsupport::Run(FNV_EXE, {"drive", "m.toml", stem + ".csv", "-o", "out"}, launch);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(Snapshot(dir.Path() + "/out").count(stem + ".tsv"), 1u);
}

// A fit terminated while gnuplot draws: the private figure folder goes with
// its files, gnuplot is stopped, and no result or temporary file is left.
TEST(FnvResults, AnInterruptedFitRemovesItsFigureFolder) {
  TempDir dir;
  PutFit(dir.Path());
  const std::string tmp = dir.Path() + "/tmp", pidFile = dir.Path() + "/gnuplot.pid";
  std::filesystem::create_directory(tmp);
  Launch launch;
  launch.workDir = dir.Path();
  launch.environment.push_back({"TMPDIR", tmp});
  PutGnuplot(dir.Path(), "echo $$ > " + pidFile + "\nprintf 'half a PNG' > figure.png\nexec sleep 30", launch);
  Background fnv({"fit", "fit.toml", "-o", "out", "--quiet"}, launch);
  std::string figureFolder;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& [name, bytes] : Snapshot(tmp))
      if (name.rfind("fnv-figure-", 0) == 0 && Snapshot(tmp + "/" + name).count("figure.png")) figureFolder = name;
    return !figureFolder.empty() && !Slurp(pidFile).empty();
  })) << "no figure folder in " << tmp;
  const pid_t gnuplot = std::stoi(Slurp(pidFile));
  fnv.Signal(SIGTERM);
  const RunResult run = fnv.Finish();
  EXPECT_EQ(run.exitStatus, -1);
  EXPECT_EQ(Snapshot(tmp), (std::map<std::string, std::string>{}));
  EXPECT_EQ(Snapshot(dir.Path() + "/out"), (std::map<std::string, std::string>{}));
  EXPECT_NE(kill(gnuplot, 0), 0) << "gnuplot still runs";
}

// ---------------------------------------------------------------------------
// Two runs at once into one folder, each of thirty short histories (the
// renames are most of the run) with its own material: the folder ends with
// the whole set of one of them. A run that finds the other renaming waits
// for it, with a note.
TEST(FnvResults, TwoRunsIntoOneFolderLeaveOneRunsResults) {
  TempDir dir;
  WriteFile(dir.Path() + "/first.toml", kMaterial);
  WriteFile(dir.Path() + "/second.toml",
            "law = \"neo-hookean\"\n[equilibrium]\nc1 = 2.0\n[viscous]\nc1 = 0.5\n[viscosity]\nform = "
            "\"constant\"\neta = 2.0\n");
  const std::vector<std::string> histories = ShortHistories(dir.Path(), 30);
  Launch launch;
  launch.workDir = dir.Path();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<Background>> runs;
    for (const char* material : {"first.toml", "second.toml"}) {
      std::vector<std::string> args = {"drive", material};
      args.insert(args.end(), histories.begin(), histories.end());
      args.insert(args.end(), {"-o", "out"});
      runs.push_back(std::make_unique<Background>(args, launch));
    }
    for (const auto& background : runs) {
      const RunResult run = background->Finish();
      EXPECT_EQ(run.exitStatus, 0);
      if (!run.err.empty()) {
        EXPECT_EQ(run.err, "fnv: another run is writing its results into out; waiting for it\n");
      }
    }
    std::map<std::string, int> materials;  // the first line names the material
    for (int k = 0; k < 30; ++k) {
      const std::vector<std::string> lines =
          testsupport::ReadLines(dir.Path() + "/out/h" + std::to_string(k) + ".tsv");
      ASSERT_FALSE(lines.empty());
      ++materials[lines[0].substr(0, lines[0].find(", history"))];
    }
    EXPECT_EQ(materials.size(), 1u) << "a mixed set of results";
    EXPECT_EQ(Hidden(dir.Path() + "/out"), std::vector<std::string>{});
  }
}

}  // namespace
