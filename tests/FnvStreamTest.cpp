// fnv drive reads, steps and writes its rows one at a time: its output is
// that of the build that held whole histories in memory (digests recorded
// with it, commit 1b5b419), a history that fails after its first block of
// output leaves nothing behind, and a long history runs in a small address
// space.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using testsupport::Launch;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Example(const std::string& name) {
  const char* root = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(root ? root : ".") + "/examples/" + name;
}

// The program under test; FNV_UNDER_TEST names another build's (to record
// the digests with it).
std::string Program() {
  const char* other = std::getenv("FNV_UNDER_TEST");
  return other ? other : FNV_EXE;
}

testsupport::RunResult Drive(std::vector<std::string> args, const Launch& launch = Launch()) {
  args.insert(args.begin(), "drive");
  return testsupport::Run(Program(), args, launch);
}

// FNV-1a, 64 bits, of the bytes.
std::uint64_t Digest(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// `rows` rows of the cyclic example's triangle wave (1 to 1.5323 and back
// in 66 s), 0.1 s apart, times written with one decimal.
std::string TriangleHistory(std::size_t rows) {
  std::string text = "time,stretch\n";
  char line[64];
  for (std::size_t r = 0; r < rows; ++r) {
    const double phase = static_cast<double>(r % 1320) / 660.0;
    const double stretch = 1.0 + 0.5323 * (phase <= 1.0 ? phase : 2.0 - phase);
    std::snprintf(line, sizeof line, "%zu.%zu,%.6f\n", r / 10, r % 10, stretch);
    text += line;
  }
  return text;
}

// A general history of an isochoric stretch with shear, blank-separated,
// times with two decimals and entries in 17 digits.
std::string GeneralHistory(std::size_t rows) {
  std::string text;
  char line[256];
  for (std::size_t r = 0; r < rows; ++r) {
    const double a = 0.3 * std::sin(static_cast<double>(r) * 0.001);
    std::snprintf(line, sizeof line, "%zu.%02zu %.17g %.17g 0 0 %.17g 0 0 0 1\n", r / 100, r % 100, 1.0 + a,
                  0.05 * a, 1.0 / (1.0 + a));
    text += line;
  }
  return text;
}

struct DigestCase {
  const char* name;
  std::vector<std::string> args;  // after "drive"; "@x" is the generated history x
  std::uint64_t digest;
};

TEST(FnvStreamTest, OutputIsByteIdenticalToTheWholeHistoryBuild) {
  TempDir dir;
  const std::string triangle = "triangle.csv", general = "general.txt", states = "states.txt";
  WriteFile(dir.Path() + "/" + triangle, TriangleHistory(120000));
  WriteFile(dir.Path() + "/" + general, GeneralHistory(30000));
  // Quasi-static states: stretches from 0.5 to 2.5.
  std::string text = "# stretch\n";
  for (int r = 0; r <= 200; ++r) text += std::to_string(0.5 + 0.01 * r) + "\n";
  WriteFile(dir.Path() + "/" + states, text);
  // The inputs by names relative to the folder, as the header names them.
  for (const char* name : {"cyclic-loading.toml", "yeoh-rubber.toml", "cyclic-loading.csv", "multiple-relaxation.toml",
                           "multiple-relaxation-1.csv", "multiple-relaxation-3.csv"})
    std::filesystem::copy_file(Example(name), dir.Path() + "/" + name);
  const std::string cyclic = "cyclic-loading.toml", yeoh = "yeoh-rubber.toml", history = "cyclic-loading.csv";
  const std::vector<DigestCase> cases = {
      {"cyclic, cauchy", {cyclic, history}, 0x1cc9486b0ef3138aull},
      {"cyclic, pk1", {cyclic, history, "--measure", "pk1"}, 0x48ff5c70b7258a68ull},
      {"cyclic, pk2, all", {cyclic, history, "--measure", "pk2", "--all-components"}, 0x468178a06e30d185ull},
      {"cyclic, nominal, precision 6", {cyclic, history, "--measure", "nominal", "--precision", "6"}, 0xe3095de3e00132b6ull},
      {"relaxation 1", {"multiple-relaxation.toml", "multiple-relaxation-1.csv"}, 0x69a22de450b4165dull},
      {"relaxation 3, pk1", {"multiple-relaxation.toml", "multiple-relaxation-3.csv", "--measure", "pk1"}, 0xce04ac5612db10ebull},
      {"states, uniaxial, equilibrium", {yeoh, "@states", "--response", "equilibrium", "--measure", "nominal"}, 0x233944e2bd41965aull},
      {"states, equibiaxial, instantaneous", {cyclic, "@states", "--mode", "equibiaxial", "--response", "instantaneous"}, 0xbd6ce0509d17d9c0ull},
      {"states, pure shear, equilibrium, all", {yeoh, "@states", "--mode", "pure-shear", "--response", "equilibrium", "--all-components"}, 0xbeb19608d1c88986ull},
      {"long triangle", {cyclic, "@triangle"}, 0xb80fee323d4a75e6ull},
      {"long triangle, all, precision 9", {cyclic, "@triangle", "--all-components", "--precision", "9"}, 0x1f9839a3410eb863ull},
      {"long general, all", {cyclic, "@general", "--all-components", "--measure", "pk1"}, 0x2f96a7213868d482ull},
      {"long general, free face 3, nominal", {yeoh, "@general", "--free-face", "3", "--measure", "nominal"}, 0x7d77adbcb2111967ull},
      {"long triangle as simple shear", {yeoh, "@triangle", "--mode", "simple-shear"}, 0xa1a14e96b56ae59full},
  };
  for (const DigestCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(a == "@triangle" ? triangle : a == "@general" ? general : a == "@states" ? states : a);
    Launch launch;
    launch.workDir = dir.Path();
    const testsupport::RunResult run = Drive(args, launch);
    ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
    char actual[32];
    std::snprintf(actual, sizeof actual, "0x%016llxull", static_cast<unsigned long long>(Digest(run.out)));
    EXPECT_EQ(Digest(run.out), c.digest) << c.name << ": " << actual;
  }
}

// The rows written into one result before a failing row exceed the 64 KiB
// that the drive hands on at a time: what it wrote must go.
TEST(FnvStreamTest, ARowFailingAfterTheFirstBlockLeavesNothing) {
  struct Failure {
    const char* name;
    std::string row;      // replaces row 50000 (file line 50002)
    std::string message;  // after "PATH:50002:"
  };
  const std::vector<Failure> failures = {
      {"not a number", "5000.0,1.2x", "8: '1.2x' is not a finite number"},
      {"time back", "4999.5,1.2", "1: time 4999.5 does not increase (previous row: 4999.9)"},
      {"too long a step for the viscosity", "5000.0,3000", "1: the step to this row is too long"},
  };
  const std::string material = Example("cyclic-loading.toml");
  for (const Failure& f : failures) {
    TempDir dir;
    const std::string history = dir.Path() + "/long.csv";
    std::string text = TriangleHistory(60000);
    const std::size_t line = text.find("5000.0,");
    text.replace(line, text.find('\n', line) - line, f.row);
    WriteFile(history, text);

    const testsupport::RunResult toStdout = Drive({material, history});
    EXPECT_EQ(toStdout.exitStatus, 2) << f.name;
    EXPECT_TRUE(toStdout.out.empty()) << f.name << ": " << toStdout.out.size() << " bytes on standard output";
    EXPECT_EQ(toStdout.err.rfind(history + ":50002:" + f.message, 0), 0u) << f.name << ": " << toStdout.err;

    const std::string folder = dir.Path() + "/out";
    std::filesystem::create_directory(folder);
    WriteFile(folder + "/long.tsv", "the result before\n");
    const testsupport::RunResult toFolder = Drive({material, history, "-o", folder});
    EXPECT_EQ(toFolder.exitStatus, 2) << f.name;
    EXPECT_EQ(Slurp(folder + "/long.tsv"), "the result before\n") << f.name;
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"long.tsv"}) << f.name << ": a temporary file was left";
  }
}

