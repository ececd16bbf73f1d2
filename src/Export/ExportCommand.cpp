/*
 * Registers the export subcommand and writes a material as a card for a finite-element solver,
 * optionally with one-element decks for comparison. The constructor binds the options; the static
 * Run reads the material, settles the bulk modulus, the name and the solver, and tests the
 * resulting constants by reading them back before any output is made. The card is built once as a
 * string, which goes to standard output or a file and is then reused by WriteDecks for each
 * standard mode. Errors in the input end with status 2 and errors in writing with status 1.
 */
#include "ExportCommand.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "InputError.h"
#include "MaterialCard.h"
#include "MaterialFile.h"
#include "ModeDeck.h"
#include "OutputFile.h"
#include "SolverUpdate.h"
#include "VisibleText.h"

namespace {

const char* const kDescription =
    "Writes the material card of a material file for a finite-element solver that calls Quorvel's "
    "user material (libquorvelumat, the Abaqus UMAT argument list).";

// The numbered PROPS and STATEV entries describe a layout that the user material reads by
// position, so this text, SolverLayout and the conversion in SolverParameters have to change
// together.
const char* const kFooter = R"(The card: a comment naming the material file and Quorvel's version, then
  *MATERIAL, NAME=NAME
  *USER MATERIAL, CONSTANTS=19
  the 19 PROPS, eight to a line
  *DEPVAR
  12
Every number is the shortest text that reads back to the same double, so the
solver gets exactly the material file's numbers.

PROPS (numbered as the solver's PROPS(i); the user material's messages
number entry i as i-1): 1 layout version (1); 2 law
(1 neo-hookean, 2 humphrey, 3 yeoh); 3 viscosity (0 none: hyperelastic,
1 constant, 2 panda, 3 haupt); 4 softening (0 off, 1 on); 5 bulk modulus K;
6 equilibrium.c1; 7 equilibrium.c2; 8 viscous.c1; 9 viscous.c2;
10 viscosity.eta; 11 mu; 12 xi; 13 tau_max; 14 tau_min; 15 tau_q; 16 zeta;
17 mullins.alpha; 18 mullins.beta; 19 mullins.gamma (unused entries 0).
STATEV (NSTATV 12): 1 layout version (0 fresh), 2-7 Cv^-1 (11, 22, 33, 12,
13, 23), 8 q, 9 Mullins maximum, 10 sub-steps of the last increment,
11 dissipated energy per unit reference volume, 12 reserved.

Bulk modulus: the solver's elements need a volumetric energy U(J) = (J-1)^2/D1,
D1 = 2/K, which the incompressible model has not. K comes from --bulk-modulus,
else from the material file's table [volumetric] bulk_modulus = K; one of
them is required. Recommended: K between 1e2 and 1e4 times the initial
shear modulus mu (2 (W1 of both branches) at rest; printed in a warning
outside the range). Below, the element is visibly compressible (Poisson's
ratio under 0.495) and the stresses differ from the incompressible fit by
about mu/K; above, the volumetric stiffness dominates the element's:
low-order elements lock, Newton steps and stable explicit steps suffer.

NAME: 1 to 80 of the letters A-Z and a-z, the digits, '_' and '-', beginning
with a letter; default the material file's base name without extension
(which must then obey the same rule). Any other name is refused, so that no
name can end the keyword line or add lines to the deck.

Solver: abaqus (default) names the material NAME, for Abaqus' umat_;
calculix names it @ABAQUSNL_QUORVELUMAT_QUORVELCCX@NAME (NAME upper-cased,
at most 47 characters), which makes CalculiX's ccx (built with external
behaviours: scripts/calculix.sh) load libQUORVELUMAT.so from LD_LIBRARY_PATH
and call its CalculiX entry QUORVELCCX.

Decks: --decks DIR also writes into DIR, for each of uniaxial, equibiaxial,
pure-shear and simple-shear, a one-element deck MODE.inp with the card (one
C3D8 cube of edge 100, the loaded face's displacement following the
history, the stresses printed at every increment) and its history MODE.csv
as fnv drive reads it: compare the deck's stresses with
  fnv drive MATERIAL.toml DIR/MODE.csv --mode MODE

