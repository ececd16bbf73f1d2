// Quorvel's material inside CalculiX (ccx with external behaviours, from
// scripts/calculix.sh), on decks in a fresh folder: one element in each
// standard mode against the single-element host and fnv drive, the solver's
// own hyperelastic materials as the peer on non-homogeneous meshes, Newton's
// rate, the cut-back and refused cards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CcxRun.h"
#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "MaterialCard.h"
#include "MaterialFile.h"
#include "ModeDeck.h"
#include "SolverUpdate.h"
#include "UmatHost.h"

namespace {

std::vector<double> Props(const Material& material, double bulkModulus) {
  std::vector<double> props(SolverLayout::kProps);
  SolverParameters::FromMaterial(material, bulkModulus).ToProps(props.data());
  return props;
}

// A viscous material with softening: Humphrey branches, constant viscosity,
// the cyclic example's Mullins constants.
// stress: the unit of c1 and eta (a scale keeps the same relaxation times).
Material Viscous(double stress, bool softening = true, double eta = 2.0, const char* law = "humphrey") {
  testsupport::TempDir dir;
  const std::string path = dir.Path() + "/viscous.toml";
  char text[400];
  std::snprintf(text, sizeof text,
                "law = \"%s\"\n[equilibrium]\nc1 = %.17g\n%s[viscous]\nc1 = %.17g\n%s"
                "[viscosity]\nform = \"constant\"\neta = %.17g\n%s",
                law, 0.5 * stress, std::string(law) == "humphrey" ? "c2 = 1.5\n" : "", stress,
                std::string(law) == "humphrey" ? "c2 = 1.5\n" : "", eta * stress, softening ? "[mullins]\nalpha = 4.4756\nbeta = 8.0\ngamma = 0.1\n" : "");
  std::ofstream(path) << text;
  return MaterialFile::Read(path);
}
Material Softening() { return Viscous(1.0); }

// PROPS of a hyperelastic material (no viscous branch): law 1 neo-Hookean, 3 Yeoh.
std::vector<double> Hyperelastic(int law, double c1, double c2, double K) {
  std::vector<double> props(SolverLayout::kProps, 0.0);
  props[0] = 1;
  props[1] = law;
  props[4] = K;
  props[5] = c1;
  props[6] = c2;
  return props;
}

double Largest(const std::vector<std::array<double, 6>>& stresses) {
  double m = 0.0;
  for (const auto& s : stresses)
    for (double x : s) m = std::max(m, std::fabs(x));
  return m;
}

// The deck of a mode for a material (fnv export --decks).
std::string ModeDeckFor(const Material& material, double K, TestMode mode, LoadingHistory& history) {
  testsupport::TempDir dir;
  const std::string csv = dir.Path() + "/history.csv";
  {
    std::ofstream(csv) << ModeDeck::HistoryFile(mode);
  }
  history = LoadingHistory::Read(csv, mode);
  const std::string card = MaterialCard::Text(material, K, "tissue", "test", MaterialCard::Solver::Calculix);
  return ModeDeck::Text(card, MaterialCard::SolverName("tissue", MaterialCard::Solver::Calculix), history);
}

// The host's F for a mode's row and its free components.
struct HostMode {
  std::vector<UmatHost::Free> free;
};
HostMode FreeOf(TestMode mode) {
  switch (mode) {
    case TestMode::Uniaxial: return {{{1, 1}, {2, 2}}};
    case TestMode::Equibiaxial:
    case TestMode::PureShear: return {{{2, 2}}};
    default: return {{}};
  }
}

}  // namespace