// Memory does not grow with the rows: 400 000 rows (a whole-history build
// held some 80 MB of them) in 64 MiB of address space, to standard output
// and into a folder, with the same bytes.
TEST(FnvStreamTest, ALongHistoryRunsInASmallAddressSpace) {
#ifdef FNV_SANITIZED
  GTEST_SKIP() << "a sanitized program reserves its shadow memory in the address space";
#endif
  TempDir dir;
  const std::string history = dir.Path() + "/long.csv";
  WriteFile(history, TriangleHistory(400000));
  Launch launch;
  launch.addressSpaceLimit = 64u << 20;
  const testsupport::RunResult toStdout = Drive({Example("cyclic-loading.toml"), history}, launch);
  ASSERT_EQ(toStdout.exitStatus, 0) << toStdout.err;
  const testsupport::RunResult toFolder =
      Drive({Example("cyclic-loading.toml"), history, "-o", dir.Path() + "/out"}, launch);
  ASSERT_EQ(toFolder.exitStatus, 0) << toFolder.err;
  const std::string result = Slurp(dir.Path() + "/out/long.tsv");
  EXPECT_EQ(result, toStdout.out);
  EXPECT_NE(result.find("(uniaxial, 400000 rows)"), std::string::npos);
  EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 400002);
}

}  // namespace
