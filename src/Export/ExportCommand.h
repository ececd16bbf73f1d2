#ifndef FNV_EXPORTCOMMAND_H
#define FNV_EXPORTCOMMAND_H

#include <optional>
#include <string>

namespace CLI {
class App;
}

// `fnv export MATERIAL.toml [-o FILE] [--bulk-modulus K] [--name NAME]`: the
// material card (MaterialCard) of a material file for a solver that calls
// Quorvel's user material.
class ExportCommand {
public:
  struct Options {
    std::string material;
    std::string output;                 // empty: standard output
    std::optional<double> bulkModulus;  // over the file's [volumetric] bulk_modulus
    std::string name;                   // empty: the material file's base name without extension
    std::string solver = "abaqus";      // abaqus or calculix: the material's name and entry
    std::string decks;                  // not empty: the folder of the one-element decks and histories
  };

  explicit ExportCommand(CLI::App& program);
  bool Chosen() const;
  // Exit status: 0 done, 1 the card could not be written, 2 bad input
  // (reported before anything is written).
  int Run() const;
  static int Run(const Options& options);

private:
  CLI::App* command;
  Options options;
};

#endif