// ccx's stresses are the host's for the same F history to the seven digits
// ccx prints (the corotated frame undone exactly, also in simple shear where
// the material rotates), and approach fnv drive's as K grows.
TEST(CalculixTest, OneElementInEachModeEqualsTheHostAndApproachesTheDrive) {
  const Material material = Softening();
  const double mu = MaterialCard::ShearModulus(material);
  for (const TestMode mode : ModeDeck::kModes) {
    SCOPED_TRACE(TestModes::Name(mode));
    std::vector<double> driveErrors;
    for (const double ratio : {1e2, 1e3, 1e4}) {
      LoadingHistory history(mode, "");
      const CcxResult ccx = RunCcx(ModeDeckFor(material, ratio * mu, mode, history));
      ASSERT_EQ(ccx.run.exitStatus, 0) << ccx.run.out.substr(ccx.run.out.size() > 2000 ? ccx.run.out.size() - 2000 : 0);
      ASSERT_EQ(ccx.stress.size(), history.Size());
      UmatHost host(Props(material, ratio * mu));
      const double scale = Largest(ccx.stress);
      for (std::size_t row = 0; row < history.Size(); ++row) {
        const UmatHost::Increment increment =
            host.Step(history.DeformationGradient(row), history.Step(row), FreeOf(mode).free);
        ASSERT_TRUE(increment.converged);
        EXPECT_EQ(increment.cutBacks, 0) << "row " << row;
        for (int k = 0; k < 6; ++k)
          EXPECT_NEAR(ccx.stress[row][k], host.Stress()[k], 6e-7 * std::fabs(host.Stress()[k]) + 1e-9 * scale)
              << "row " << row << " component " << k;
      }
      // fnv drive's recorded stress (the free face's pressure removed, which
      // the element's traction-free face has not: compare the differences
      // the drive reports, sigma_11 - sigma_33, or sigma_12).
      std::vector<Tensor3> drive;
      HistoryRunner runner(material, HistoryRunner::Measure::Cauchy);
      runner.Run(history, [&](std::size_t, const Tensor&, const Tensor& stress) {
        Tensor3 t{};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) t[i][j] = stress[i][j];
        drive.push_back(t);
      });
      double error = 0.0;
      for (std::size_t row = 0; row < history.Size(); ++row) {
        const auto& s = ccx.stress[row];
        const double ccxValue = mode == TestMode::SimpleShear ? s[3] : s[0] - s[2];
        const double driveValue = mode == TestMode::SimpleShear ? drive[row][0][1] : drive[row][0][0] - drive[row][2][2];
        error = std::max(error, std::fabs(ccxValue - driveValue) / scale);
      }
      driveErrors.push_back(error);
    }
    // O(mu / K) down to the difference of the two updates over steps of
    // 0.1 s; simple shear keeps J = 1 and has no volumetric part at all.
    std::printf("%s: largest difference from fnv drive over the largest stress at K = 1e2, 1e3, 1e4 mu: "
                "%.3g %.3g %.3g\n", TestModes::Name(mode), driveErrors[0], driveErrors[1], driveErrors[2]);
    EXPECT_LT(driveErrors[2], 5e-3);
    if (mode != TestMode::SimpleShear) {
      EXPECT_LT(driveErrors[1], 0.5 * driveErrors[0]);
      EXPECT_LE(driveErrors[2], driveErrors[1]);
    }
  }
}

namespace {

// A block with a hole pulled along x by 50 %, and a block clamped at z = 0,
// twisted by 30 degrees and pulled by 20 % at z = 30: prescribed
// displacements, automatic increments (the same for two materials when
// Newton takes the same iterations; the twist fixed with direct), the nodes
// printed at the end and the reaction on the loaded face at each increment.
std::string HoleDeck(const std::string& material) {
  const Block block = MakeBlock(6, 6, 1, 60.0, 60.0, 10.0, 15.0);
  return block.text + material +
         "*STEP, NLGEOM, INC=100\n*STATIC\n0.25, 1\n*BOUNDARY\nX0, 1, 1\nORIGIN, 1, 3\nZ0, 3, 3\n"
         "X1, 1, 1, 30\n*NODE PRINT, NSET=NALL\nU\n*NODE PRINT, NSET=X1, TOTALS=ONLY\nRF\n*END STEP\n";
}

std::string TwistDeck(const std::string& material, const std::string& extraSteps = "", bool direct = false) {
  const Block block = MakeBlock(2, 2, 6, 10.0, 10.0, 30.0);
  const double angle = std::acos(-1.0) / 6.0;
  std::string top;
  char line[160];
  for (const int node : block.z1) {
    const auto& x = block.nodes.at(node);
    const double cx = x[0] - 5.0, cy = x[1] - 5.0;
    const double ux = std::cos(angle) * cx - std::sin(angle) * cy - cx, uy = std::sin(angle) * cx + std::cos(angle) * cy - cy;
    std::snprintf(line, sizeof line, "%d, 1, 1, %.17g\n%d, 2, 2, %.17g\n%d, 3, 3, 6\n", node, ux, node, uy, node);
    top += line;
  }
  return block.text + material + std::string("*STEP, NLGEOM, INC=100\n*STATIC") + (direct ? ", DIRECT" : "") + "\n0.1, 1\n*BOUNDARY\nZ0, 1, 3\n" + top +
         "*NODE PRINT, NSET=NALL\nU\n*NODE PRINT, NSET=Z1, TOTALS=ONLY\nRF\n*END STEP\n" + extraSteps;
}

void ExpectSameSolution(const CcxResult& a, const CcxResult& b) {
  auto tail = [](const CcxResult& r) { return r.run.err + r.run.out.substr(r.run.out.size() > 1500 ? r.run.out.size() - 1500 : 0); };
  ASSERT_EQ(a.run.exitStatus, 0) << tail(a);
  ASSERT_EQ(b.run.exitStatus, 0) << tail(b);
  ASSERT_FALSE(a.displacement.empty());
  double largest = 0.0;
  for (const auto& [node, u] : b.displacement)
    for (double x : u) largest = std::max(largest, std::fabs(x));
  for (const auto& [node, u] : b.displacement)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.displacement.at(node)[i], u[i], 1e-6 * largest) << "node " << node;
  ASSERT_EQ(a.reaction.size(), b.reaction.size());
  for (std::size_t k = 0; k < b.reaction.size(); ++k) {
    const double scale = std::max({std::fabs(b.reaction[k][0]), std::fabs(b.reaction[k][1]), std::fabs(b.reaction[k][2])});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.reaction[k][i], b.reaction[k][i], 1e-6 * scale) << "increment " << k;
  }
  ASSERT_EQ(a.residuals.size(), b.residuals.size());
  for (std::size_t k = 0; k < b.residuals.size(); ++k)
    EXPECT_EQ(a.residuals[k].size(), b.residuals[k].size()) << "Newton iterations of increment " << k + 1;
}

}  // namespace

