// End-to-end tests of the case runner and its output handling: the built
// program is run in a fresh temporary folder. The runner prints its summary
// on standard output and each failure line on standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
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

// The nine cases in run order.
const std::vector<std::string> kRunOrder = {kRelaxation,
                                            kCreep,
                                            kCyclic,
                                            "HyperelasticCylinderInflation",
                                            "HyperelasticCylinderInflationWithResidual",
                                            "HyperelasticCylinderWithResidual",
                                            "LongitudinalResidualStress",
                                            "Fig3aCyclicLoading",
                                            "Fig3bMultipleStressRelaxation"};

struct ResultFile {
  const char* caseName;
  const char* fileName;
  std::size_t lines;
};

// The eleven result files and their line counts.
const std::vector<ResultFile> kResultFiles = {
    {kRelaxation, "Time_Strain_Stress.txt", 201},
    {kCreep, "Time_Strain_Stress.txt", 201},
    {kCyclic, "Time_Strain_Stress.txt", 81},
    {"HyperelasticCylinderInflation", "Radius_RTZStress.txt", 76},
    {"HyperelasticCylinderInflationWithResidual", "Radius_RTZStress.txt", 85},
    {"HyperelasticCylinderWithResidual", "Radius_RTZStress.txt", 85},
    {"LongitudinalResidualStress", "Radius_RTZStress.txt", 76},
    {"Fig3aCyclicLoading", "Time_F_S.txt", 1981},
    {"Fig3bMultipleStressRelaxation", "1Time_F_S_Varnel.txt", 3000},
    {"Fig3bMultipleStressRelaxation", "2Time_F_S_Varnel.txt", 3000},
    {"Fig3bMultipleStressRelaxation", "3Time_F_S_Varnel.txt", 3000},
};

// Sample lines of the three standard-linear-solid files. The hold formulas
// meet the ramp at t = 1; numbers print in six significant digits without
// trailing zeros.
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

// Every result file has its full line count, except those of the cases in
// skip and the files given there as "<case>/<file>".
void ExpectResultFilesComplete(const TempDir& dir, const std::vector<std::string>& skip = {}) {
  for (const ResultFile& file : kResultFiles) {
    const std::string relative = std::string(file.caseName) + "/" + file.fileName;
    if (std::find(skip.begin(), skip.end(), file.caseName) != skip.end() ||
        std::find(skip.begin(), skip.end(), relative) != skip.end())
      continue;
    EXPECT_EQ(ReadLines(dir.Path() + "/output/" + relative).size(), file.lines) << relative;
  }
}

// The failure lines of a run on standard error, each from "Failure in".
std::vector<std::string> FailureLines(const std::string& err) {
  std::vector<std::string> failures;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(": error: Failure in ");
    if (at != std::string::npos) failures.push_back(line.substr(at + 9));
  }
  return failures;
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

  ExpectResultFilesComplete(dir);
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
  ExpectResultFilesComplete(dir, {kCreep});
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

  // One failure line per case, in run order.
  std::vector<std::string> expected;
  for (const std::string& caseName : kRunOrder)
    expected.push_back("Failure in " + caseName + ": cannot create folder ./output: Not a directory");
  EXPECT_EQ(FailureLines(result.err), expected) << result.err;
}

namespace {

// What a test puts where a result file goes.
enum class Blocker { Folder, Fifo, FifoWithReader, Socket, LinkToDevNull };

struct BlockedPath {
  const char* caseName;
  const char* fileName;
  Blocker blocker;
};

struct BlockedRun {
  const char* title;
  std::vector<BlockedPath> blocked;
  int exitStatus;
  std::vector<std::string> failures;  // the failure lines, from "Failure in"
};

const char* const kFifoWhy = "is a FIFO, not a regular file";

const std::vector<BlockedRun> kBlockedRuns = {
    {"a FIFO without a reader",
     {{"Fig3aCyclicLoading", "Time_F_S.txt", Blocker::Fifo}},
     1,
     {std::string("Failure in Fig3aCyclicLoading: cannot open ./output/Fig3aCyclicLoading/Time_F_S.txt: ") +
      kFifoWhy}},
    {"a FIFO that a reader holds open",
     {{"Fig3aCyclicLoading", "Time_F_S.txt", Blocker::FifoWithReader}},
     1,
     {std::string("Failure in Fig3aCyclicLoading: cannot open ./output/Fig3aCyclicLoading/Time_F_S.txt: ") +
      kFifoWhy}},
    {"a socket",
     {{"HyperelasticCylinderInflation", "Radius_RTZStress.txt", Blocker::Socket}},
     1,
     {"Failure in HyperelasticCylinderInflation: cannot open ./output/HyperelasticCylinderInflation/"
      "Radius_RTZStress.txt: is a socket, not a regular file"}},
    {"a link to /dev/null", {{kCreep, "Time_Strain_Stress.txt", Blocker::LinkToDevNull}}, 0, {}},
    {"two of the three relaxation files, in one failure",
     {{"Fig3bMultipleStressRelaxation", "1Time_F_S_Varnel.txt", Blocker::Folder},
      {"Fig3bMultipleStressRelaxation", "3Time_F_S_Varnel.txt", Blocker::Fifo}},
     1,
     {std::string("Failure in Fig3bMultipleStressRelaxation: cannot open ./output/Fig3bMultipleStressRelaxation/"
                  "1Time_F_S_Varnel.txt: Is a directory; cannot open ./output/Fig3bMultipleStressRelaxation/"
                  "3Time_F_S_Varnel.txt: ") +
      kFifoWhy}},
    {"one file in each of two cases, failures in run order",
     {{"Fig3aCyclicLoading", "Time_F_S.txt", Blocker::Fifo}, {kRelaxation, "Time_Strain_Stress.txt", Blocker::Folder}},
     2,
     {std::string("Failure in ") + kRelaxation + ": cannot open ./output/" + kRelaxation +
          "/Time_Strain_Stress.txt: Is a directory",
      std::string("Failure in Fig3aCyclicLoading: cannot open ./output/Fig3aCyclicLoading/Time_F_S.txt: ") +
          kFifoWhy}},
};

// Puts the blocker at path; returns a descriptor to close after the run, or -1.
int Block(const std::string& path, Blocker blocker) {
  switch (blocker) {
    case Blocker::Folder:
      fs::create_directory(path);
      return -1;
    case Blocker::Fifo:
    case Blocker::FifoWithReader:
      if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
      return blocker == Blocker::Fifo ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK);
    case Blocker::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
      std::strcpy(address.sun_path, path.c_str());
      const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (socketFd < 0 || bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a socket at " + path);
      return socketFd;
    }
    case Blocker::LinkToDevNull:
      fs::create_symlink("/dev/null", path);
      return -1;
  }
  return -1;
}

