// End-to-end tests of the case runner and its output handling: the built
// program is run in a fresh temporary folder. The runner prints its summary
// on standard output and each failure line on standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadLines;
using testsupport::RunProgram;
using testsupport::TempDir;

namespace {

const char* const kRelaxation = "SLSModelAnalyticalSolutionStressRelaxation";
const char* const kCreep = "SLSModelAnalyticalSolutionCreeping";
const char* const kCyclic = "SLSModelAnalyticalSolutionCyclicLoad";

std::string SlsFile(const TempDir& dir, const std::string& caseName) {
  return dir.Path() + "/output/" + caseName + "/Time_Strain_Stress.txt";
}

struct SampleLine {
  const char* caseName;
  std::size_t index;  // line number from 0; npos counts from the end
  const char* text;
};

// Line counts and sample lines of the three standard-linear-solid files.
// The hold formulas meet the ramp at t = 1; numbers print in six
// significant digits without trailing zeros.
const std::vector<std::pair<const char*, std::size_t>> kLineCounts = {
    {kRelaxation, 201}, {kCreep, 201}, {kCyclic, 81}};
const std::vector<SampleLine> kSamples = {
    {kRelaxation, 0, "0\t0\t0"},
    {kRelaxation, 3, "0.3\t0.003\t0.068946"},
    {kRelaxation, 10, "1\t0.01\t0.210238"},
    {kRelaxation, 11, "1.1\t0.01\t0.204983"},
    {kRelaxation, 200, "20\t0.01\t0.120001"},
    {kCreep, 0, "0\t0\t0"},
    {kCreep, 1, "0.1\t0.000507426\t0.012"},
    {kCreep, 10, "1\t0.0056803\t0.12"},
    {kCreep, 200, "20\t0.00998555\t0.12"},
    {kCyclic, 0, "0\t0\t0"},
    {kCyclic, 10, "1\t0.01\t0.202772"},
    {kCyclic, 80, "8\t-2.37061e-05\t0.039144"},
};

void ExpectSlsFilesComplete(const TempDir& dir, const std::vector<std::string>& skip = {}) {
  for (const auto& [caseName, count] : kLineCounts) {
    if (std::find(skip.begin(), skip.end(), caseName) != skip.end()) continue;
    EXPECT_EQ(ReadLines(SlsFile(dir, caseName)).size(), count) << caseName;
  }
}

}  // namespace

TEST(Program, FreshRunCreatesOutputAndWritesStandardLinearSolidFiles) {
  TempDir dir;
  const auto result = RunProgram(dir.Path());
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_TRUE(std::regex_search(result.out, std::regex("^Success: [0-9]+ tests passed\\.\n"
                                                       "Test time: [0-9]+\\.[0-9][0-9] seconds\\.\n$")))
      << result.out;
  EXPECT_EQ(result.err, "");

  // ./output and each case folder are made for the owner only.
  for (const std::string& folder :
       {std::string("/output"), std::string("/output/") + kRelaxation, std::string("/output/") + kCyclic}) {
    struct stat info;
    ASSERT_EQ(stat((dir.Path() + folder).c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }

  ExpectSlsFilesComplete(dir);
  for (const SampleLine& sample : kSamples) {
    const auto lines = ReadLines(SlsFile(dir, sample.caseName));
    ASSERT_LT(sample.index, lines.size()) << sample.caseName;
    EXPECT_EQ(lines[sample.index], sample.text) << sample.caseName << " line " << sample.index;
  }
}

TEST(Program, SecondRunReplacesFilesAndReusesFolders) {
  TempDir dir;
  ASSERT_EQ(RunProgram(dir.Path()).exitStatus, 0);
  const auto first = ReadLines(SlsFile(dir, kCreep));
  // A longer file with other contents must be replaced, not appended to.
  std::string stale;
  for (int i = 0; i < 500; ++i) stale += "stale\tline\n";
  testsupport::WriteFile(SlsFile(dir, kCreep), stale);

  const auto second = RunProgram(dir.Path());
  EXPECT_EQ(second.exitStatus, 0) << second.out;
  EXPECT_EQ(ReadLines(SlsFile(dir, kCreep)), first);
}

TEST(Program, CaseFolderBlockedByFileFailsThatCaseOnly) {
  TempDir dir;
  fs::create_directory(dir.Path() + "/output");
  testsupport::WriteFile(dir.Path() + "/output/" + kCreep, "not a folder\n");

  const auto result = RunProgram(dir.Path());
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_NE(result.err.find(std::string("error: Failure in ") + kCreep + ": cannot create folder ./output/" +
                            kCreep + ": Not a directory"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("FAILURE: 1 out of"), std::string::npos) << result.out;
  ExpectSlsFilesComplete(dir, {kCreep});
}

TEST(Program, UnopenableAndUnwritableFilesFailTheirCases) {
  TempDir dir;
  const std::string out = dir.Path() + "/output/";
  fs::create_directories(out + kRelaxation + "/Time_Strain_Stress.txt");  // a folder where the file goes
  fs::create_directories(out + kCyclic);
  fs::create_symlink("/dev/full", out + kCyclic + "/Time_Strain_Stress.txt");  // every write fails

  const auto result = RunProgram(dir.Path());
  EXPECT_EQ(result.exitStatus, 2) << result.out;  // one count per failed case
  EXPECT_NE(result.err.find(std::string("Failure in ") + kRelaxation + ": cannot open ./output/" + kRelaxation +
                            "/Time_Strain_Stress.txt: Is a directory"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(std::string("Failure in ") + kCyclic + ": writing ./output/" + kCyclic +
                            "/Time_Strain_Stress.txt failed: No space left on device"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadLines(SlsFile(dir, kCreep)).size(), 201u);
}

TEST(Program, OutputPathThatIsAFileFailsEveryCase) {
  TempDir dir;
  testsupport::WriteFile(dir.Path() + "/output", "not a folder\n");

  const auto result = RunProgram(dir.Path());
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(result.out, counts, std::regex("FAILURE: ([0-9]+) out of ([0-9]+) tests failed")))
      << result.out;
  EXPECT_EQ(counts[1], counts[2]);
  EXPECT_EQ(result.exitStatus, std::stoi(counts[1]));
  EXPECT_NE(result.err.find("cannot create folder ./output: Not a directory"), std::string::npos) << result.err;
}