// Quorvel's hyperelastic neo-Hookean and Yeoh materials against ccx's own
// with the same constants (C10 = c1, C20 = c2, D1 = 2/K) on meshes that do
// not deform homogeneously: the same displacements, reactions and Newton
// iterations (the exact tangent, converted exactly).
// ccx's YEOH divides by D2 and D3 (no term for 0 is skipped, a 0 gives a
// wrong solution): they are given as 1e30, no volumetric terms beyond D1's.
TEST(CalculixTest, HyperelasticMaterialsEqualTheSolversOwn) {
  const double c1 = 1000.0, c2 = 150.0, K = 2e5;
  struct Peer {
    const char* name;
    std::vector<double> props;
    std::string builtIn;
  };
  const Peer peers[] = {
      {"neo-hookean", Hyperelastic(1, c1, 0.0, K), "*HYPERELASTIC, NEO HOOKE\n1000, 1e-05\n"},
      {"yeoh", Hyperelastic(3, c1, c2, K), "*HYPERELASTIC, YEOH\n1000, 150, 0, 1e-05, 1e30, 1e30\n"},
  };
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.name);
    const std::string ours = CcxCard("PEER", peer.props) + "*SOLID SECTION, ELSET=EALL, MATERIAL=" + CcxName("PEER") + "\n";
    const std::string theirs = "*MATERIAL, NAME=RUBBER\n" + peer.builtIn + "*SOLID SECTION, ELSET=EALL, MATERIAL=RUBBER\n";
    {
      SCOPED_TRACE("block with a hole");
      ExpectSameSolution(RunCcx(HoleDeck(ours)), RunCcx(HoleDeck(theirs)));
    }
    {
      SCOPED_TRACE("twisted block");
      ExpectSameSolution(RunCcx(TwistDeck(ours)), RunCcx(TwistDeck(theirs)));
    }
  }
}

