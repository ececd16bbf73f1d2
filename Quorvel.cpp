// The nine numerical cases, registered with UnitTest++ in their run order.
// Each case writes tab-separated records under ./output/<case name>/.

#include <UnitTest++/UnitTest++.h>

#include <cmath>
#include <ostream>

#include "CaseOutput.h"
#include "FNVModel.h"
#include "HelperFunction.h"

// ---------------------------------------------------------------------------
// One-dimensional standard linear solid: spring E1 in parallel with a Maxwell
// arm (spring E2, dashpot eta). Closed-form histories.
// ---------------------------------------------------------------------------

namespace sls {
constexpr double E1 = 12.0;
constexpr double E2 = 12.0;
constexpr double eta = 20.0;
constexpr double dt = 0.1;                                // time between samples
constexpr double tau_eps = eta / E2;                      // relaxation time, strain held
constexpr double tau_sigma = (E1 / E2 + 1) * (eta / E1);  // retardation time, stress held
}  // namespace sls

TEST(SLSModelAnalyticalSolutionStressRelaxation) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Time_Strain_Stress.txt");

  using namespace sls;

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

  using namespace sls;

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

  using namespace sls;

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

// ---------------------------------------------------------------------------
// Thick-walled incompressible neo-Hookean tube at axial stretch lambda: radial
// equilibrium integrated in closed form. A reference ring sector whose wall
// spans K times less angle than the current one carries residual stress.
// ---------------------------------------------------------------------------

namespace {

struct TubeWall {
  double rad_A;       // inner radius, reference state
  double rad_a;       // inner radius, current state
  double K;           // current over reference angle spanned by the wall
  double lambda;      // axial stretch
  double material_c;  // neo-Hookean constant
  bool pressurised;   // whether InternalPressure enters the radial stress
  double InternalPressure;
};

// Writes one sample: the first column, then radial, hoop and axial stress at
// reference radius R and current radius r.
void WriteTubeSample(std::ostream& out, double firstColumn, const TubeWall& w, double R, double r) {
  const double K = w.K;
  const double lambda = w.lambda;
  const double Rstretch = (R / r) * (1 / (K * lambda));
  const double Tstretch = K * r / R;
  const double Zstretch = lambda;

  double Rstress = (2 * w.material_c / lambda) *
                   ((K * log(R / w.rad_A) - (1 / K) * log(r / w.rad_a)) +
                    ((w.rad_A * w.rad_A - K * lambda * w.rad_a * w.rad_a) / (2 * K * K * lambda)) *
                        (1 / (r * r) - 1 / (w.rad_a * w.rad_a)));
  if (w.pressurised) Rstress = Rstress + w.InternalPressure;

  const double Tstress = (Tstretch * Tstretch - Rstretch * Rstretch) * (2 * w.material_c) + Rstress;
  const double Zstress = (Zstretch * Zstretch - Rstretch * Rstretch) * (2 * w.material_c) + Rstress;
  out << firstColumn << "\t" << Rstress << "\t" << Tstress << "\t" << Zstress << std::endl;
}

// Samples the wall at reference radii rad_A, rad_A + dR, ... and maps each to
// its current radius by incompressibility, K·lambda·(r² − a²) = R² − A².
void WriteProfileOverReferenceRadius(std::ostream& out, const TubeWall& w, double rad_B, double dR,
                                     bool writeCurrentRadius) {
  const unsigned int npt_space = (rad_B - w.rad_A) / dR;
  for (unsigned int loop = 0; loop <= npt_space; ++loop) {
    const double R = loop * dR + w.rad_A;
    const double r = sqrt((R * R - w.rad_A * w.rad_A) * (1 / (w.K * w.lambda)) + w.rad_a * w.rad_a);
    WriteTubeSample(out, writeCurrentRadius ? r : R, w, R, r);
  }
}

}  // namespace

// A stress-free closed tube (K = 1) inflated by internal pressure.
TEST(HyperelasticCylinderInflation) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Radius_RTZStress.txt");

  //                    rad_A  rad_a   K    lambda material_c pressurised InternalPressure
  const TubeWall wall = {0.35,  0.9847, 1.0, 1.0,   10.0,      true,       -20.0};
  const double rad_B = 1.1;
  const double dR = 0.01;

  WriteProfileOverReferenceRadius(outputFile1, wall, rad_B, dR, false);
}

// A ring sector of opening angle alpha closed into a tube, then inflated.
TEST(HyperelasticCylinderInflationWithResidual) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Radius_RTZStress.txt");

  const double alpha = 5.234999999999999;
  //                    rad_A  rad_a   K                         lambda material_c pressurised InternalPressure
  const TubeWall wall = {3.433, 0.6525, 6.282 / (6.282 - alpha), 1.0,   10.0,      true,       -20.0};
  const double rad_B = 4.279;
  const double dR = 0.01;

  WriteProfileOverReferenceRadius(outputFile1, wall, rad_B, dR, true);
}

// The same closed sector without pressure: residual stress only.
TEST(HyperelasticCylinderWithResidual) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Radius_RTZStress.txt");

  const double alpha = 5.234999999999999;
  //                    rad_A  rad_a   K                         lambda material_c pressurised InternalPressure
  const TubeWall wall = {3.433, 0.35,   6.282 / (6.282 - alpha), 1.0,   10.0,      true,       0.0};
  const double rad_B = 4.279;
  const double dR = 0.01;

  WriteProfileOverReferenceRadius(outputFile1, wall, rad_B, dR, true);
}

