/*
 * Builds the text of a synthetic data file from a material and a test mode. Stretches are
 * formatted and parsed back, the model computes stresses for the parsed values, and noise from the
 * caller's generator is added row by row. The text is returned, not written to disk.
 */
#include "JointFitData.h"

#include <cstdio>
#include <cstdlib>

#include "FNVModel.h"
#include "HistoryRunner.h"
#include "LoadingHistory.h"

namespace jointfit {

std::vector<ModeRecord> ExampleRecords() {
  return {{TestMode::Uniaxial, 1.1, 0.1, 30, 0.01},
          {TestMode::Equibiaxial, 1.05, 0.05, 30, 0.02},
          {TestMode::PureShear, 1.1, 0.1, 30, 0.015}};
}

std::string FileName(TestMode mode) { return std::string("fit-hyperelastic-") + TestModes::Name(mode) + ".csv"; }

std::string DataFile(const Material& material, const ModeRecord& record, PortableNormal& normal) {
  // The stretches as written, read back: the model runs on what the file says.
  std::vector<std::string> texts;
  LoadingHistory history(LoadingHistory::Loading{record.mode, Response::Equilibrium, -1}, "");
  char text[40];
  for (int i = 0; i < record.points; ++i) {
    // Computed from the index, so rounding errors do not add up: the last of 30 points from 1.1 in
    // steps of 0.1 is 1.1 + 0.1 * 29, written as 4.
    std::snprintf(text, sizeof text, "%.6g", record.first + record.step * i);
    texts.push_back(text);
    const double stretch = std::strtod(text, nullptr);
    history.Append(0.0, 0.0, &stretch);
  }
  HistoryRunner runner(material, HistoryRunner::Measure::Nominal);
  const std::vector<double> stress = runner.RunAxial(history);

  std::snprintf(text, sizeof text, "%g", record.noise);
  std::string file = std::string("# ") + TestModes::Name(record.mode) +
                     ", equilibrium response: the nominal stress N_11 of fnv drive plus Gaussian noise\n"
                     "# of standard deviation " + text + " (made by make-hyperelastic-example)\n"
                     "stretch,stress\n";
  for (std::size_t i = 0; i < stress.size(); ++i) {
    // Advances the caller's generator, so a later record's noise depends on how many rows came
    // before it.
    std::snprintf(text, sizeof text, "%.7g", stress[i] + record.noise * normal());
    file += texts[i] + "," + text + "\n";
  }
  return file;
}

}  // namespace jointfit
