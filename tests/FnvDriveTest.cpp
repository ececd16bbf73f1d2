// End-to-end tests of `fnv drive`: the two model cases reproduced from the
// examples, the result files, every kind of bad input with its message and
// exit status, and results that cannot be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialFile.h"
#include "ProgramRun.h"
#include "RangeCases.h"
#include "TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Without QUORVEL_SOURCE_DIR the path is relative to the current folder, so the examples are found
// only when the tests start in the source root.
std::string Example(const std::string& name) {
  const char* root = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(root ? root : ".") + "/examples/" + name;
}

using testsupport::Launch;
using testsupport::Slurp;
using Outcome = testsupport::RunResult;

// Every program start that is waited for in place goes through here; the interrupted-run test
// needs the process while it is alive and uses Start and Finish instead.
Outcome Execute(const std::string& exe, const std::vector<std::string>& args, const Launch& launch = Launch()) {
  return testsupport::Run(exe, args, launch);
}

// FNV_EXE is a macro the build has to supply. The subcommand is part of args here, so top-level
// calls such as --help can be made too.
Outcome Fnv(const std::vector<std::string>& args, const Launch& launch = Launch()) {
  return Execute(FNV_EXE, args, launch);
}

// The list is taken by value because the subcommand is inserted at its front. No Launch can be
// passed, so tests that set a work folder, a size limit or an output device call Fnv or Execute.
Outcome Drive(std::vector<std::string> args) {
  args.insert(args.begin(), "drive");
  return Fnv(args);
}

// Lines without the '#' header, split at tabs.
std::vector<std::vector<std::string>> Fields(const std::string& text) { return testsupport::TabFields(text); }

// A final newline adds no empty line, so a result with two header lines and two rows counts as 4.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The error code makes a folder that cannot be opened an empty list instead of an exception. The
// interrupted-run test relies on this, as it polls a folder the program may not have made yet.
// Names come in the iterator's order, unsorted, so comparing two listings suits a folder that has
// not changed.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error is dropped on purpose of the callers here: an absent folder and an empty one both
  // mean that no result was left.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  return names;
}

// ---------------------------------------------------------------------------
// The two model cases.

// The case runner's files and fnv drive on the examples: time, stretch and
// stress, value for value at six significant digits.
TEST(FnvDriveTest, ReproducesTheModelCaseFiles) {
  // The case runner writes its output folder relative to where it runs, so it is started inside
  // the temporary folder, and the expected files are read from there below.
  TempDir dir;
  Launch inDir;
  inDir.workDir = dir.Path();
  ASSERT_EQ(Execute(QUORVEL_EXE, {}, inDir).exitStatus, 0);
  // Numbers are compared as text further down, so six digits must be requested here; the default
  // precision would print longer numbers and fail the comparison.
  const Outcome cyclic = Drive({Example("cyclic-loading.toml"), Example("cyclic-loading.csv"), "--measure", "pk1",
                          "--precision", "6"});
  ASSERT_EQ(cyclic.exitStatus, 0) << cyclic.err;
  EXPECT_EQ(cyclic.err, "");

  // Rows already parsed from fnv drive, next to the path of the case runner's file, which is read
  // only when the pair is compared.
  struct Pair {
    std::vector<std::vector<std::string>> fnv;
    std::string caseFile;
  };
  // One history goes to standard output, so its rows come from the captured text. The three
  // relaxation histories need -o and are read back from files.
  std::vector<Pair> pairs = {{Fields(cyclic.out), dir.Path() + "/output/Fig3aCyclicLoading/Time_F_S.txt"}};
  // No measure is given, so this run compares Cauchy stress, the default, where the cyclic run
  // compares pk1.
  const Outcome relaxation = Drive({Example("multiple-relaxation.toml"), Example("multiple-relaxation-1.csv"),
                              Example("multiple-relaxation-2.csv"), Example("multiple-relaxation-3.csv"), "-o",
                              dir.Path() + "/fnv", "--precision", "6"});
  ASSERT_EQ(relaxation.exitStatus, 0) << relaxation.err;
  // With an output folder the results go to files and nothing is printed.
  EXPECT_EQ(relaxation.out, "");
  // Results are named after the history's base name: multiple-relaxation-1.csv becomes
  // multiple-relaxation-1.tsv, paired with the runner's 1Time_F_S_Varnel.txt.
  for (int k = 1; k <= 3; ++k)
    pairs.push_back({Fields(Slurp(dir.Path() + "/fnv/multiple-relaxation-" + std::to_string(k) + ".tsv")),
                     dir.Path() + "/output/Fig3bMultipleStressRelaxation/" + std::to_string(k) +
                         "Time_F_S_Varnel.txt"});
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.caseFile);
    // Header lines are dropped on both sides, so the two programs may write different headers and
    // still have equal row counts.
    const std::vector<std::vector<std::string>> expected = Fields(Slurp(pair.caseFile));
    ASSERT_EQ(pair.fnv.size(), expected.size());
    // Two empty tables would also agree; this bound keeps the comparison from passing on nothing.
    ASSERT_GT(expected.size(), 1000u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The width is asserted before the fields are indexed. A failed assertion ends the test at
      // the first difference instead of reporting thousands.
      ASSERT_EQ(pair.fnv[i].size(), 3u) << i;
      for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(pair.fnv[i][k], expected[i][k]) << "line " << i << " field " << k;
    }
  }
}

