#ifndef QUORVEL_FITCASE_H
#define QUORVEL_FITCASE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FitFile.h"
#include "TestSupport.h"

// Fits on data the model made: histories, data files and fit files in a
// temporary folder.
namespace fitcase {

struct Row {
  double time;
  double stretch;
};

// Appends a piecewise-linear leg from the last row (or the undeformed state)
// to `to` in `steps` rows of step dt.
void AddLeg(std::vector<Row>& rows, double to, int steps, double dt);

struct Record {
  std::string name;
  std::vector<Row> rows;
  std::string measure;
  std::string chain;
  double noise = 0.0;  // standard deviation of the noise added to the data
  bool state_noise = true;  // ... and stated in the fit file
  // More lines of its [[experiment]] table ("weight = 4\n"), such as the
  // keys that declare a record of another mode and response
  // ("mode = \"biaxial\"\n"), whose fields before the stresses come per
  // row (the time of a timed record, then the mode's controls) in place of
  // `rows`; `stresses` columns follow them (2: a biaxial record of both).
  std::string lines = "";
  std::vector<std::vector<double>> fields = {};
  std::size_t stresses = 1;
};

// Neo-Hookean with a constant viscosity: C1e 0.7, C1oe 0.5, eta 1.
extern const char* const kNeoHookeanViscous;

// A fit folder: the true material, the start (truth with `start` values set),
// data files the true model made (plus noise from `seed`), and the fit file
// with the free parameters (key, extra TOML lines such as bounds) and an
// optional [solver] table.
class FitCase {
public:
  FitCase(const std::string& truth, std::vector<Record> records,
          std::vector<std::pair<std::string, std::string>> free,
          std::vector<std::pair<std::string, double>> start, std::uint64_t seed = 1,
          std::string solver = "");

  const FitSetup& Setup() const { return setup_; }
  const Material& Truth() const { return truth_; }
  const std::string& Dir() const { return dir_.Path(); }

private:
  void Write(const std::vector<std::pair<std::string, std::string>>& free, const std::string& material,
             const std::vector<std::vector<double>>& stress);

  testsupport::TempDir dir_;
  std::vector<Record> records_;
  std::string solver_;
  FitSetup setup_;
  Material truth_;
};

}  // namespace fitcase

#endif
