// Exact sensitivities of the stress history: the dual-number pass gives the
// model's stresses to the bit and derivatives that agree with Ridders'
// extrapolation of central differences, for every law, viscosity form,
// softening on and off, each test mode, response and stress measure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "MaterialConfigurations.h"
#include "SensitivityRunner.h"
#include "StepError.h"

namespace {

using Law = Material::Law;
using Form = Material::Viscosity;

using materialconfigurations::Configuration;
using materialconfigurations::Label;

std::vector<Configuration> AllConfigurations() { return materialconfigurations::All(true); }

// Moderate values, every parameter active: relaxation times of the order of
// the histories' durations, a Yeoh law that stays stable.
Material MaterialOf(const Configuration& c) {
  Material m = materialconfigurations::Blank(c);
  const double yeoh = c.law == Law::Yeoh ? 0.15 : 1.3;
  const std::vector<std::pair<std::string, double>> values = {
      {"equilibrium.c1", 0.4}, {"equilibrium.c2", yeoh}, {"viscous.c1", 0.7},   {"viscous.c2", yeoh},
      {"viscosity.eta", 0.9},  {"viscosity.mu", 1.7},    {"viscosity.xi", 0.6}, {"viscosity.tau_max", 2.5},
      {"viscosity.tau_min", 0.4}, {"viscosity.tau_q", 3.0}, {"viscosity.zeta", 1.5}, {"mullins.alpha", 1.4},
      {"mullins.beta", 0.8},   {"mullins.gamma", 0.6}};
  for (const auto& [key, value] : values)
    if (m.Has(key)) m.Set(key, value);
  return m;
}

// The differentiation parameters of a material: every key, a tied pair as one.
std::vector<std::vector<std::string>> Parameters(const Material& m) {
  std::vector<std::vector<std::string>> all;
  for (const std::string& key : m.Keys()) {
    const std::string tied = m.TiedKey(key);
    if (key == "viscous.c2" && !tied.empty()) continue;  // with equilibrium.c2
    all.push_back(tied.empty() ? std::vector<std::string>{key} : std::vector<std::string>{key, tied});
  }
  return all;
}

struct Record {
  std::string name;
  LoadingHistory::Loading loading;
  LoadingHistory history;
};

// Load, unload, reload past the first maximum with rows just below and just
// above it, a hold: controls per mode from one stretch-like path.
LoadingHistory PathHistory(const LoadingHistory::Loading& loading) {
  LoadingHistory history(loading, "path");
  std::vector<double> path;
  for (int i = 0; i <= 12; ++i) path.push_back(1.0 + 0.025 * i);   // to 1.3
  for (int i = 1; i <= 8; ++i) path.push_back(1.3 - 0.025 * i);    // to 1.1
  for (int i = 1; i <= 7; ++i) path.push_back(1.1 + 0.025 * i);    // to 1.275
  path.push_back(1.3 - 1e-4);
  path.push_back(1.3 + 1e-4);
  path.push_back(1.33);
  for (int i = 0; i < 6; ++i) path.push_back(1.33);                 // hold
  const double dt = loading.response == Response::Full ? 0.15 : 0.0;
  double time = 0.0;
  for (double s : path) {
    double controls[9];
    switch (loading.mode) {
      case TestMode::Biaxial: controls[0] = s; controls[1] = 1.0 + 0.6 * (s - 1.0); break;
      case TestMode::SimpleShear: controls[0] = 2.0 * (s - 1.0); break;
      case TestMode::General: {
        // Stretch with shear, det F = 1, not symmetric.
        const double g = 0.8 * (s - 1.0);
        const double f[9] = {s, g, 0.0, 0.1 * g, 1.0 / s + 0.1 * g * g * s / s, 0.0, 0.0, 0.0, 1.0};
        for (int k = 0; k < 9; ++k) controls[k] = f[k];
        // det of the upper 2x2 must be 1: F22 = (1 + F12 F21) / F11
        controls[4] = (1.0 + controls[1] * controls[3]) / controls[0];
        break;
      }
      default: controls[0] = s; break;
    }
    history.Append(time, dt, controls);
    time += dt;
  }
  return history;
}

std::vector<Record> Records() {
  std::vector<Record> all;
  for (TestMode mode : TestModes::All()) {
    LoadingHistory::Loading loading;
    loading.mode = mode;
    if (mode == TestMode::General) loading.freeFace = 2;
    all.push_back({TestModes::Name(mode), loading, PathHistory(loading)});
  }
  for (Response response : {Response::Equilibrium, Response::Instantaneous}) {
    LoadingHistory::Loading loading;
    loading.response = response;
    all.push_back({std::string("uniaxial/") + TestModes::Name(response), loading, PathHistory(loading)});
    loading.mode = TestMode::PureShear;
    all.push_back({std::string("pure-shear/") + TestModes::Name(response), loading, PathHistory(loading)});
  }
  LoadingHistory::Loading general;
  general.mode = TestMode::General;  // no free face
  all.push_back({"general/no free face", general, PathHistory(general)});
  return all;
}

// All nine components of every row of the records run in order on one runner.
std::vector<double> Stresses(const Material& m, const std::vector<const Record*>& records, StressMeasure measure) {
  HistoryRunner runner(m, measure);
  std::vector<double> all;
  for (const Record* r : records)
    runner.Run(r->history, [&](std::size_t, const Tensor&, const Tensor& s) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) all.push_back(s[i][j]);
    });
  return all;
}

