/*
 * Fills a folder with the example's input files and generated data, then reads it back as a fit
 * setup. The noise-free stresses are computed once, and each draw overwrites the measured values
 * with them plus fresh correlated noise.
 */
#include "JointFitFolder.h"

#include <cmath>
#include <cstdlib>

#include "HistoryRunner.h"
#include "MaterialFile.h"
#include "PortableNormal.h"
#include "ProgramRun.h"

namespace jointfit {

std::string Examples() {
  const char* dir = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/examples";
}

void HyperelasticFolder(const std::string& dir, const std::vector<ModeRecord>& records) {
  for (const char* name : {"fit-hyperelastic.toml", "fit-hyperelastic-start.toml", "yeoh-rubber.toml"})
    testsupport::WriteFile(dir + "/" + name, testsupport::Slurp(Examples() + "/" + name));
  const Material truth = MaterialFile::Read(dir + "/yeoh-rubber.toml");
  // One generator serves all records, so reordering them or changing a point count alters the
  // noise of those that follow.
  PortableNormal normal(7);
  for (const ModeRecord& record : records)
    testsupport::WriteFile(dir + "/" + FileName(record.mode), DataFile(truth, record, normal));
}

Ar1Records::Ar1Records() {
  HyperelasticFolder(dir.Path(), {{TestMode::Uniaxial, 1.05, 0.02, 100, 0.01},
                                  {TestMode::Equibiaxial, 1.02, 0.01, 100, 0.02},
                                  {TestMode::PureShear, 1.05, 0.02, 100, 0.015}});
  setup = FitFile::Read(dir.Path() + "/fit-hyperelastic.toml");
  const Material truth = MaterialFile::Read(dir.Path() + "/yeoh-rubber.toml");
  // Keeps the order of setup.experiments, since Draw pairs the two by index.
  for (const FitExperiment& e : setup.experiments)
    exact.push_back(HistoryRunner(truth, HistoryRunner::Measure::Nominal).RunAxial(e.history));
}

const FitSetup& Ar1Records::Draw(double phi, std::uint64_t seed) {
  PortableNormal normal(seed);
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    FitExperiment& e = setup.experiments[k];
    double noise = e.noise * normal();
    for (std::size_t i = 0; i < e.measured.size(); ++i) {
      // Keeps the variance constant along the record: with phi = 0.6 the factors are 0.6 and 0.8,
      // and 0.36 + 0.64 = 1. Needs |phi| <= 1.
      if (i > 0) noise = phi * noise + e.noise * std::sqrt(1.0 - phi * phi) * normal();
      e.measured[i] = exact[k][i] + noise;
    }
  }
  // Refers to the member, so the next Draw changes what an earlier caller still holds.
  return setup;
}

}  // namespace jointfit