Output: standard output, or with -o FILE the file, written under a
temporary name beside it and renamed when complete.

Exit status: 0 done; 1 the card could not be written; 2 bad input (material
file, bulk modulus, name, command line), reported before anything is
written.)";

std::string WarningOutsideRange(const Material& material, double bulkModulus) {
  const double mu = MaterialCard::ShearModulus(material);
  // Written as a negation so that a modulus that is not a number is caught along with zero and
  // negative ones; without a positive modulus the ratio would mean nothing.
  if (!(mu > 0.0)) return "";
  const double ratio = bulkModulus / mu;
  // Both limits count as inside. With a shear modulus of 0.5, a bulk modulus of 40 gives the ratio
  // 80 and a warning, while 50 gives 100 and none. The message below spells the limits out as
  // text, so it must be changed along with the constants.
  if (ratio >= MaterialCard::kLowestRatio && ratio <= MaterialCard::kHighestRatio) return "";
  char text[240];
  // snprintf cuts a text that is too long instead of writing past the buffer.
  std::snprintf(text, sizeof text,
                "warning: the bulk modulus is %.3g times the initial shear modulus %.6g, outside the "
                "recommended 1e2 to 1e4 (fnv export --help)",
                ratio, mu);
  return text;
}

// MODE.csv and MODE.inp for each standard mode; the deck follows the
// history as read back from its file, as fnv drive reads it.
void WriteDecks(const std::string& folder, const std::string& card, const std::string& materialName) {
  std::error_code error;
  // A folder that already exists is not an error here. A real failure is turned into an
  // OutputError, so that it ends with status 1 like any other failed write.
  std::filesystem::create_directories(folder, error);
  if (error) throw OutputError("--decks: cannot create the folder " + VisibleText::Path(folder) + ": " + error.message());
  for (const TestMode mode : ModeDeck::kModes) {
    const std::filesystem::path base = std::filesystem::path(folder) / TestModes::Name(mode);
    const std::string csv = base.string() + ".csv";
    OutputFile historyFile(csv);
    historyFile.Write(ModeDeck::HistoryFile(mode));
    // The history must be committed before the next step, which opens it under its final name.
    // Reading it back gives the deck the numbers as they stand in the file, not those they were
    // written from.
    historyFile.Commit();
    const LoadingHistory history = LoadingHistory::Read(csv, mode);
    OutputFile deck(base.string() + ".inp");
    deck.Write(ModeDeck::Text(card, materialName, history));
    // Each file is committed on its own, so when a later mode fails, the pairs of the earlier
    // modes remain in the folder.
    deck.Commit();
  }
}

}  // namespace

ExportCommand::ExportCommand(CLI::App& program) {
  command = program.add_subcommand("export", kDescription);
  command->footer(kFooter);
  command->add_option("MATERIAL", options.material, "material file (TOML)")->required();
  // An empty output name in Options means standard output, so an explicit empty one is refused
  // rather than silently taken as that.
  command->add_option("-o,--output", options.output,
                      "the card's file; without it the card goes to standard output")
      ->check(CLI::Validator(
          [](const std::string& file) {
            return file.empty() ? "the file name is empty (without -o the card goes to standard output)" : "";
          },
          ""));
  command->add_option("--bulk-modulus", options.bulkModulus,
                      "the bulk modulus K (stress units), over the material file's [volumetric] bulk_modulus");
  // No check is attached here: the rule depends on the solver chosen and also applies to the
  // default name, so Run tests it once both are known.
  command->add_option("--name", options.name,
                      "the material's name in *MATERIAL, NAME= (default: the material file's base name)");
  command->add_option("--solver", options.solver,
                      "abaqus (umat_, any name) or calculix (QUORVELCCX of libQUORVELUMAT.so, the name "
                      "@ABAQUSNL_QUORVELUMAT_QUORVELCCX@NAME)")
      ->check(CLI::IsMember({"abaqus", "calculix"}));
  command->add_option("--decks", options.decks,
                      "also write into this folder a one-element deck of each standard mode with the card, "
                      "and the history of each as fnv drive reads it (MODE.inp, MODE.csv)");
}

