/*
 * Builds a temporary fit folder whose right answer is known. The constructor writes the fit files
 * twice: first with the true material and stresses of 1.0, so that the setup read back can drive
 * the model, then with the start material and the simulated, noisy stresses. Both passes use the
 * same file names, so the second replaces the first and is the one the stored setup is read from.
 */
#include "FitCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FitResiduals.h"
#include "MaterialFile.h"
#include "PortableNormal.h"

namespace fitcase {

using testsupport::WriteFile;

const char* const kNeoHookeanViscous = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 0.7\n[viscous]\n"
                                       "c1 = 0.5\n[viscosity]\nform = \"constant\"\neta = 1.0\n";

// The starting row is not repeated: on empty rows, a leg to 1.4 in 40 steps of 0.05 begins with
// (0.05, 1.01) and ends with (2.0, 1.4).
void AddLeg(std::vector<Row>& rows, double to, int steps, double dt) {
  const double from = rows.empty() ? 1.0 : rows.back().stretch;
  const double t0 = rows.empty() ? 0.0 : rows.back().time;
  for (int i = 1; i <= steps; ++i)
    rows.push_back({t0 + dt * i, from + (to - from) * static_cast<double>(i) / steps});
}

namespace {

// The record's rows with its stress columns (1.0 when there are none yet).
std::string Csv(const Record& record, const std::vector<const std::vector<double>*>& stress) {
  std::string text;
  // Seventeen significant digits let a double read back unchanged; sign, exponent and separator
  // still fit in 40 characters.
  char field[40];
  auto add = [&](double value, char end) {
    std::snprintf(field, sizeof field, "%.17g%c", value, end);
    text += field;
  };
  const std::size_t rows = record.fields.empty() ? record.rows.size() : record.fields.size();
  if (record.fields.empty()) text = "time,stretch,stress\n";
  for (std::size_t i = 0; i < rows; ++i) {
    if (record.fields.empty()) {
      // Ten digits drop rounding residue such as 0.15000000000000002. Both passes write the same
      // text, so simulation and fit see equal times.
      std::snprintf(field, sizeof field, "%.10g,", record.rows[i].time);
      text += field;
      add(record.rows[i].stretch, ',');
    } else {
      for (double value : record.fields[i]) add(value, ',');
    }
    for (std::size_t m = 0; m < record.stresses; ++m)
      add(stress.empty() ? 1.0 : (*stress[m])[i], m + 1 == record.stresses ? '\n' : ',');
  }
  return text;
}

// The true model's stress for every experiment (chains run through one model).
std::vector<std::vector<double>> Simulate(const FitSetup& setup) {
  std::vector<std::vector<double>> stress(setup.experiments.size());
  // A chain holds pointers into setup.experiments, so subtracting its data() turns each one back
  // into the experiment's index.
  for (const auto& chain : FitFile::Chains(setup)) {
    std::vector<std::vector<double>> out;
    EXPECT_TRUE(FitResiduals::ModelStress(setup.material, chain, out));
    for (std::size_t m = 0; m < chain.size(); ++m)
      stress[static_cast<std::size_t>(chain[m] - setup.experiments.data())] = out[m];
  }
  return stress;
}

}  // namespace

FitCase::FitCase(const std::string& truth, std::vector<Record> records,
                 std::vector<std::pair<std::string, std::string>> free,
                 std::vector<std::pair<std::string, double>> start, std::uint64_t seed,
                 std::string solver)
    : records_(std::move(records)), solver_(std::move(solver)) {
  // First the truth as start, without bounds (which need not hold it), for the data.
  WriteFile(dir_.Path() + "/truth.toml", truth);
  std::vector<std::pair<std::string, std::string>> unbounded;
  for (const auto& f : free) unbounded.emplace_back(f.first, "");
  Write(unbounded, "truth.toml", {});
  const FitSetup truthSetup = FitFile::Read(dir_.Path() + "/fit.toml");
  std::vector<std::vector<double>> stress = Simulate(truthSetup);
  PortableNormal normal(seed);
  // e runs on across records: stress counts 1, 1 and 2 take series 0, 1 and 2 to 3, which must be
  // the order of the experiments read. A number is drawn even at zero noise, so changing one
  // record's noise leaves the others' draws alone.
  for (std::size_t k = 0, e = 0; k < records_.size(); ++k)
    for (std::size_t m = 0; m < records_[k].stresses; ++m, ++e)
      for (double& s : stress[e]) s += records_[k].noise * normal();
  Material startMaterial = truthSetup.material;
  for (const auto& [key, value] : start) startMaterial.Set(key, value);
  WriteFile(dir_.Path() + "/start.toml", MaterialFile::ToToml(startMaterial));
  Write(free, "start.toml", stress);
  truth_ = truthSetup.material;
  setup_ = FitFile::Read(dir_.Path() + "/fit.toml");
}

void FitCase::Write(const std::vector<std::pair<std::string, std::string>>& free,
                    const std::string& material, const std::vector<std::vector<double>>& stress) {
  // TOML assigns a key to the table header above it, so material has to precede every table.
  std::string fit = "material = \"" + material + "\"\n" + solver_;
  for (const auto& [key, extra] : free) fit += "[[parameter]]\nkey = \"" + key + "\"\n" + extra + "\n";
  for (std::size_t k = 0, e = 0; k < records_.size(); ++k) {
    const Record& r = records_[k];
    std::vector<const std::vector<double>*> series;
    for (std::size_t m = 0; m < r.stresses; ++m, ++e)
      if (!stress.empty()) series.push_back(&stress[e]);
    WriteFile(dir_.Path() + "/" + r.name + ".csv", Csv(r, series));
    fit += "[[experiment]]\ndata = \"" + r.name + ".csv\"\nmeasure = \"" + r.measure + "\"\n";
    if (r.noise > 0.0 && r.state_noise) {
      char line[64];
      std::snprintf(line, sizeof line, "noise = %.17g\n", r.noise);
      fit += line;
    }
    if (!r.chain.empty()) fit += "chain = \"" + r.chain + "\"\n";
    // Goes last, while this record's [[experiment]] table is still the open one.
    fit += r.lines;
  }
  WriteFile(dir_.Path() + "/fit.toml", fit);
}

}  // namespace fitcase
