// The nine numerical cases, registered with UnitTest++ in their run order.
// Each case writes tab-separated records under ./output/<case name>/.

#include <UnitTest++/UnitTest++.h>

#include <cmath>
#include <ostream>

#include "CaseOutput.h"

// ---------------------------------------------------------------------------
// One-dimensional standard linear solid: spring E1 in parallel with a Maxwell
// arm (spring E2, dashpot eta). Closed-form histories.
// ---------------------------------------------------------------------------

TEST(SLSModelAnalyticalSolutionStressRelaxation) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Time_Strain_Stress.txt");

  const double E1 = 12.0;
  const double E2 = 12.0;
  const double eta = 20.0;
  const double dt = 0.1;
  const double tau_eps = eta / E2;
  const double tau_sigma = (E1 / E2 + 1) * (eta / E1);

  const double LoadingTime = 1.0;
  const double HoldingTime = 19.0;
  const double SimulationTime = LoadingTime + HoldingTime;
  const unsigned int npt_time = SimulationTime / dt;
  const double PeakStrain = 0.01;
  const double StrainRate = PeakStrain / LoadingTime;
  const double PeakStress = (-E1 * StrainRate) * (tau_sigma - tau_eps) * exp(-LoadingTime / tau_eps) +
                            E1 * PeakStrain + (tau_sigma - tau_eps) * (E1 * StrainRate);
  const double Const_C = (PeakStress - E1 * PeakStrain) * exp(LoadingTime / tau_eps);

  for (unsigned int loop = 0; loop <= npt_time; ++loop) {
    const double time = loop * dt;
    double Strain, Stress;
    if (LoadingTime >= time) {
      Strain = StrainRate * time;
      Stress = (-E1 * StrainRate) * (tau_sigma - tau_eps) * exp(-time / tau_eps) + E1 * Strain +
               (tau_sigma - tau_eps) * (E1 * StrainRate);
    } else {
      Strain = PeakStrain;
      Stress = E1 * PeakStrain + Const_C * exp(-time / tau_eps);
    }
    outputFile1 << time << "\t" << Strain << "\t" << Stress << std::endl;
  }
}

TEST(SLSModelAnalyticalSolutionCreeping) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Time_Strain_Stress.txt");

  const double E1 = 12.0;
  const double E2 = 12.0;
  const double eta = 20.0;
  const double dt = 0.1;
  const double tau_eps = eta / E2;
  const double tau_sigma = (E1 / E2 + 1) * (eta / E1);

  const double LoadingTime = 1.0;
  const double HoldingTime = 19.0;
  const double SimulationTime = LoadingTime + HoldingTime;
  const unsigned int npt_time = SimulationTime / dt;
  const double PeakStress = 0.12;
  const double StressRate = PeakStress / LoadingTime;
  const double PeakStrain = (-(StressRate / E1)) * (tau_eps - tau_sigma) * exp(-LoadingTime / tau_sigma) +
                            PeakStress / E1 + (tau_eps - tau_sigma) * (StressRate / E1);
  const double Const_C = (PeakStrain - PeakStress / E1) * exp(LoadingTime / tau_sigma);

  // Stress is prescribed here; the columns stay time, strain, stress.
  for (unsigned int loop = 0; loop <= npt_time; ++loop) {
    const double time = loop * dt;
    double Strain, Stress;
    if (LoadingTime >= time) {
      Stress = StressRate * time;
      Strain = (-(StressRate / E1)) * (tau_eps - tau_sigma) * exp(-time / tau_sigma) + Stress / E1 +
               (tau_eps - tau_sigma) * (StressRate / E1);
    } else {
      Stress = PeakStress;
      Strain = PeakStress / E1 + Const_C * exp(-time / tau_sigma);
    }
    outputFile1 << time << "\t" << Strain << "\t" << Stress << std::endl;
  }
}

TEST(SLSModelAnalyticalSolutionCyclicLoad) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Time_Strain_Stress.txt");

  const double E1 = 12.0;
  const double E2 = 12.0;
  const double eta = 20.0;
  const double dt = 0.1;
  const double tau_eps = eta / E2;
  const double tau_sigma = (E1 / E2 + 1) * (eta / E1);

  const double SimulationTime = 8.0;
  const unsigned int npt_time = SimulationTime / dt;
  const double PeakStrain = 0.01;
  const double omega = 1.5705;
  const double Const_A = ((tau_sigma - tau_eps) * (E1 * PeakStrain * omega)) /
                         ((tau_eps * omega) * (tau_eps * omega) + 1);
  const double Const_B = (tau_sigma - (tau_sigma - tau_eps) / ((tau_eps * omega) * (tau_eps * omega) + 1)) *
                         (E1 * PeakStrain / tau_eps);

  // The exponential is the start-up transient of the Maxwell arm.
  for (unsigned int loop = 0; loop <= npt_time; ++loop) {
    const double time = loop * dt;
    const double Strain = PeakStrain * sin(omega * time);
    const double Stress =
        Const_A * cos(omega * time) + (-Const_A) * exp(-time / tau_eps) + Const_B * sin(omega * time);
    outputFile1 << time << "\t" << Strain << "\t" << Stress << std::endl;
  }
}
