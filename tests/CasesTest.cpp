// End-to-end tests of the nine cases on one run of the built program: file
// sizes and sample lines, and the mechanics behind the numbers (radial
// equilibrium of the tube profiles, hysteresis and softening of the cyclic
// history, decay of the relaxation runs).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using testsupport::ReadLines;
using testsupport::ReadTable;
using Table = std::vector<std::vector<double>>;

namespace {

// One run per test program; every test reads its files.
class CasesRun : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new testsupport::TempDir;
    result = new testsupport::RunResult(testsupport::RunProgram(dir->Path()));
  }
  static void TearDownTestSuite() {
    delete result;
    delete dir;
  }
  static std::string File(const std::string& caseName, const std::string& fileName) {
    return dir->Path() + "/output/" + caseName + "/" + fileName;
  }
  static testsupport::TempDir* dir;
  static testsupport::RunResult* result;
};
testsupport::TempDir* CasesRun::dir = nullptr;
testsupport::RunResult* CasesRun::result = nullptr;

const char* const kTubeFile = "Radius_RTZStress.txt";

struct TubeProfile {
  const char* caseName;
  std::size_t lines;
  const char* first;
  const char* last;
};

const TubeProfile kTubes[] = {
    {"HyperelasticCylinderInflation", 76, "0.35\t-20\t135.781\t-2.52673", "1.1\t-0.000250586\t22.238\t8.23581"},
    {"HyperelasticCylinderInflationWithResidual", 85, "0.6525\t-20\t-9.36817\t-15.3785",
     "1.22662\t-0.156596\t52.4333\t13.1016"},
    {"HyperelasticCylinderWithResidual", 85, "0.35\t0\t-45.9652\t-33.4489", "1.09606\t-0.0420072\t38.8876\t11.5144"},
    {"LongitudinalResidualStress", 76, "1145.25\t0\t38.9491\t11.5594", "1146\t3.06307e-05\t-23.038\t-14.599"},
};

}  // namespace

TEST_F(CasesRun, AllNineCasesPass) {
  EXPECT_EQ(result->exitStatus, 0) << result->err;
  EXPECT_EQ(result->out.rfind("Success: 9 tests passed.\n", 0), 0u) << result->out;
}

// The eleven files of a run as the program wrote them before its model
// arithmetic was made allocation-free, kept in tests/reference/. A speed-up
// or a refactoring that changes one byte of one file is a fault.
TEST_F(CasesRun, FilesEqualTheReferenceFilesByteForByte) {
  const char* source = std::getenv("QUORVEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const char* const files[][2] = {
      {"SLSModelAnalyticalSolutionStressRelaxation", "Time_Strain_Stress.txt"},
      {"SLSModelAnalyticalSolutionCreeping", "Time_Strain_Stress.txt"},
      {"SLSModelAnalyticalSolutionCyclicLoad", "Time_Strain_Stress.txt"},
      {"HyperelasticCylinderInflation", kTubeFile},
      {"HyperelasticCylinderInflationWithResidual", kTubeFile},
      {"HyperelasticCylinderWithResidual", kTubeFile},
      {"LongitudinalResidualStress", kTubeFile},
      {"Fig3aCyclicLoading", "Time_F_S.txt"},
      {"Fig3bMultipleStressRelaxation", "1Time_F_S_Varnel.txt"},
      {"Fig3bMultipleStressRelaxation", "2Time_F_S_Varnel.txt"},
      {"Fig3bMultipleStressRelaxation", "3Time_F_S_Varnel.txt"},
  };
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::make_pair(static_cast<bool>(in), text.str());
  };
  for (const auto& file : files) {
    const std::string reference = std::string(source) + "/tests/reference/" + file[0] + "/" + file[1];
    const auto expected = slurp(reference);
    const auto actual = slurp(File(file[0], file[1]));
    ASSERT_TRUE(expected.first) << "cannot read " << reference;
    ASSERT_TRUE(actual.first) << "cannot read the run's " << file[0] << "/" << file[1];
    if (actual.second == expected.second) continue;
    // Name the first line that differs, so that a fault can be traced.
    std::istringstream a(actual.second), e(expected.second);
    std::string lineA, lineE;
    int line = 1;
    while (std::getline(a, lineA) && std::getline(e, lineE) && lineA == lineE) ++line;
    ADD_FAILURE() << file[0] << "/" << file[1] << " differs from the reference at line " << line
                  << ": \"" << lineA << "\" instead of \"" << lineE << "\"";
  }
}

TEST_F(CasesRun, TubeFilesHaveTheirLengthAndEndLines) {
  for (const TubeProfile& tube : kTubes) {
    const auto lines = ReadLines(File(tube.caseName, kTubeFile));
    ASSERT_EQ(lines.size(), tube.lines) << tube.caseName;
    EXPECT_EQ(lines.front(), tube.first) << tube.caseName;
    EXPECT_EQ(lines.back(), tube.last) << tube.caseName;
  }
}