// What the blocker is on disk, and stays.
fs::file_type FileType(Blocker blocker) {
  switch (blocker) {
    case Blocker::Folder:
      return fs::file_type::directory;
    case Blocker::Fifo:
    case Blocker::FifoWithReader:
      return fs::file_type::fifo;
    case Blocker::Socket:
      return fs::file_type::socket;
    case Blocker::LinkToDevNull:
      return fs::file_type::symlink;
  }
  return fs::file_type::none;
}

}  // namespace

// A result path that is not a regular file or a character device fails its
// case at once (no wait on a FIFO), naming the path and what is there; every
// problem of a case is in its one failure line, the other cases still run and
// what is there is left as it was.
TEST(Program, BlockedResultPathsFailTheirCasesWithoutBlocking) {
  for (const BlockedRun& run : kBlockedRuns) {
    SCOPED_TRACE(run.title);
    TempDir dir;
    std::vector<int> held;
    std::vector<std::string> skip;
    for (const BlockedPath& blocked : run.blocked) {
      const std::string folder = dir.Path() + "/output/" + blocked.caseName;
      fs::create_directories(folder);
      held.push_back(Block(folder + "/" + blocked.fileName, blocked.blocker));
      skip.push_back(std::string(blocked.caseName) + "/" + blocked.fileName);
    }

    const auto result = RunProgram(dir.Path(), testsupport::Stdout::Captured, 60);
    for (int fd : held)
      if (fd >= 0) close(fd);
    ASSERT_FALSE(result.timedOut) << "the run hung";
    EXPECT_EQ(result.exitStatus, run.exitStatus) << result.out << result.err;
    EXPECT_EQ(FailureLines(result.err), run.failures) << result.err;
    ExpectResultFilesComplete(dir, skip);
    for (const BlockedPath& blocked : run.blocked) {
      const fs::path path = dir.Path() + "/output/" + blocked.caseName + "/" + blocked.fileName;
      EXPECT_EQ(fs::symlink_status(path).type(), FileType(blocked.blocker)) << path;
    }
  }
}

// When the summary cannot be written, standard error says so and the exit
// status is the failure count, or 1 when every case passed; the result files
// are complete all the same.
TEST(Program, LostSummaryIsReportedAndFailsTheRun) {
  const struct {
    testsupport::Stdout to;
    const char* reason;
    std::vector<std::string> blockedCases;  // each gets a folder where its file goes
    int exitStatus;
  } runs[] = {
      {testsupport::Stdout::Closed, "Bad file descriptor", {}, 1},
      {testsupport::Stdout::Full, "No space left on device", {}, 1},
      {testsupport::Stdout::Full, "No space left on device", {kRelaxation, kCyclic}, 2},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.reason + std::string(", ") + std::to_string(run.blockedCases.size()) + " failed cases");
    TempDir dir;
    for (const std::string& caseName : run.blockedCases)
      fs::create_directories(SlsFile(dir, caseName));

    const auto result = RunProgram(dir.Path(), run.to);
    EXPECT_EQ(result.exitStatus, run.exitStatus) << result.err;
    const std::string last =
        "Quorvel: the summary could not be written to standard output: " + std::string(run.reason) + "\n";
    ASSERT_GE(result.err.size(), last.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last) << result.err;
    EXPECT_EQ(FailureLines(result.err).size(), run.blockedCases.size()) << result.err;
    ExpectResultFilesComplete(dir, run.blockedCases);
  }
}