bool ExportCommand::Chosen() const { return command->parsed(); }

int ExportCommand::Run() const { return Run(options); }

int ExportCommand::Run(const Options& options) {
  try {
    const Material material = MaterialFile::Read(options.material);
    // The command line wins over the material file. Presence is tested, not value, so a given 0 is
    // not replaced by the file's number but reaches the check below and is refused.
    const std::optional<double> bulkModulus = options.bulkModulus ? options.bulkModulus : material.bulkModulus;
    if (!bulkModulus)
      throw InputError::InFile(options.material,
                               "no bulk modulus: give --bulk-modulus K or the table [volumetric] with "
                               "bulk_modulus = K (fnv export --help: the recommended range)");
    // isfinite turns away infinities and values that are not numbers, the comparison zero and
    // negative ones.
    if (!(std::isfinite(*bulkModulus) && *bulkModulus > 0.0))
      throw InputError("--bulk-modulus: the bulk modulus must be finite and positive");
    // cards/tissue-2.toml gives tissue-2. A file name is free to hold characters that a card's
    // name may not, so the default goes through the same check as a given name.
    const std::string name =
        options.name.empty() ? std::filesystem::path(options.material).stem().string() : options.name;
    const MaterialCard::Solver solver =
        options.solver == "calculix" ? MaterialCard::Solver::Calculix : MaterialCard::Solver::Abaqus;
    // Any text other than calculix has been mapped to Abaqus just above, so this check must come
    // before the value is used. The option's own check covers only the command line, not callers
    // that fill in Options themselves.
    if (options.solver != "calculix" && options.solver != "abaqus")
      throw InputError("--solver: abaqus or calculix, not " + VisibleText::Quoted(options.solver));
    if (const std::optional<std::string> problem = MaterialCard::NameProblem(name, solver))
      throw InputError(options.name.empty() ? "--name: " + *problem + "; the default is the material file's base name"
                                            : "--name: " + *problem);
    // The solver reads the card with the adapter's rules: a set it would
    // refuse is refused here.
    double props[SolverLayout::kProps] = {};
    SolverParameters::FromMaterial(material, *bulkModulus).ToProps(props);
    SolverParameters check;
    // FromProps returns null when it accepts the set and otherwise the text of the rule that was
    // broken. The parameters it fills in are not used further; only the verdict counts.
    if (const char* rule = SolverParameters::FromProps(props, SolverLayout::kProps, check))
      throw InputError::InFile(options.material, std::string("the card's PROPS: ") + rule);
    if (!options.output.empty()) {
      std::error_code error;
      // With an error code, an output that does not exist yet compares as false instead of
      // throwing. The comparison is by file, so a link to the material is caught as well.
      if (std::filesystem::equivalent(options.output, options.material, error))
        throw InputError("-o: the card " + VisibleText::Path(options.output) + " would replace the input " +
                         VisibleText::Path(options.material));
    }
    const std::string card = MaterialCard::Text(material, *bulkModulus, name, options.material, solver);
    const std::string warning = WarningOutsideRange(material, *bulkModulus);
    // The warning goes to standard error, so a card sent to standard output is not mixed with it,
    // and the exit status is unaffected.
    if (!warning.empty()) std::cerr << warning << std::endl;
    if (options.output.empty()) {
      WriteAll(STDOUT_FILENO, card, "standard output");
    } else {
      OutputFile file(options.output);
      file.Write(card);
      file.Commit();
    }
    // The decks come last: a card that cannot be written leaves no decks, whereas a failure here
    // leaves the finished card in place. They get the name in the form the solver sees, which for
    // CalculiX carries the prefix, so that it matches the card inside the deck.
    if (!options.decks.empty()) WriteDecks(options.decks, card, MaterialCard::SolverName(name, solver));
    return 0;
  } catch (const InputError& error) {
    std::cerr << VisibleText::Message(error.what()) << std::endl;
    return 2;
  } catch (const OutputError& error) {
    std::cerr << VisibleText::Message(error.what()) << std::endl;
    return 1;
  }
}
