// The material card for a solver: it reads back to the very PROPS of the
// material (shortest round-trip text), refuses names that could change the
// deck, and fnv export / fnv fit write it with the input checks of fnv.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "MaterialCard.h"
#include "MaterialConfigurations.h"
#include "MaterialFile.h"
#include "ProgramRun.h"
#include "SolverUpdate.h"

namespace {

using testsupport::Exists;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;

// A valid material of the configuration, its values awkward in decimal.
Material Awkward(const materialconfigurations::Configuration& c) {
  Material m = materialconfigurations::Blank(c);
  // The sum 0.1 + 0.2 is 0.30000000000000004 as a double, so text cut to fewer digits reads back
  // as another number. Humphrey takes 2.7, and the same value goes to viscous.c2 below, because
  // that law rejects a set whose two exponents differ.
  const double c2 = c.law == Material::Law::Humphrey ? 2.7 : 0.1 + 0.2;
  const std::pair<const char*, double> values[] = {
      {"equilibrium.c1", 1.0 / 3.0}, {"equilibrium.c2", c2}, {"viscous.c1", 0.7},
      {"viscous.c2", c.law == Material::Law::Humphrey ? c2 : 0.015}, {"viscosity.eta", 2.0 / 3.0},
      {"viscosity.mu", 41.19078}, {"viscosity.xi", 5.0975}, {"viscosity.tau_max", 0.83},
      {"viscosity.tau_min", 0.3676}, {"viscosity.tau_q", 304.505}, {"viscosity.zeta", 2.9683},
      {"mullins.alpha", 4.4756}, {"mullins.beta", 8.0}, {"mullins.gamma", 0.1}};
  // One table serves every configuration: Has drops the keys that the law, the viscosity form or
  // the missing softening leaves out.
  for (const auto& [key, value] : values)
    if (m.Has(key)) m.Set(key, value);
  return m;
}

// The constants of a card's *USER MATERIAL, read as a solver reads them.
std::vector<double> Constants(const std::string& card) {
  std::istringstream lines(card);
  std::vector<double> constants;
  // True only between the *USER MATERIAL line and the next line that begins with '*'. The 12 under
  // *DEPVAR is therefore not taken for a constant.
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("*USER MATERIAL", 0) == 0) {
      inside = true;
      // The keyword line must be skipped here: it begins with '*' itself, and the next test would
      // close the block it has just opened.
      continue;
    }
    if (!line.empty() && line[0] == '*') inside = false;
    if (!inside) continue;
    std::istringstream fields(line);
    int count = 0;
    // A comma at the end of a line adds no field, since getline then finds nothing left to read:
    // "1,2," counts as two.
    for (std::string field; std::getline(fields, field, ',');) {
      char* end = nullptr;
      constants.push_back(std::strtod(field.c_str(), &end));
      // strtod stops at the first character that is no part of a number, so the end pointer must
      // have reached the end of the field. Blanks before the number pass, blanks after it fail.
      EXPECT_EQ(*end, '\0') << field;
      ++count;
    }
    EXPECT_LE(count, 8) << line;
  }
  return constants;
}

// The reference for the card's constants: the same material and bulk modulus turned into PROPS
// directly, without passing through text.
std::vector<double> Props(const Material& m, double bulkModulus) {
  // The vector needs its full size first, because ToProps gets only a bare pointer and cannot grow
  // it.
  std::vector<double> props(SolverLayout::kProps);
  SolverParameters::FromMaterial(m, bulkModulus).ToProps(props.data());
  return props;
}

TEST(MaterialCard, ReadsBackToTheSameDoublesForEveryConfiguration) {
  for (const auto& c : materialconfigurations::All(true)) {
    SCOPED_TRACE(materialconfigurations::Label(c));
    const Material m = Awkward(c);
    ASSERT_FALSE(m.FirstViolation());
    // Seventeen significant digits, as many as a double may need to be read back exactly; a card
    // that printed fewer could change the last bits.
    const double K = 1234.5678901234567;
    const std::string card = MaterialCard::Text(m, K, "Tissue_1-b", "dir/m.toml");
    const std::vector<double> props = Props(m, K);
    const std::vector<double> read = Constants(card);
    // This must stop the test on a mismatch, since the loop below indexes props by the size of
    // read.
    ASSERT_EQ(read.size(), 19u) << card;
    // Comparing bytes is stricter than ==, which would let -0.0 pass for 0.0.
    for (std::size_t k = 0; k < read.size(); ++k) EXPECT_EQ(std::memcmp(&read[k], &props[k], sizeof(double)), 0) << k;
    // And the adapter takes them for the same material.
    SolverParameters back;
    // A null return means the constants were accepted; anything else would be the refusal.
    ASSERT_EQ(SolverParameters::FromProps(read.data(), 19, back), nullptr);
    std::vector<double> again(19);
    back.ToProps(again.data());
    EXPECT_EQ(again, props);
    EXPECT_EQ(card.rfind("** Quorvel " + std::string(QUORVEL_VERSION) + ": material card from dir/m.toml\n", 0), 0u);
    EXPECT_NE(card.find("\n*MATERIAL, NAME=Tissue_1-b\n*USER MATERIAL, CONSTANTS=19\n"), std::string::npos);
    // "*DEPVAR\n12\n" is 11 characters long, so this also proves that nothing follows it in the
    // card.
    EXPECT_EQ(card.substr(card.size() - 11), "*DEPVAR\n12\n");
  }
}