// Radial equilibrium of the wall, dσr/dr = (σθ − σr)/r, checked in integral
// form over each pair of neighbouring intervals: σr(r[i+2]) − σr(r[i])
// against Simpson's rule (for unequal intervals) applied to (σθ − σr)/r.
// The rule's own error, O(Δr⁴) with Δr ≤ 0.02, is negligible; what remains is
// the six-digit printing of the stresses and radii, a few 1e-4 of the rise
// at the most. The tolerance, a thousandth of the largest rise in the file,
// is far below what a wrong factor or sign in any of the three stresses
// would leave.
TEST_F(CasesRun, TubeProfilesSatisfyRadialEquilibrium) {
  for (const TubeProfile& tube : kTubes) {
    const Table table = ReadTable(File(tube.caseName, kTubeFile));
    ASSERT_EQ(table.size(), tube.lines) << tube.caseName;
    std::vector<double> r(table.size()), f(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      r[i] = table[i][0];
      if (std::string(tube.caseName) == "HyperelasticCylinderInflation") {
        // The first column is the reference radius R; incompressibility at
        // unit axial stretch gives r² − a² = R² − A².
        const double rad_A = 0.35, rad_a = 0.9847;
        r[i] = std::sqrt(r[i] * r[i] - rad_A * rad_A + rad_a * rad_a);
      }
      f[i] = (table[i][2] - table[i][1]) / r[i];
    }
    double worst = 0.0, worstAt = 0.0, largestRise = 0.0;
    for (std::size_t i = 0; i + 2 < table.size(); ++i) {
      const double h0 = r[i + 1] - r[i], h1 = r[i + 2] - r[i + 1];
      const double integral = (h0 + h1) / 6 *
                              ((2 - h1 / h0) * f[i] + (h0 + h1) * (h0 + h1) / (h0 * h1) * f[i + 1] +
                               (2 - h0 / h1) * f[i + 2]);
      const double rise = table[i + 2][1] - table[i][1];
      if (std::fabs(rise - integral) > worst) {
        worst = std::fabs(rise - integral);
        worstAt = r[i];
      }
      largestRise = std::max(largestRise, std::fabs(rise));
    }
    EXPECT_LT(worst, 1e-3 * largestRise) << tube.caseName << ", worst at r = " << worstAt;
  }
}

TEST_F(CasesRun, CyclicFileHasTrailingTabsAndTriangleStretch) {
  const std::string path = File("Fig3aCyclicLoading", "Time_F_S.txt");
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1981u);
  for (const std::string& line : lines) ASSERT_EQ(line.back(), '\t') << line;

  // Peaks at 33, 99 and 165 s; 66, 132 and 198 s fold to the cycle's end.
  const struct {
    std::size_t row;
    const char* prefix;
  } samples[] = {{0, "0\t1\t"},     {330, "33\t1.5323\t"}, {660, "66\t1\t"},    {990, "99\t1.5323\t"},
                 {1320, "132\t1\t"}, {1650, "165\t1.5323\t"}, {1980, "198\t1\t"}};
  for (const auto& sample : samples)
    EXPECT_EQ(lines[sample.row].rfind(sample.prefix, 0), 0u) << lines[sample.row];
}

// Over one cycle the stretch rises for 33 s and falls back along the same
// values, so samples i and 660·k − i (k the cycle's end) share a stretch.
TEST_F(CasesRun, CyclicHistoryShowsHysteresisAndSoftening) {
  const Table table = ReadTable(File("Fig3aCyclicLoading", "Time_F_S.txt"));
  ASSERT_EQ(table.size(), 1981u);
  const std::size_t half = 330, cycle = 660;
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t j = 1; j < half; ++j) {
      const auto& loading = table[k * cycle + j];
      const auto& unloading = table[(k + 1) * cycle - j];
      ASSERT_NEAR(loading[1], unloading[1], 1e-5) << "t = " << loading[0];
      EXPECT_GT(loading[2], unloading[2]) << "cycle " << k + 1 << ", t = " << loading[0];
    }
  }
  // Reloading below the earlier maximum is softened.
  for (std::size_t k = 1; k < 3; ++k) {
    for (std::size_t j = 1; j < half; ++j) {
      ASSERT_NEAR(table[k * cycle + j][1], table[j][1], 1e-5);
      EXPECT_LT(table[k * cycle + j][2], table[j][2]) << "cycle " << k + 1 << ", t = " << table[k * cycle + j][0];
    }
  }
}

TEST_F(CasesRun, RelaxationRunsRampHoldAndDecay) {
  double previousPeak = 0.0;
  for (int run = 1; run <= 3; ++run) {
    const std::string path = File("Fig3bMultipleStressRelaxation", std::to_string(run) + "Time_F_S_Varnel.txt");
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3000u) << path;
    EXPECT_EQ(lines.front(), "0\t1\t0");
    EXPECT_EQ(lines.back().rfind("299.9\t", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().back(), '\t');

    const Table table = ReadTable(path);
    const std::size_t holdStart = 100 * run;  // t = 10·run s, the ramp's last sample
    const double held = 1.0 - 0.1 * run;
    double peak = 0.0;
    for (std::size_t i = 1; i < table.size(); ++i) {
      ASSERT_LT(table[i][2], 0.0) << "run " << run << ", t = " << table[i][0];  // compressive
      peak = std::max(peak, -table[i][2]);
      if (i < holdStart) {
        EXPECT_LT(table[i][1], table[i - 1][1]) << "run " << run << ", t = " << table[i][0];
      } else {
        EXPECT_NEAR(table[i][1], held, 1e-12) << "run " << run << ", t = " << table[i][0];
        if (i > holdStart) {
          EXPECT_LE(-table[i][2], -table[i - 1][2]) << "run " << run << ", t = " << table[i][0];
        }
      }
    }
    EXPECT_LT(-table.back()[2], -table[holdStart][2]) << "run " << run << " relaxes";
    EXPECT_GT(peak, previousPeak) << "run " << run;
    previousPeak = peak;
  }
}