// A strongly curved sector (theta) bent out to an almost flat one (alpha),
// sampled over the current radius.
TEST(LongitudinalResidualStress) {
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Radius_RTZStress.txt");

  const double theta = 1.7453292777777778;
  const double alpha = 0.0017453292777777777;
  //                    rad_A  rad_a    K              lambda material_c pressurised InternalPressure
  const TubeWall wall = {0.744, 1145.25, alpha / theta, 1.0,   10.0,      false,      0.0};
  const double rad_b = 1146.0;
  const double dr = 0.01;

  const unsigned int npt_space = (rad_b - wall.rad_a) / dr;
  for (unsigned int loop = 0; loop <= npt_space; ++loop) {
    const double r = loop * dr + wall.rad_a;
    const double R = sqrt((r * r - wall.rad_a * wall.rad_a) * (wall.K * wall.lambda) + wall.rad_A * wall.rad_A);
    WriteTubeSample(outputFile1, r, wall, R, r);
  }
}

// ---------------------------------------------------------------------------
// Finite viscoelastic model histories (Humphrey law, nonlinear viscosity).
// ---------------------------------------------------------------------------

// Three cycles of a triangular uniaxial stretch 1 -> 1.5323 -> 1, with
// Mullins softening; axial first Piola-Kirchhoff stress.
TEST(Fig3aCyclicLoading) {
  HelperFunction HObj;
  FNVModel fnvObj;
  CaseOutput output(m_details);
  std::ostream& outputFile1 = output.Open("Time_F_S.txt");

  const double dt = 0.1;
  const double time_onecycle = 66.0;
  const int NumCycle = 3;
  const double time_simulation = NumCycle * time_onecycle;
  const int num_step_time = time_simulation / dt;
  const double FinalStretch = 1.5323;
  const double pi = 3.141592;
  const double amp = FinalStretch - 1;

  Vector NonlinearViscosity = {41.19078, 5.0975, 0.83, 0.3676, 304.505, 2.9683};
  Vector MullinsParam = {4.4756, 8.0, 0.1};
  fnvObj.SetHumphreyMaterialParams(0.0001, 10.4027, 0.29269, 10.4027, NonlinearViscosity, MullinsParam);

  Tensor F = HObj.Identity(3.0);
  Tensor F_old = HObj.Identity(3.0);
  Tensor Be = HObj.Identity(3.0);
  Tensor Soe(3, Vector(3, 0.0));

  for (int step = 0; step <= num_step_time; ++step) {
    const double time = step * dt;
    // Fold into the current cycle; the end of a cycle stays at 66, not 0.
    double time_reduced = time;
    while (time_reduced > time_onecycle) time_reduced = time_reduced - time_onecycle;

    // asin(sin(x)) is a triangle wave between -pi/2 and pi/2.
    F[0][0] = (1 + FinalStretch) / 2 + (amp / pi) * asin(sin((2 * pi / time_onecycle) * time_reduced - pi / 2));
    F[1][1] = 1 / sqrt(F[0][0]);
    F[2][2] = F[1][1];

    Tensor PassiveStress(3, Vector(3, 0.0));
    fnvObj.CalculateStress(F, F_old, Soe, Be, dt, PassiveStress, FNVModel::PK1Stress, FNVModel::UniaxialLoading);
    outputFile1 << time << "\t" << F[0][0] << "\t" << PassiveStress[0][0] << "\t" << std::endl;
  }
  output.Close();
}

// Three uniaxial compression relaxation runs on one model object (its
// viscosity variable carries over from run to run): the stretch ramps at
// 0.01/s to 0.9, 0.8, 0.7 and is held to 300 s; axial Cauchy stress.
TEST(Fig3bMultipleStressRelaxation) {
  HelperFunction HObj;
  FNVModel fnvObj;
  CaseOutput output(m_details);
  std::ostream* const outputFiles[3] = {&output.Open("1Time_F_S_Varnel.txt"),
                                        &output.Open("2Time_F_S_Varnel.txt"),
                                        &output.Open("3Time_F_S_Varnel.txt")};

  Vector NonlinearViscosity = {1.226, 6.026, 1.004, 0.097, 0.137, 0.01};
  fnvObj.SetHumphreyMaterialParams(0.058, 2.95, 0.1373, 2.95, NonlinearViscosity);

  for (int step = 0; step < 3; ++step) {
    const double dt = 0.1;
    const double time_simulation = 300.0;
    const double num_step_time = time_simulation / dt;
    const double time_loading = (step + 1) * 10.0;

    Tensor F = HObj.Identity(3.0);
    Tensor F_old = HObj.Identity(3.0);
    Tensor Be = HObj.Identity(3.0);
    Tensor Soe(3, Vector(3, 0.0));

    for (unsigned int iii = 0; iii < num_step_time; ++iii) {
      const double time = iii * dt;
      if (time <= time_loading) F[0][0] = 1 - (0.1 * (step + 1)) * (time / time_loading);
      F[1][1] = 1 / sqrt(F[0][0]);
      F[2][2] = F[1][1];

      Tensor PassiveStress(3, Vector(3, 0.0));
      fnvObj.CalculateStress(F, F_old, Soe, Be, dt, PassiveStress, FNVModel::CauchyStress,
                             FNVModel::UniaxialLoading);
      *outputFiles[step] << time << "\t" << F[0][0] << "\t" << PassiveStress[0][0] << std::endl;
    }
  }
  output.Close();
}