TEST(MaterialCard, RefusesNamesThatCouldChangeTheDeck) {
  // The list covers an empty name, a wrong first character (digit, underscore), and separators,
  // quotes, a dot, a line break and a non-ASCII letter further on.
  for (const char* bad : {"", "1abc", "_a", "a,b", "a b", "a\n*STEP", "a=b", "a*", "a'b", "a\"b", "a.b", "\xc3\xa4"})
    EXPECT_TRUE(MaterialCard::NameProblem(bad)) << bad;
  // One character beyond the limit; the 80 letters in the next list are the longest name accepted.
  EXPECT_TRUE(MaterialCard::NameProblem(std::string(81, 'a')));
  for (const std::string& good : {std::string("Rubber_1-a"), std::string(80, 'Z'), std::string("x")})
    EXPECT_FALSE(MaterialCard::NameProblem(good)) << good;
  // The source path's line breaks stay inside the comment.
  const Material m = Awkward({Material::Law::NeoHookean, Material::Viscosity::None, false});
  // If the path were copied as it stands, its line break would put *STEP at the start of a line,
  // where it reads as a keyword.
  const std::string card = MaterialCard::Text(m, 100.0, "a", "x\n*STEP\n.toml");
  EXPECT_EQ(card.find("\n*STEP"), std::string::npos) << card;
}

// It has no [volumetric] table, so a test must append one or pass --bulk-modulus to get a card.
// Its initial shear modulus is 2 (0.5 + 1) = 3.
const char* const kMaterial = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.5\n[viscous]\nc1 = 1\n"
                              "[viscosity]\nform = \"constant\"\neta = 2\n";

// The program runs in dir, which is why the tests pass bare file names and find the results under
// dir.Path().
testsupport::RunResult Fnv(const std::string& dir, std::vector<std::string> args) {
  return testsupport::RunCommand(FNV_EXE, dir, std::move(args));
}

TEST(FnvExport, WritesTheCardWithTheBulkModulusOfTheFileOrTheOption) {
  TempDir dir;
  WriteFile(dir.Path() + "/seal.toml", std::string(kMaterial) + "[volumetric]\nbulk_modulus = 300.0\n");
  WriteFile(dir.Path() + "/plain.toml", kMaterial);
  const testsupport::RunResult out = Fnv(dir.Path(), {"export", "seal.toml"});
  ASSERT_EQ(out.exitStatus, 0) << out.err;
  EXPECT_EQ(out.err, "");
  EXPECT_NE(out.out.find("*MATERIAL, NAME=seal\n"), std::string::npos) << out.out;
  const Material m = MaterialFile::Read(dir.Path() + "/plain.toml");
  // plain.toml holds the same constants as seal.toml but no bulk modulus, so the 300 expected here
  // can only come from the table in seal.toml.
  EXPECT_EQ(Constants(out.out), Props(m, 300.0));
  // -o: the same text in the file; the option over the file's table.
  ASSERT_EQ(Fnv(dir.Path(), {"export", "seal.toml", "-o", "seal.inp"}).exitStatus, 0);
  EXPECT_EQ(Slurp(dir.Path() + "/seal.inp"), out.out);
  const testsupport::RunResult option = Fnv(dir.Path(), {"export", "plain.toml", "--bulk-modulus", "3e3", "--name", "Plain_2"});
  ASSERT_EQ(option.exitStatus, 0) << option.err;
  EXPECT_EQ(Constants(option.out), Props(m, 3e3));
  EXPECT_NE(option.out.find("*MATERIAL, NAME=Plain_2\n"), std::string::npos);
  // Outside the recommended range: the card and a warning.
  const testsupport::RunResult soft = Fnv(dir.Path(), {"export", "plain.toml", "--bulk-modulus", "30"});
  EXPECT_EQ(soft.exitStatus, 0);
  // The ratio is 30 / 3 = 10. The exit status stays 0, so a caller learns of the doubtful value
  // from stderr alone.
  EXPECT_NE(soft.err.find("warning: the bulk modulus is 10 times the initial shear modulus 3,"), std::string::npos)
      << soft.err;
  EXPECT_NE(Fnv(dir.Path(), {"export", "--help"}).out.find("5 bulk modulus K"), std::string::npos);
  EXPECT_NE(Fnv(dir.Path(), {"--help"}).out.find("export"), std::string::npos);
}