// A card that the material refuses stops ccx with the material's own line
// (and ccx's exit status of its fatal errors), not a crash.
TEST(CalculixTest, BadCardsStopWithTheMaterialsLine) {
  std::vector<double> props = Hyperelastic(1, 1000.0, 0.0, 2e5);
  std::vector<double> shorter(props.begin(), props.end() - 1), unknownLaw = props;
  unknownLaw[1] = 7;
  struct Case {
    const char* what;
    std::string card;
    const char* rule;
  };
  const Case cases[] = {
      {"18 constants", CcxCard("BAD", shorter), "NPROPS"},
      {"DEPVAR 11", CcxCard("BAD", props, 11), "NSTATV"},
      {"law code 7", CcxCard("BAD", unknownLaw), "law"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four threads, all of whose points fail at once.
    const CcxResult ccx = RunCcx(HoleDeck(c.card + "*SOLID SECTION, ELSET=EALL, MATERIAL=" + CcxName("BAD") + "\n"), 4);
    EXPECT_EQ(ccx.run.exitStatus, 201);
    const std::string prefix = "quorvel umat: element ";
    const std::size_t at = ccx.run.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << ccx.run.err;
    const std::string line = ccx.run.err.substr(at, ccx.run.err.find('\n', at) - at);
    EXPECT_NE(line.find("material " + CcxName("BAD") + ": "), std::string::npos) << line;
    EXPECT_NE(line.find(c.rule), std::string::npos) << line;
    EXPECT_NE(line.find("stopping CalculiX (exit status 201)"), std::string::npos) << line;
    // One line only, however many points fail at once.
    EXPECT_EQ(ccx.run.err.find(prefix, at + 1), std::string::npos) << ccx.run.err;
  }
}

namespace {

// One element whose nodes all follow F_k = Q(theta_k) diag(l, l^-1/2, l^-1/2)
// X, one step of 0.1 s per row: theta to 90 degrees in 5-degree steps while
// the stretch goes to 1.3.
std::vector<Tensor3> RotatedStretch(bool rotate) {
  std::vector<Tensor3> path;
  for (int k = 1; k <= 18; ++k) {
    const double theta = rotate ? k * std::acos(-1.0) / 36.0 : 0.0, l = 1.0 + 0.3 * k / 18.0, t = 1.0 / std::sqrt(l);
    const double c = std::cos(theta), s = std::sin(theta);
    path.push_back(Tensor3{{{c * l, -s * t, 0.0}, {s * l, c * t, 0.0}, {0.0, 0.0, t}}});
  }
  return path;
}

std::string PrescribedDeck(const std::string& material, const std::vector<Tensor3>& path) {
  const Block block = MakeBlock(1, 1, 1, 100.0, 100.0, 100.0);
  std::string text = block.text + material;
  char line[200];
  for (const Tensor3& F : path) {
    text += "*STEP, NLGEOM, INC=10\n*STATIC, DIRECT\n0.1, 0.1\n*BOUNDARY\n";
    for (const auto& [node, X] : block.nodes)
      for (int i = 0; i < 3; ++i) {
        const double u = (F[i][0] * X[0] + F[i][1] * X[1]) + F[i][2] * X[2] - X[i];
        std::snprintf(line, sizeof line, "%d, %d, %d, %.17g\n", node, i + 1, i + 1, u);
        text += line;
      }
    text += "*EL PRINT, ELSET=EALL\nS\n*END STEP\n";
  }
  return text;
}

}  // namespace

// A stretch with a rotation superposed up to 90 degrees: ccx's stresses (in
// the global frame) are the host's for the same F to the printed digits, and
// Q sigma Q^T of the same stretch without rotation.
TEST(CalculixTest, StretchWithSuperposedRotationTo90Degrees) {
  const Material material = Softening();
  const std::vector<double> props = Props(material, 1e3 * MaterialCard::ShearModulus(material));
  const std::string card = CcxCard("TURN", props) + "*SOLID SECTION, ELSET=EALL, MATERIAL=" + CcxName("TURN") + "\n";
  const std::vector<Tensor3> turned = RotatedStretch(true), straight = RotatedStretch(false);
  const CcxResult a = RunCcx(PrescribedDeck(card, turned)), b = RunCcx(PrescribedDeck(card, straight));
  ASSERT_EQ(a.run.exitStatus, 0) << a.run.err;
  ASSERT_EQ(b.run.exitStatus, 0) << b.run.err;
  ASSERT_EQ(a.stress.size(), turned.size());
  ASSERT_EQ(b.stress.size(), turned.size());
  UmatHost host(props);
  const double scale = Largest(a.stress);
  for (std::size_t k = 0; k < turned.size(); ++k) {
    ASSERT_TRUE(host.Step(turned[k], 0.1, {}).converged);
    for (int c = 0; c < 6; ++c)
      EXPECT_NEAR(a.stress[k][c], host.Stress()[c], 6e-7 * std::fabs(host.Stress()[c]) + 1e-9 * scale) << k << " " << c;
    // Q sigma(straight) Q^T, Q = F_turned F_straight^-1 (a rotation about e3).
    const Tensor3 s = UmatHost::Tensor(b.stress[k]);
    const double theta = (k + 1) * std::acos(-1.0) / 36.0, co = std::cos(theta), si = std::sin(theta);
    const Tensor3 Q = {{{co, -si, 0.0}, {si, co, 0.0}, {0.0, 0.0, 1.0}}};
    const int voigt[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int c = 0; c < 6; ++c) {
      const int i = voigt[c][0], j = voigt[c][1];
      double rotated = 0.0;
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) rotated += Q[i][p] * s[p][q] * Q[j][q];
      EXPECT_NEAR(a.stress[k][c], rotated, 2e-6 * scale) << k << " " << c;
    }
  }
}