// Ridders' extrapolation of central differences (step shrinking by 1.4, a
// Richardson tableau) for each output, from one set of runs.
std::vector<double> Ridders(const Material& m, const std::vector<std::string>& keys,
                            const std::vector<const Record*>& records, StressMeasure measure) {
  constexpr int kTable = 10;
  constexpr double kShrink = 1.4, kShrink2 = kShrink * kShrink;
  const double x = m.Get(keys[0]);
  double h = 0.01 * std::fabs(x);
  std::vector<std::vector<double>> columns;  // central difference per step
  for (int i = 0; i < kTable; ++i, h /= kShrink) {
    Material up = m, down = m;
    for (const std::string& key : keys) {
      up.Set(key, x + h);
      down.Set(key, x - h);
    }
    const std::vector<double> a = Stresses(up, records, measure), b = Stresses(down, records, measure);
    std::vector<double> c(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) c[k] = (a[k] - b[k]) / (2.0 * h);
    columns.push_back(c);
  }
  std::vector<double> result(columns[0].size());
  for (std::size_t k = 0; k < result.size(); ++k) {
    double t[kTable][kTable];
    double err = HUGE_VAL, best = columns[0][k];
    t[0][0] = columns[0][k];
    for (int i = 1; i < kTable; ++i) {
      t[0][i] = columns[i][k];
      double fac = kShrink2;
      for (int j = 1; j <= i; ++j) {
        t[j][i] = (t[j - 1][i] * fac - t[j - 1][i - 1]) / (fac - 1.0);
        fac *= kShrink2;
        const double e = std::max(std::fabs(t[j][i] - t[j - 1][i]), std::fabs(t[j][i] - t[j - 1][i - 1]));
        if (e <= err) {
          err = e;
          best = t[j][i];
        }
      }
      if (std::fabs(t[i][i] - t[i - 1][i - 1]) >= 2.0 * err) break;
    }
    result[k] = best;
  }
  return result;
}

bool Viscous(const std::string& key) { return key.rfind("viscous.", 0) == 0 || key.rfind("viscosity.", 0) == 0; }

struct Exact {
  std::vector<double> stress, derivatives;  // derivatives row-major (output, parameter)
};

Exact Sensitivities(const Material& m, const std::vector<std::vector<std::string>>& parameters,
                    const std::vector<const Record*>& records, StressMeasure measure) {
  SensitivityRunner runner(m, parameters, measure);
  const int p = runner.Parameters();
  Exact e;
  for (const Record* r : records)
    runner.Run(r->history, [&](std::size_t, const double* s, const double* d) {
      e.stress.insert(e.stress.end(), s, s + 9);
      e.derivatives.insert(e.derivatives.end(), d, d + 9 * p);
    });
  return e;
}

void ExpectAgreement(const Material& m, const std::vector<const Record*>& records, StressMeasure measure) {
  const std::vector<std::vector<std::string>> parameters = Parameters(m);
  const int p = static_cast<int>(parameters.size());
  const Exact exact = Sensitivities(m, parameters, records, measure);
  const std::vector<double> stress = Stresses(m, records, measure);
  ASSERT_EQ(exact.stress.size(), stress.size());
  for (std::size_t k = 0; k < stress.size(); ++k)
    ASSERT_EQ(std::memcmp(&exact.stress[k], &stress[k], sizeof(double)), 0)
        << "output " << k << ": " << exact.stress[k] << " vs " << stress[k];
  double stressScale = 0.0;
  for (double v : stress) stressScale = std::max(stressScale, std::fabs(v));
  for (int j = 0; j < p; ++j) {
    SCOPED_TRACE(parameters[j][0]);
    const std::vector<double> ridders = Ridders(m, parameters[j], records, measure);
    double scale = 0.0, worst = 0.0;
    int nonFinite = 0;
    for (std::size_t k = 0; k < ridders.size(); ++k) {
      nonFinite += !std::isfinite(exact.derivatives[k * p + j]);
      scale = std::max(scale, std::fabs(exact.derivatives[k * p + j]));
      worst = std::max(worst, std::fabs(exact.derivatives[k * p + j] - ridders[k]));
    }
    EXPECT_EQ(nonFinite, 0);  // a NaN would pass the comparisons below
    // In a quasi-static record the viscosity acts through a step of 1e-300
    // only, and the viscous branch not at all at equilibrium: there the
    // differences show their rounding, far below the stress over the parameter.
    const double noise = 1e-10 * stressScale / std::fabs(m.Get(parameters[j][0]));
    if (records[0]->history.Timed() || !Viscous(parameters[j][0])) {
      EXPECT_GT(scale, 1e4 * noise);
    }
    EXPECT_LE(worst, 1e-7 * scale + noise) << "worst difference " << worst << " of " << scale;
  }
}

TEST(SensitivityTest, EveryLawViscosityAndSofteningInTheUniaxialChain) {
  // Two records on one runner: q and the Mullins maximum carry over.
  const std::vector<Record> records = Records();
  for (const Configuration& c : AllConfigurations()) {
    SCOPED_TRACE(Label(c));
    ExpectAgreement(MaterialOf(c), {&records[0], &records[0]}, StressMeasure::PK1);
  }
}

TEST(SensitivityTest, EveryModeResponseAndMeasure) {
  const std::vector<Record> records = Records();
  const Configuration materials[] = {{Law::Humphrey, Form::Panda, true}, {Law::Yeoh, Form::Haupt, true},
                                     {Law::NeoHookean, Form::Constant, false}};
  for (const Configuration& c : materials)
    for (const Record& r : records)
      for (StressMeasure measure : {StressMeasure::Cauchy, StressMeasure::PK1, StressMeasure::PK2,
                                    StressMeasure::Nominal}) {
        SCOPED_TRACE(Label(c) + " " + r.name + " " + TestModes::Name(measure));
        ExpectAgreement(MaterialOf(c), {&r}, measure);
      }
}

}  // namespace