TEST(FnvExport, BadInputIsRefusedAndNothingWritten) {
  TempDir dir;
  WriteFile(dir.Path() + "/plain.toml", kMaterial);
  // Without --name the card would be called my.material, and a dot is not allowed in a name.
  WriteFile(dir.Path() + "/my.material.toml", kMaterial);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each text is only a part of the expected message. In the case with a line break the message
  // shows a backslash and an n, so the name cannot split the line.
  const std::vector<Case> cases = {
      {{"plain.toml"}, "plain.toml: no bulk modulus: give --bulk-modulus K or the table [volumetric]"},
      {{"plain.toml", "--bulk-modulus", "-5"}, "the bulk modulus must be finite and positive"},
      {{"plain.toml", "--bulk-modulus", "0"}, "the bulk modulus must be finite and positive"},
      {{"plain.toml", "--bulk-modulus", "1e3", "--name", "a,b"}, "--name: the material name 'a,b' holds ','"},
      {{"plain.toml", "--bulk-modulus", "1e3", "--name", "x\n*STEP"}, "--name: the material name 'x\\n*STEP' holds"},
      {{"my.material.toml", "--bulk-modulus", "1e3"}, "the default is the material file's base name"},
      {{"missing.toml", "--bulk-modulus", "1e3"}, "missing.toml: cannot open"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Every case asks for an output file, so that its absence afterwards shows the refusal came
    // before any writing.
    args.insert(args.end(), {"-o", "card.inp"});
    const testsupport::RunResult run = Fnv(dir.Path(), args);
    EXPECT_EQ(run.exitStatus, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir.Path() + "/card.inp")) << c.says;
  }
  // The card never replaces its material file.
  const testsupport::RunResult same = Fnv(dir.Path(), {"export", "plain.toml", "--bulk-modulus", "1e3", "-o", "plain.toml"});
  EXPECT_EQ(same.exitStatus, 2);
  // Comparing the whole content also catches a file that was opened for writing, and so emptied,
  // before the refusal.
  EXPECT_EQ(Slurp(dir.Path() + "/plain.toml"), kMaterial);
}

// fnv fit writes the fitted material's card beside fitted-material.toml when
// the start has a bulk modulus, and says why not when it has none.
TEST(FnvExport, TheFitWritesTheFittedMaterialsCard) {
  for (bool bulk : {true, false}) {
    // A fresh directory for each round: a card left by the round with a bulk modulus would break
    // the check that the other writes none.
    TempDir dir;
    WriteFile(dir.Path() + "/start.toml", std::string(kMaterial) + (bulk ? "[volumetric]\nbulk_modulus = 1e3\n" : ""));
    // A ramp to stretch 1.2, then a hold in which the stress relaxes from 0.85 to 0.82.
    WriteFile(dir.Path() + "/data.csv", "time,stretch,stress\n0,1,0\n0.1,1.05,0.2\n0.2,1.1,0.43\n0.3,1.15,0.62\n"
                                        "0.4,1.2,0.85\n0.5,1.2,0.83\n0.6,1.2,0.82\n");
    WriteFile(dir.Path() + "/fit.toml", "material = \"start.toml\"\n[[parameter]]\nkey = \"equilibrium.c1\"\n"
                                        "[[experiment]]\ndata = \"data.csv\"\nmeasure = \"cauchy\"\n");
    const testsupport::RunResult run = Fnv(dir.Path(), {"fit", "fit.toml", "-o", "out", "--quiet", "--no-figures"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // A missing bulk modulus is no error for a fit: the run still ends with status 0 and only the
    // card is left out.
    if (!bulk) {
      EXPECT_FALSE(Exists(dir.Path() + "/out/fitted-material.inp"));
      EXPECT_NE(run.out.find("\nno solver card fitted-material.inp: the start material has no [volumetric] bulk_modulus"),
                std::string::npos) << run.out;
      continue;
    }
    EXPECT_NE(run.out.find("files in out: fitted-material.toml fitted-material.inp fit-report.json"), std::string::npos)
        << run.out;
    const Material fitted = MaterialFile::Read(dir.Path() + "/out/fitted-material.toml");
    // The fit must carry the start's bulk modulus into the fitted file, although it is not among
    // the fitted parameters.
    ASSERT_TRUE(fitted.bulkModulus);
    const std::string card = Slurp(dir.Path() + "/out/fitted-material.inp");
    // The expected values come from the fitted TOML file, so this shows that the two outputs hold
    // the same doubles.
    EXPECT_EQ(Constants(card), Props(fitted, 1e3));
    // The literals are joined at compile time, which needs QUORVEL_VERSION to be a string literal.
    // The path is the one relative to the working directory, as given with -o.
    EXPECT_EQ(card.rfind("** Quorvel " QUORVEL_VERSION ": material card from out/fitted-material.toml\n", 0), 0u) << card;
    EXPECT_NE(card.find("\n*MATERIAL, NAME=fitted-material\n"), std::string::npos) << card;
  }
}

}  // namespace