// Newton with the viscous material on the twisted block converges
// quadratically in every increment (ccx's convergence output, Newton run to
// 1e-9 of the force), with no cut-back; a hold then relaxes the reaction to
// the equilibrium branch's alone.
TEST(CalculixTest, ViscousTwistConvergesQuadraticallyAndRelaxes) {
  const double stress = 1000.0;
  const Material material = Viscous(stress, false, 2.0, "neo-hookean");
  const double K = 1e2 * MaterialCard::ShearModulus(material);
  const std::string controls = "*CONTROLS, PARAMETERS=FIELD, FIELD=DISPLACEMENT\n1e-9, 1e-9\n";
  const std::string hold = "*STEP, NLGEOM, INC=100\n*STATIC, DIRECT\n5, 60\n" + controls +
                           "*NODE PRINT, NSET=Z1, TOTALS=ONLY\nRF\n*END STEP\n";
  auto deck = [&](const std::vector<double>& props) {
    std::string text = TwistDeck(CcxCard("TWIST", props) + "*SOLID SECTION, ELSET=EALL, MATERIAL=" + CcxName("TWIST") + "\n", hold, true);
    // Newton to 1e-9 of the force in the twisting step too.
    const std::size_t at = text.find("*BOUNDARY\nZ0");
    return text.insert(at, controls);
  };
  const CcxResult viscous = RunCcx(deck(Props(material, K)));
  ASSERT_EQ(viscous.run.exitStatus, 0) << viscous.run.err;
  // ccx calls the material from several threads at once: the same solution
  // (to the rounding of ccx's own sums, whose order the threads change).
  const CcxResult threaded = RunCcx(deck(Props(material, K)), 4);
  ASSERT_EQ(threaded.run.exitStatus, 0) << threaded.run.err;
  EXPECT_NE(threaded.run.out.find("Using up to 4 cpu(s) for the stress calculation"), std::string::npos);
  ASSERT_EQ(threaded.reaction.size(), viscous.reaction.size());
  for (std::size_t k = 0; k < viscous.reaction.size(); ++k)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(threaded.reaction[k][i], viscous.reaction[k][i], 1e-9 * std::fabs(viscous.reaction[k][2]));
  for (const auto& [node, u] : viscous.displacement)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(threaded.displacement.at(node)[i], u[i], 1e-9 * 10.0);
  EXPECT_EQ(viscous.cutBacks, 0);
  ASSERT_GE(viscous.residuals.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {  // the twisting increments
    const std::vector<double>& r = viscous.residuals[k];
    SCOPED_TRACE("increment " + std::to_string(k + 1));
    ASSERT_GE(r.size(), 2u);
    EXPECT_LE(r.size(), 5u);
    // Each error at most a modest multiple of the previous one squared
    // (relative to the first), until ccx's print rounds it to zero.
    for (std::size_t i = 1; i + 1 < r.size(); ++i) {
      if (r[i + 1] < 1e-4) break;
      EXPECT_LE(r[i + 1] / r[0], 1e3 * (r[i] / r[0]) * (r[i] / r[0])) << "iteration " << i + 2;
    }
  }
  // The equilibrium branch alone: c1 of the equilibrium branch, no viscous one.
  std::vector<double> equilibrium = Props(material, K);
  equilibrium[2] = 0;                       // viscosity none
  for (int k = 7; k <= 15; ++k) equilibrium[k] = 0;  // the viscous branch and the viscosity
  const CcxResult elastic = RunCcx(deck(equilibrium));
  ASSERT_EQ(elastic.run.exitStatus, 0) << elastic.run.err;
  ASSERT_EQ(viscous.reaction.size(), elastic.reaction.size());
  const auto& relaxed = viscous.reaction.back();
  const auto& target = elastic.reaction.back();
  EXPECT_NEAR(relaxed[2], target[2], 1e-4 * std::fabs(target[2]));
  // and it had relaxed from far off.
  EXPECT_GT(std::fabs(viscous.reaction[9][2] - target[2]), 100.0 * std::fabs(relaxed[2] - target[2]));
}

namespace {

// One element stretched uniaxially to 1.2 over 1 s, the lateral faces free.
std::string UniaxialDeck(const std::string& material, const std::string& incrementation) {
  const Block block = MakeBlock(1, 1, 1, 100.0, 100.0, 100.0);
  return block.text + material + "*NSET, NSET=Y0\n1, 2, 5, 6\n*STEP, NLGEOM, INC=1000\n" + incrementation +
         "*BOUNDARY\nX0, 1, 1\nY0, 2, 2\nZ0, 3, 3\nX1, 1, 1, 20\n*EL PRINT, ELSET=EALL\nS\n*END STEP\n";
}

}  // namespace

// An increment far beyond the update's sub-step limit (a relaxation time of
// 1e-4 s, an increment of 1 s): the material asks for a smaller one, ccx
// cuts back and converges, and ends where small increments end.
TEST(CalculixTest, CutBackFromAnIncrementBeyondTheBounds) {
  const Material material = Viscous(1000.0, false, 2e-4, "neo-hookean");
  const std::vector<double> props = Props(material, 1e2 * MaterialCard::ShearModulus(material));
  const std::string card = CcxCard("FAST", props) + "*SOLID SECTION, ELSET=EALL, MATERIAL=" + CcxName("FAST") + "\n";
  const CcxResult large = RunCcx(UniaxialDeck(card, "*STATIC\n1, 1\n"));
  const CcxResult small = RunCcx(UniaxialDeck(card, "*STATIC, DIRECT\n0.01, 1\n"));
  ASSERT_EQ(large.run.exitStatus, 0) << large.run.out.substr(large.run.out.size() > 3000 ? large.run.out.size() - 3000 : 0);
  ASSERT_EQ(small.run.exitStatus, 0) << small.run.err;
  EXPECT_GE(large.cutBacks, 1);
  EXPECT_NE(large.run.err.find("a smaller increment requested (PNEWDT"), std::string::npos) << large.run.err;
  EXPECT_NE(large.run.out.find("increment size decrease requested by a material user routine"), std::string::npos);
  EXPECT_EQ(small.cutBacks, 0);
  ASSERT_FALSE(large.stress.empty());
  ASSERT_FALSE(small.stress.empty());
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(large.stress.back()[k], small.stress.back()[k], 1e-6 * std::fabs(small.stress.back()[0])) << k;
}

// fnv export --solver calculix --decks: the card under ccx's name, and decks
// that ccx runs as they are, with the histories fnv drive reads.
TEST(CalculixTest, ExportWritesTheCalculixCardAndDecks) {
  testsupport::TempDir dir;
  const std::string material = dir.Path() + "/seal.toml";
  std::ofstream(material) << "law = \"neo-hookean\"\n[equilibrium]\nc1 = 500\n[viscous]\nc1 = 1000\n"
                             "[viscosity]\nform = \"constant\"\neta = 2000\n[volumetric]\nbulk_modulus = 3e5\n";
  // A folder whose name holds a line break and a keyword: the deck's comment
  // line escapes it.
  const std::string decks = dir.Path() + "/decks\n*STEP";
  const testsupport::RunResult run =
      testsupport::Run(FNV_EXE, {"export", material, "--solver", "calculix", "--decks", decks});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("\n*MATERIAL, NAME=@ABAQUSNL_QUORVELUMAT_QUORVELCCX@SEAL\n*USER MATERIAL, CONSTANTS=19\n"),
            std::string::npos) << run.out;
  for (const TestMode mode : ModeDeck::kModes) {
    const std::string base = decks + "/" + TestModes::Name(mode);
    const LoadingHistory history = LoadingHistory::Read(base + ".csv", mode);
    EXPECT_EQ(testsupport::Slurp(base + ".inp").find("\n*STEP/"), std::string::npos);
    const CcxResult ccx = RunCcx(testsupport::Slurp(base + ".inp"));
    EXPECT_EQ(ccx.run.exitStatus, 0) << TestModes::Name(mode) << ccx.run.err;
    EXPECT_EQ(ccx.stress.size(), history.Size()) << TestModes::Name(mode);
  }
  // A name that ccx's 80 characters cannot hold with the prefix.
  const testsupport::RunResult longName =
      testsupport::Run(FNV_EXE, {"export", material, "--solver", "calculix", "--name", std::string(48, 'A')});
  EXPECT_EQ(longName.exitStatus, 2);
  EXPECT_NE(longName.err.find("more than the 47"), std::string::npos) << longName.err;
  EXPECT_TRUE(longName.out.empty());
}