// By default every number reads back to the double the runner computed.
TEST(FnvDriveTest, DefaultNumbersReadBackToTheSameDoubles) {
  // No --precision is passed, since the default number format is what is under test.
  const Outcome run = Drive({Example("cyclic-loading.toml"), Example("cyclic-loading.csv"), "--measure", "pk2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const LoadingHistory history = LoadingHistory::Read(Example("cyclic-loading.csv"));
  // The same history is run in this process through the library, which gives the doubles before
  // any formatting.
  const std::vector<double> expected =
      HistoryRunner(MaterialFile::Read(Example("cyclic-loading.toml")), HistoryRunner::Measure::PK2).RunAxial(history);
  const auto rows = Fields(run.out);
  ASSERT_EQ(rows.size(), expected.size());
  // from_chars ignores the locale and rounds correctly, so a difference comes from the printed
  // text. Text it cannot parse leaves value at 0, which then fails against a nonzero expectation.
  auto parse = [](const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The comparisons are exact, with no tolerance: a number printed with one digit too few reads
    // back as a neighbouring double and fails.
    ASSERT_EQ(parse(rows[i][0]), history.Time(i)) << i;
    // For a uniaxial history the stretch is element 0 of the row's deformation.
    ASSERT_EQ(parse(rows[i][1]), history.Deformation(i)[0]) << i;
    ASSERT_EQ(parse(rows[i][2]), expected[i]) << i;
  }
}

TEST(FnvDriveTest, HeaderAndAllComponents) {
  TempDir dir;
  const std::string shear = dir.Path() + "/shear.txt";
  // Ten fields make this a general history. Simple shear with F12 = 0.1 keeps det F at 1, so the
  // rows pass the incompressibility check.
  WriteFile(shear, "# t F11 F12 F13 F21 F22 F23 F31 F32 F33\n0 1 0 0 0 1 0 0 0 1\n0.05 1 0.1 0 0 1 0 0 0 1\n");
  const Outcome multi = Drive({Example("multiple-relaxation.toml"), shear, "--all-components"});
  ASSERT_EQ(multi.exitStatus, 0) << multi.err;
  const std::vector<std::string> lines = LinesOf(multi.out);
  // Two header lines and one line for each of the two rows.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "# fnv drive: material " + Example("multiple-relaxation.toml") + ", history " + shear +
                          " (general, 2 rows), stress measure cauchy");
  EXPECT_EQ(lines[1],
            "# time [s]\tF_11 [1]\tF_12 [1]\tF_13 [1]\tF_21 [1]\tF_22 [1]\tF_23 [1]\tF_31 [1]\tF_32 [1]\tF_33 "
            "[1]\tsigma_11 [stress]\tsigma_12 [stress]\tsigma_13 [stress]\tsigma_21 [stress]\tsigma_22 "
            "[stress]\tsigma_23 [stress]\tsigma_31 [stress]\tsigma_32 [stress]\tsigma_33 [stress]");
  // 19 fields are the time, 9 components of F and 9 of stress. Index 1 is the second row, and its
  // field 2 is F_12, printed as 0.1 with no trailing digits.
  EXPECT_EQ(Fields(multi.out)[1].size(), 19u);
  EXPECT_EQ(Fields(multi.out)[1][2], "0.1");

  // Uniaxial: the lateral component is traction free, exactly.
  const Outcome uni = Drive({Example("cyclic-loading.toml"), Example("cyclic-loading.csv"), "--all-components"});
  ASSERT_EQ(uni.exitStatus, 0) << uni.err;
  for (const auto& row : Fields(uni.out)) {
    // 11 fields are the time, the stretch and 9 stress components, which puts sigma_33 at index
    // 10. Comparing with the text 0 also rules out a rounding residue such as 1e-17 and a negative
    // zero.
    ASSERT_EQ(row.size(), 11u);
    ASSERT_EQ(row[10], "0");
  }
}

// Every mode from the command line: its header, its columns (no time in a
// quasi-static record) and its recorded nominal stresses against the closed
// form of a hyperelastic neo-Hookean material, N = 2 C1 (λ − λ⁻¹ J-terms);
// a general history writes its stress 11.
TEST(FnvDriveTest, ModesWriteTheirControlsAndRecordedStresses) {
  TempDir dir;
  // This must stay equal to the c1 written into hyper.toml on the next line, as the closed forms
  // below are computed from it.
  const double c1 = 0.5;
  // With neither a viscous nor a viscosity table the material is hyperelastic, so its stress does
  // not depend on the time steps and the full, equilibrium and instantaneous responses can share
  // one closed form.
  WriteFile(dir.Path() + "/hyper.toml", "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.5\n");
  // The extra arguments, the history text and what the run should print for them. The number of
  // expected stresses also tells the loop how many trailing columns to check.
  struct Case {
    std::vector<std::string> args;
    std::string history;
    std::string columns;
    std::vector<double> expected;  // the last row's recorded stresses
  };
  // The values of the last row in the histories below: l is the first stretch, l2 the second, g
  // the shear. The history texts repeat them as literals, so both must change together.
  const double l = 1.3, l2 = 1.1, g = 0.4;
  // The biaxial F as a general history with face 3 free: its stress 11 by default, not 22.
  char f33[32];
  // 17 significant digits preserve the double 1 / 1.43 = 0.699..., so det F stays far within the
  // tolerance of 1e-6. A short decimal such as 0.699 would have the row rejected.
  std::snprintf(f33, sizeof f33, "%.17g", 1 / (l * l2));
  const std::string general = "0 1 0 0 0 1 0 0 0 1\n1 1.3 0 0 0 1.1 0 0 0 " + std::string(f33) + "\n";
  // With 2 c1 = 1 the expected values are easy to check by hand at l = 1.3 and l2 = 1.1:
  // equibiaxial 1.3 - 1.3^-5 = 1.0307, biaxial 0.9238 and 0.6554, pure shear 1.3 - 1.3^-3 =
  // 0.8448, simple shear 0.4, uniaxial 1.3 - 1.3^-2 = 0.7083. The general case describes the same
  // deformation as the biaxial one, so its N_11 is 0.9238 again. Histories with the equilibrium or
  // instantaneous response have no time column.
  const Case cases[] = {
      {{"--mode", "equibiaxial"}, "0 1\n1 1.3\n", "# time [s]\tstretch [1]\tN_11 [stress]",
       {2 * c1 * (l - std::pow(l, -5))}},
      {{"--mode", "biaxial"}, "0 1 1\n1 1.3 1.1\n", "# time [s]\tstretch_1 [1]\tstretch_2 [1]\tN_11 [stress]\tN_22 [stress]",
       {2 * c1 * (l - 1 / (l * l * l * l2 * l2)), 2 * c1 * (l2 - 1 / (l * l * l2 * l2 * l2))}},
      {{"--mode", "pure-shear", "--response", "equilibrium"}, "1\n1.3\n", "# stretch [1]\tN_11 [stress]",
       {2 * c1 * (l - std::pow(l, -3))}},
      {{"--mode", "simple-shear", "--response", "instantaneous"}, "0\n0.4\n", "# shear [1]\tN_12 [stress]",
       {2 * c1 * g}},
      {{"--response", "equilibrium"}, "1\n1.3\n", "# stretch [1]\tN_11 [stress]", {2 * c1 * (l - 1 / (l * l))}},
      {{"--free-face", "3"}, general,
       "# time [s]\tF_11 [1]\tF_12 [1]\tF_13 [1]\tF_21 [1]\tF_22 [1]\tF_23 [1]\tF_31 [1]\tF_32 [1]\tF_33 [1]\t"
       "N_11 [stress]",
       {2 * c1 * (l - 1 / (l * l * l * l2 * l2))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    // The file is overwritten for each case; the material file is shared by all of them.
    WriteFile(dir.Path() + "/h.csv", c.history);
    std::vector<std::string> args = {dir.Path() + "/hyper.toml", dir.Path() + "/h.csv", "--measure", "nominal"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Drive(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = LinesOf(run.out);
    // Each history has two rows, which follow the two header lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], c.columns);
    const std::vector<std::vector<std::string>> rows = Fields(run.out);
    // A reference into rows, so rows has to outlive it. The last row is the deformed one; the
    // first is the undeformed state, where a wrong formula could still give zero stress.
    const std::vector<std::string>& last = rows.back();
    // One field per header column.
    ASSERT_EQ(last.size(), static_cast<std::size_t>(std::count(c.columns.begin(), c.columns.end(), '\t') + 1));
    // Expected stresses are aligned to the end of the row, because the number of leading time and
    // control columns varies. In the biaxial case the row has 5 fields and 2 expected values, so
    // fields 3 and 4 are read. The tolerance of 1e-14 leaves room for a few dozen units in the
    // last place near 1.
    for (std::size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_NEAR(std::stod(last[last.size() - c.expected.size() + k]), c.expected[k], 1e-14);
  }
}

// A Yeoh material with a negative second coefficient: a history beyond the
// stable range of its mode still runs, with a warning naming the row.
TEST(FnvDriveTest, WarnsBeyondTheStableRange) {
  TempDir dir;
  // In uniaxial tension the nominal stress is 2 (λ - λ^-2) (c1 + 2 c2 (I1 - 3)). The negative c2
  // shrinks the last factor as the stretch grows, so the stress peaks, here near a stretch of
  // 2.417.
  WriteFile(dir.Path() + "/yeoh.toml", "law = \"yeoh\"\n[equilibrium]\nc1 = 0.5\nc2 = -0.02\n");
  // 0.2 and 2.4 lie just inside the two limits 0.1929 and 2.417, so a range computed slightly too
  // narrow would already warn here.
  WriteFile(dir.Path() + "/in.csv", "1\n1.5\n2.4\n0.2\n");
  WriteFile(dir.Path() + "/out.csv", "1\n2\n3\n4\n");
  const Outcome inside = Drive({dir.Path() + "/yeoh.toml", dir.Path() + "/in.csv", "--response", "equilibrium"});
  EXPECT_EQ(inside.exitStatus, 0);
  EXPECT_EQ(inside.err, "");
  const Outcome beyond = Drive({dir.Path() + "/yeoh.toml", dir.Path() + "/out.csv", "--response", "equilibrium"});
  // Leaving the stable range is no error: the status stays 0.
  EXPECT_EQ(beyond.exitStatus, 0);
  EXPECT_EQ(beyond.err, "warning: " + dir.Path() + "/out.csv:3: stretch 3 lies beyond the stable range of the "
                        "material's response in uniaxial (0.1929 <= stretch <= 2.417): its nominal stress falls as the "
                        "stretch grows there\n");
  // The rows beyond the limit are written as well, not cut off at the warning.
  EXPECT_EQ(Fields(beyond.out).size(), 4u);
  // The file's name as messages show it: a newline escaped.
  WriteFile(dir.Path() + "/o\nut.csv", "1\n2\n3\n4\n");
  // A real newline goes into the argument, while the message must show a backslash and an n, which
  // keeps the warning on one line.
  const Outcome named = Drive({dir.Path() + "/yeoh.toml", dir.Path() + "/o\nut.csv", "--response", "equilibrium"});
  EXPECT_EQ(named.err.rfind("warning: " + dir.Path() + "/o\\nut.csv:3: stretch 3 lies beyond", 0), 0u) << named.err;
}

// A UTF-8 byte-order mark before the first row is no header: every row is
// driven, as without the mark.
TEST(FnvDriveTest, ByteOrderMarkIsSkipped) {
  TempDir dir;
  WriteFile(dir.Path() + "/plain.csv", "0,1\n0.1,1.01\n0.2,1.02\n");
  // The literal is split after the mark because a hex escape takes as many hex digits as follow;
  // joined, the 0 of the first row would become part of the last escape.
  WriteFile(dir.Path() + "/marked.csv", "\xEF\xBB\xBF" "0,1\n0.1,1.01\n0.2,1.02\n");
  const Outcome plain = Drive({Example("cyclic-loading.toml"), dir.Path() + "/plain.csv"});
  const Outcome marked = Drive({Example("cyclic-loading.toml"), dir.Path() + "/marked.csv"});
  ASSERT_EQ(marked.exitStatus, 0) << marked.err;
  // A mark read as part of a header would cost the first row and leave 2.
  EXPECT_EQ(Fields(marked.out).size(), 3u);
  // Equality with the unmarked run also covers the values, the first row's time of 0 among them.
  EXPECT_EQ(Fields(marked.out), Fields(plain.out));
}

// A newline in a file's name is escaped in the header, which stays two '#'
// lines.
TEST(FnvDriveTest, NamesInTheHeaderStayOnTheirLine) {
  TempDir dir;
  // The name holds a real newline and a real backslash. The backslash must come out doubled, or an
  // escaped newline could not be told from a backslash followed by an n in the name.
  const std::string history = dir.Path() + "/a\nb\\c.csv";
  WriteFile(history, "0,1\n0.1,1.01\n");
  const Outcome run = Drive({Example("cyclic-loading.toml"), history});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> lines = LinesOf(run.out);
  // An unescaped newline in the name would split the header and make this 5.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "# fnv drive: material " + Example("cyclic-loading.toml") + ", history " + dir.Path() +
                          "/a\\nb\\\\c.csv (uniaxial, 2 rows), stress measure cauchy");
  EXPECT_EQ(lines[1].rfind("# time [s]\t", 0), 0u);
  EXPECT_EQ(Fields(run.out).size(), 2u);
}

// ---------------------------------------------------------------------------
// Bad input, rows the model cannot compute among it: status 2, one message,
// nothing written. Results that cannot be written: status 1, the path and
// the system's reason.

const char* const kMaterial =
    "law = \"neo-hookean\"\n[equilibrium]\nc1 = 1.0\n[viscous]\nc1 = 0.5\n[viscosity]\nform = "
    "\"constant\"\neta = 2.0\n";
const char* const kHumphrey =
    "law = \"humphrey\"\n[equilibrium]\nc1 = 0.058\nc2 = 2.95\n[viscous]\nc1 = 0.1373\nc2 = 2.9\n"
    "[viscosity]\nform = \"panda\"\nmu = 1.226\nxi = 6.026\ntau_max = 1.004\ntau_min = 0.097\n"
    "tau_q = 0.137\nzeta = 0.01\n";
const char* const kHistory = "time,stretch\n0,1\n0.1,1.01\n";

// Replaces the first occurrence only, so the search text must be specific enough to hit the
// intended table.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // An edit that no longer matches would leave a valid material and a misleading failure later;
  // the exception points at the search text instead.
  if (at == std::string::npos) throw std::logic_error("no " + from + " in the text");
  return text.replace(at, from.size(), to);
}

// One row of the table. The material and history that a case does not list keep their valid
// defaults, so a row states just what it spoils. The message is the complete error text without
// its final newline.
struct BadCase {
  const char* label;
  // An entry named m.toml or h.csv replaces the default of that name; other names are added beside
  // them.
  std::vector<std::pair<std::string, std::string>> files;  // written in the work folder
  std::vector<std::string> args;
  int status;
  std::string message;
  std::string stdoutPath = "";
  // Each entry is made with a single, non-recursive call, so a parent has to be listed before its
  // child, as out comes before out/h.tsv.
  std::vector<std::string> folders = {};  // made in the work folder first
};

// The expected messages are full texts with file, line and column, so rewording a message or
// shifting a line of the sample texts means updating the rows here.
std::vector<BadCase> BadCases() {
  // The names under which the test writes its default history and material. They are relative, so
  // messages contain no temporary path.
  const std::string f = "h.csv", m = "m.toml";
  const std::string multi0 = "0 1 0 0 0 1 0 0 0 1\n";
  const std::string range = " is out of the range of double precision: it ";
  // The key fills columns 1 to 300 of its line, so the value after the equals sign stands at
  // column 304, where the redefinition is reported. The parser's text is 371 bytes long, of which
  // 200 are shown: 70 of wording and 130 of the key.
  const std::string longKey(300, 'k');
  std::vector<BadCase> cases = {
      // The material file.
      {"syntax error", {{m, "law = \"humphrey\"\n[equilibrium\nc1 = 1\n"}}, {m, f}, 2,
       "m.toml:2:13: Error while parsing table header: expected ']', saw '\\n'"},
      {"unknown law", {{m, Replace(kMaterial, "neo-hookean", "mooney")}}, {m, f}, 2,
       "m.toml:1:7: key 'law': unknown law \"mooney\", expected \"neo-hookean\", \"humphrey\" or \"yeoh\""},
      {"unknown top-level key", {{m, std::string("density = 1.0\n") + kMaterial}}, {m, f}, 2,
       "m.toml:1:1: key 'density': unknown key"},
      {"missing key", {{m, Replace(Replace(kHumphrey, "tau_q = 0.137\n", ""), "c2 = 2.9\n", "c2 = 2.95\n")}},
       {m, f}, 2, "m.toml: key 'viscosity.tau_q': missing (needed by the panda viscosity)"},
      {"misspelt key", {{m, Replace(kMaterial, "eta =", "etta =")}}, {m, f}, 2,
       "m.toml:8:1: key 'viscosity.etta': unknown key (the constant viscosity uses eta)"},
      {"key of another law", {{m, Replace(kMaterial, "c1 = 0.5\n", "c1 = 0.5\nc2 = 3.0\n")}}, {m, f}, 2,
       "m.toml:6:1: key 'viscous.c2': unknown key (the neo-hookean law uses c1)"},
      {"wrong type", {{m, Replace(kMaterial, "c1 = 1.0", "c1 = \"1.0\"")}}, {m, f}, 2,
       "m.toml:3:6: key 'equilibrium.c1': must be a number, not a string"},
      {"humphrey exponents differ", {{m, kHumphrey}}, {m, f}, 2,
       "m.toml:7:6: key 'viscous.c2': rejected by the humphrey law: C2oe, the viscous branch's exponent, must "
       "equal the equilibrium exponent C2e (the Humphrey law has one exponent for both branches)"},
      {"coefficient not positive", {{m, Replace(kMaterial, "c1 = 1.0", "c1 = 0")}}, {m, f}, 2,
       "m.toml:3:6: key 'equilibrium.c1': rejected by the neo-hookean law: C1e, the equilibrium coefficient, must "
       "be positive"},
      {"time constant not positive", {{m, Replace(Replace(kHumphrey, "tau_q = 0.137", "tau_q = 0.0"), "c2 = 2.9\n", "c2 = 2.95\n")}},
       {m, f}, 2, "m.toml:14:9: key 'viscosity.tau_q': must be positive"},
      {"not finite", {{m, Replace(kMaterial, "eta = 2.0", "eta = inf")}}, {m, f}, 2,
       "m.toml:8:7: key 'viscosity.eta': must be a finite number"},
      {"softening without a setter",
       {{m, "law = \"yeoh\"\n[equilibrium]\nc1 = 1.0\nc2 = 0.1\n[viscous]\nc1 = 0.5\nc2 = 0.1\n[viscosity]\n"
            "form = \"constant\"\neta = 2.0\n[mullins]\nalpha = 1\nbeta = 1\ngamma = 0\n"}},
       {m, f}, 2,
       "m.toml:11:1: key 'mullins': softening with a constant viscosity is available for the humphrey law only; "
       "use a nonlinear viscosity or no softening"},
      {"a viscosity without a viscous branch",
       {{m, "law = \"yeoh\"\n[equilibrium]\nc1 = 0.3\nc2 = 0.01\n[viscosity]\nform = \"constant\"\neta = 1.0\n"}},
       {m, f}, 2,
       "m.toml: key 'viscous': missing table (the viscous branch's coefficients; a hyperelastic material has "
       "neither [viscous] nor [viscosity])"},
      {"missing material file", {}, {"none.toml", f}, 2, "none.toml: cannot open: No such file or directory"},
      {"material is a folder", {}, {"d", f}, 2, "d: is a directory", "", {"d"}},
      {"escape sequence in a string", {{m, Replace(kMaterial, "neo-hookean", "\\u001b[2J")}}, {m, f}, 2,
       "m.toml:1:7: key 'law': unknown law \"\\x1b[2J\", expected \"neo-hookean\", \"humphrey\" or \"yeoh\""},
      {"control byte in a key", {{m, std::string("\"a\\u0007b\" = 1\n") + kMaterial}}, {m, f}, 2,
       "m.toml:1:1: key 'a\\x07b': unknown key"},
      {"long key", {{m, std::string(100000, 'k') + " = 1\n" + kMaterial}}, {m, f}, 2,
       "m.toml:1:1: key '" + std::string(40, 'k') + "...' (100000 bytes): unknown key"},
      {"long key in a syntax error", {{m, longKey + " = 1\n" + longKey + " = 2\n"}}, {m, f}, 2,
       "m.toml:2:304: Error while parsing key-value pair: cannot redefine existing integer '" +
           std::string(130, 'k') + "... (371 bytes)"},
      // The history.
      {"empty history", {{f, "# nothing here\n\n"}}, {m, f}, 2, "h.csv: the history has no rows"},
      {"one row", {{f, "time,stretch\n0,1\n"}}, {m, f}, 2,
       "h.csv:2:1: the history has one row; it needs two or more (the first row is reached in a step as long as "
       "the second row's)"},
      {"wrong field count", {{f, "0,1\n0.1,1.01,5\n"}}, {m, f}, 2, "h.csv:2:10: row has 3 fields, expected 2"},
      {"missing field", {{f, "0 1\n0.1\n"}}, {m, f}, 2, "h.csv:2:4: row has 1 fields, expected 2"},
      {"neither uniaxial nor multiaxial", {{f, "0 1 2 3\n0.1 1 2 3\n"}}, {m, f}, 2,
       "h.csv:1:1: row has 4 fields, expected 2 (time, stretch) or 10 (time, F11 F12 F13 F21 F22 F23 F31 F32 F33)"},
      {"header of another width", {{f, "time,stretch,stress\n0,1\n0.1,1.1\n"}}, {m, f}, 2,
       "h.csv:1:1: header has 3 names, the rows have 2 fields"},
      {"not finite", {{f, "0 1\n0.1 nan\n"}}, {m, f}, 2, "h.csv:2:5: 'nan' is not a finite number"},
      {"two signs", {{f, "0 1\n0.1 +-1\n"}}, {m, f}, 2, "h.csv:2:5: '+-1' is not a finite number"},
      {"not a number", {{f, "0 1\n0.1 1.0.1\n"}}, {m, f}, 2, "h.csv:2:5: '1.0.1' is not a finite number"},
      {"empty field", {{f, "0,1\n,1.1\n"}}, {m, f}, 2, "h.csv:2:1: empty field"},
      {"time repeats", {{f, "0,1\n0.2,1.01\n0.20,1.02\n"}}, {m, f}, 2,
       "h.csv:3:1: time 0.20 does not increase (previous row: 0.2); to drop the rows that repeat the previous row's time, keeping the first, set repeated_times = \"drop\" in the fit file's [[experiment]] (--drop-repeated-times for fnv drive)"},
      {"time goes back", {{f, "0,1\n0.2,1.01\n0.15,1.02\n"}}, {m, f}, 2,
       "h.csv:3:1: time 0.15 does not increase (previous row: 0.2)"},
      {"stretch not positive", {{f, "0,1\n0.1,0\n"}}, {m, f}, 2, "h.csv:2:5: stretch 0 is not positive"},
      {"det F not positive", {{f, multi0 + "0.1 -1 0 0 0 1 0 0 0 1\n"}}, {m, f}, 2,
       "h.csv:2:5: det F = -1 is not positive"},
      {"det F not one", {{f, multi0 + "0.1 1.00001 0 0 0 1 0 0 0 1\n"}}, {m, f}, 2,
       "h.csv:2:5: det F = 1.00001 differs from 1 by more than 1e-06 (the material is incompressible)"},
      {"step too long for the viscosity", {{m, Replace(kHumphrey, "c2 = 2.9\n", "c2 = 2.95\n")}, {f, "0 1\n1 0.99\n"}},
       {m, f}, 2,
       "h.csv:1:1: the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta |D|) = "
       "7.299 exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; use shorter steps"},
      {"rate too high for the viscosity", {{m, Replace(Replace(Replace(kHumphrey, "c2 = 2.9\n", "c2 = 2.95\n"), "tau_q = 0.137", "tau_q = 304.505"), "zeta = 0.01", "zeta = 2.9683")},
                                           {f, "0 1\n1 1\n2 1.5\n"}},
       {m, f}, 2,
       "h.csv:3:1: the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta |D|) = "
       "1.37 exceeds 1, and the explicit update of its internal variable q would leave [0, 1]; use shorter steps"},
      {"missing history file", {}, {m, "none.csv"}, 2, "none.csv: cannot open: No such file or directory"},
      {"history is a folder", {}, {m, "."}, 2, ".: is a directory"},
      // Beyond double precision, and beyond the exponents a long holds.
      {"underflow", {{f, "0 1\n0.1 1e-400\n"}}, {m, f}, 2, "h.csv:2:5: '1e-400'" + range + "underflows to 0"},
      {"overflow in the first row", {{f, "1e400 1\n0.1 1\n"}}, {m, f}, 2,
       "h.csv:1:1: '1e400'" + range + "overflows to infinity"},
      {"time exponent beyond a long", {{f, "0 1\n0e99999999999999999999 1.01\n"}}, {m, f}, 2,
       "h.csv:2:1: the step from 0 to 0e99999999999999999999 cannot be formed: an exponent lies beyond the range "
       "of a long (9223372036854775807)"},
      {"det F one step below the tolerance", {{f, multi0 + "0.1 0.9999989 0 0 0 1 0 0 0 1\n"}}, {m, f}, 2,
       "h.csv:2:5: det F = 0.9999989 differs from 1 by more than 1e-06 (the material is incompressible)"},
      // The input's text escaped and shortened.
      {"escape sequence in a field", {{f, "0,1\n0.1,\x1b[2J\n"}}, {m, f}, 2,
       "h.csv:2:5: '\\x1b[2J' is not a finite number"},
      {"NUL in a field", {{f, std::string("0,1\n0.1,1") + '\0' + "x\n"}}, {m, f}, 2,
       "h.csv:2:5: '1\\x00x' is not a finite number"},
      {"10 MB field", {{f, "0,1\n0.1," + std::string(10 << 20, '9') + "x\n"}}, {m, f}, 2,
       "h.csv:2:5: '" + std::string(40, '9') + "...' (10485761 bytes) is not a finite number"},
      {"control bytes in a file name", {{"e\x1b[2J\n.csv", "# nothing\n"}}, {m, "e\x1b[2J\n.csv"}, 2,
       "e\\x1b[2J\\n.csv: the history has no rows"},
      // The command line.
      {"two histories, no folder", {{"g.csv", kHistory}}, {m, f, "g.csv"}, 2,
       "2 histories need an output folder (-o FOLDER): standard output takes one"},
      {"same base name", {{"a.csv", kHistory}, {"a.txt", kHistory}}, {m, "a.csv", "a.txt", "-o", "out"}, 2,
       "a.txt: its result out/a.tsv would be the same file as that of a.csv (same base name)"},
      {"result over an input", {{"h.tsv", kHistory}}, {m, "h.tsv", "-o", "."}, 2,
       "h.tsv: its result ./h.tsv would replace the input h.tsv"},
      {"precision out of range", {}, {m, f, "--precision", "0"}, 2,
       "--precision: Value 0 not in range 1 to 17\nRun with --help for more information."},
      {"unknown measure", {}, {m, f, "--measure", "kirchhoff"}, 2,
       "--measure: kirchhoff not in {cauchy,pk1,pk2,nominal}\nRun with --help for more information."},
      // Test modes.
      {"unknown mode", {}, {m, f, "--mode", "planar"}, 2,
       "--mode: planar not in {uniaxial,equibiaxial,biaxial,pure-shear,simple-shear,general}\nRun with --help for more "
       "information."},
      {"field count of the mode", {}, {m, f, "--mode", "biaxial"}, 2,
       "h.csv:2:1: row has 2 fields, expected 3 for a biaxial history with the full response (time, stretch_1, "
       "stretch_2)"},
      {"field count of an equibiaxial history", {{f, "0 1 1\n0.1 1.1 1.1\n"}}, {m, f, "--mode", "equibiaxial"}, 2,
       "h.csv:1:1: row has 3 fields, expected 2 for an equibiaxial history with the full response (time, stretch)"},
      {"a time column in a quasi-static record", {}, {m, f, "--mode", "pure-shear", "--response", "equilibrium"}, 2,
       "h.csv:2:1: row has 2 fields, expected 1 for a pure-shear history with the equilibrium response (stretch)"},
      {"second stretch not positive", {{f, "0 1 1\n0.1 1.1 -0.5\n"}}, {m, f, "--mode", "biaxial"}, 2,
       "h.csv:2:9: stretch_2 -0.5 is not positive"},
      {"free face of another mode", {}, {m, f, "--free-face", "3"}, 2,
       "h.csv: --free-face is for general histories; a uniaxial history's traction-free face is given by its mode"},
      {"escape sequence in an option", {}, {m, f, "--measure", "\x1b[2J"}, 2,
       "--measure: \\x1b[2J not in {cauchy,pk1,pk2,nominal}\nRun with --help for more information."},
      {"empty folder name", {}, {m, f, "-o", ""}, 2,
       "--output: the folder name is empty (without -o the result goes to standard output)\nRun with --help for "
       "more information."},
      {"free face of an equibiaxial history", {}, {m, f, "--mode", "equibiaxial", "--free-face", "3"}, 2,
       "h.csv: --free-face is for general histories; an equibiaxial history's traction-free face is given by its mode"},
      // Results that cannot be written.
      {"folder under a file", {}, {m, f, "-o", "h.csv/out"}, 1, "h.csv/out: cannot create folder: Not a directory"},
      {"folder is a file", {}, {m, f, "-o", "m.toml"}, 1, "m.toml: Not a directory"},
      {"standard output full", {}, {m, f}, 1, "standard output: No space left on device", "/dev/full"},
      {"result is a folder", {}, {m, f, "-o", "out"}, 1, "out/h.tsv: Is a directory", "", {"out", "out/h.tsv"}},
  };
  // Rows the model cannot compute with the material.
  for (const rangecases::RangeCase& r : rangecases::RangeCases())
    cases.push_back({r.label, {{m, r.material}, {f, r.History()}}, {m, f}, 2,
                     f + ":" + std::to_string(r.line) + ":1: " + r.reason});
  // ... and into a new folder: the folder goes too.
  const rangecases::RangeCase r = rangecases::RangeCases().front();
  // The folder is not listed in the case's folders, because the program itself has to create it.
  // If it stayed behind, the listing of the work folder would show a new entry and fail. Taking
  // the first range case requires that list not to be empty.
  cases.push_back({"a row the model cannot compute, into a new folder", {{m, r.material}, {f, r.History()}},
                   {m, f, "-o", "new"}, 2, f + ":" + std::to_string(r.line) + ":1: " + r.reason});
  return cases;
}

TEST(FnvDriveTest, BadInputTable) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.label);
    // A fresh folder for each case keeps one case's files out of the next one's listing.
    TempDir dir;
    // Folders come before files, so a case may place a file inside one of them.
    for (const std::string& folder : c.folders) std::filesystem::create_directory(dir.Path() + "/" + folder);
    // The defaults are written first so that a case's own files can overwrite them.
    WriteFile(dir.Path() + "/m.toml", kMaterial);
    WriteFile(dir.Path() + "/h.csv", kHistory);
    for (const auto& [name, text] : c.files) WriteFile(dir.Path() + "/" + name, text);
    // Taken after the inputs are in place and before the run. Only names are compared, so this
    // detects files added or removed, not changed contents.
    const std::vector<std::string> before = FolderEntries(dir.Path());
    std::vector<std::vector<std::string>> beforeInFolders;
    // A listing covers one level, so a leftover temporary file inside an existing output folder
    // would go unseen without these.
    for (const std::string& folder : c.folders) beforeInFolders.push_back(FolderEntries(dir.Path() + "/" + folder));
    std::vector<std::string> args = {"drive"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Launch launch;
    // The arguments are bare file names, so the program has to run in the folder that holds them.
    launch.workDir = dir.Path();
    launch.stdoutPath = c.stdoutPath;
    const Outcome run = Execute(FNV_EXE, args, launch);
    EXPECT_EQ(run.exitStatus, c.status);
    // The whole error output is compared, so a second message or an extra warning fails the case
    // as well.
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.out, "");
    // Nothing new may remain, whether a result, a temporary file or a created folder.
    EXPECT_EQ(FolderEntries(dir.Path()), before);
    for (std::size_t k = 0; k < c.folders.size(); ++k)
      EXPECT_EQ(FolderEntries(dir.Path() + "/" + c.folders[k]), beforeInFolders[k]) << c.folders[k];
  }
}

// A write that fails part way (the file-size limit here) leaves neither the
// result nor its temporary file, nor the complete result of an earlier
// history of the run: a set of results is whole or absent.
TEST(FnvDriveTest, FailedWriteLeavesNoResult) {
  TempDir dir;
  // Three rows give a result far below the size limit, so this first history completes before the
  // second one fails.
  WriteFile(dir.Path() + "/short.csv", "0 1\n0.1 0.999\n0.2 0.998\n");
  Launch launch;
  // The limit is in bytes. It lies between the sizes of the two results: a few short lines for
  // short.csv, more than 1000 rows for the relaxation history.
  launch.fileSizeLimit = 20000;
  const std::string out = dir.Path() + "/out";
  const Outcome run = Fnv({"drive", Example("multiple-relaxation.toml"), dir.Path() + "/short.csv",
                           Example("multiple-relaxation-1.csv"), "-o", out},
                          launch);
  EXPECT_EQ(run.exitStatus, 1);
  // The error names the result that failed, not the earlier one that is withdrawn with it.
  EXPECT_EQ(run.err, out + "/multiple-relaxation-1.tsv: File too large\n");
  // short.tsv must be gone too, although it was written completely.
  EXPECT_EQ(FolderEntries(out), std::vector<std::string>{});
}

// A run stopped while it writes leaves no file under a result's name: killed
// outright, only its hidden temporary file (.fnv-XXXXXX); terminated, not
// even that.
TEST(FnvDriveTest, InterruptedRunLeavesNoResult) {
  TempDir dir;
  std::string history = "time,stretch\n";
  // Times are the integers 0 to 399999, so they increase strictly, and the stretch alternates
  // between 1 and 1.01. The length matters: the run must still be writing when the signal arrives.
  for (int i = 0; i < 400000; ++i) history += std::to_string(i) + "," + (i % 2 ? "1.01" : "1") + "\n";
  WriteFile(dir.Path() + "/long.csv", history);
  // SIGKILL cannot be caught, so the program gets no chance to clean up, while SIGTERM leaves it
  // one.
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Each signal has its own output folder; the temporary file that SIGKILL may leave would
    // otherwise spoil the check for SIGTERM.
    const std::string out = dir.Path() + "/out" + std::to_string(signal);
    // The captured output goes to a separate folder, outside the one whose entries are checked.
    TempDir capture;
    const pid_t pid = testsupport::Start(FNV_EXE, {"drive", Example("cyclic-loading.toml"), dir.Path() + "/long.csv", "-o", out},
                            Launch(), capture.Path() + "/out", capture.Path() + "/err");
    // Wait for the temporary file to hold some text, then stop the run.
    std::string temporary;
    // At most 4000 waits of 5 ms, about 20 seconds, so a program that never starts writing cannot
    // hang the test.
    for (int wait = 0; wait < 4000; ++wait) {
      for (const std::string& name : FolderEntries(out))
        if (name.rfind(".fnv-", 0) == 0) temporary = out + "/" + name;
      // The overload with an error code does not throw if the file disappears between the listing
      // and this query.
      std::error_code error;
      if (!temporary.empty() && std::filesystem::file_size(temporary, error) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(temporary.empty());
    kill(pid, signal);
    // Waits for the process to end, so the folder is examined only after any cleanup has finished.
    const Outcome run = testsupport::Finish(pid, capture.Path() + "/out", capture.Path() + "/err");
    // A run that completed would report a status of its own and prove nothing about interruption.
    // The same -1 is required after SIGTERM, so cleaning up must not turn the termination into an
    // ordinary exit.
    EXPECT_EQ(run.exitStatus, -1) << "the run ended before the signal";
    // Checked for both signals: text appears under the final name only once the result is
    // complete.
    EXPECT_FALSE(std::filesystem::exists(out + "/long.tsv"));
    if (signal == SIGTERM) {
      EXPECT_EQ(FolderEntries(out), std::vector<std::string>{});
    }
  }
}

// Help that cannot be written is a failed write, for every command.
TEST(FnvDriveTest, HelpToAFullOutputFails) {
  Launch full;
  // This device opens normally and refuses the data with a no-space error, so the failure shows
  // only if the program checks its writes to standard output.
  full.stdoutPath = "/dev/full";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"drive", "--help"}, {"fit", "--help"}}) {
    SCOPED_TRACE(args.front());
    const Outcome run = Fnv(args, full);
    // Status 1 marks a failed write, as for results; 2 is kept for bad input.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "standard output: No space left on device\n");
  }
}

TEST(FnvDriveTest, HelpExplainsEveryOption) {
  const Outcome top = Fnv({"--help"});
  EXPECT_EQ(top.exitStatus, 0);
  // The top-level help has to name the subcommand, or a user could not find the options tested
  // below.
  EXPECT_NE(top.out.find("drive"), std::string::npos);
  const Outcome drive = Fnv({"drive", "--help"});
  EXPECT_EQ(drive.exitStatus, 0);
  // Besides the option names, the list pins the limits that the help promises. The determinant
  // tolerance and the step condition on tau_q and zeta are the ones whose violations the bad-input
  // table provokes, so a changed limit has to be changed in the help as well.
  for (const char* text : {"-o,--output", "--measure", "--precision", "--all-components", "MATERIAL", "HISTORY",
                           "carry over", "undeformed state", "|det F - 1| <= 1e-6", "<base name of HISTORY without extension>.tsv",
                           "dt (1/tau_q + zeta |D|) <= 1", "dt 4 W1 / eta <= 2.785", "Exit status"})
    EXPECT_NE(drive.out.find(text), std::string::npos) << text;
}

}  // namespace
