// The user material called as an Abaqus-like solver calls it: the single
// element of UmatHost under mixed boundary conditions (Newton on DDSDDE),
// its large-bulk-modulus limit against the runner of fnv drive, many threads
// at once, and the route of every call that cannot be computed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HistoryRunner.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "SolverUpdate.h"
#include "Umat.h"
#include "UmatHost.h"

namespace {

// Counts calls of xit_ over the whole test program. It is atomic because ThreadsGiveTheSameResults
// calls the material from several threads, and Call uses differences of it, never its absolute
// value.
std::atomic<int> xitCalls{0};

}  // namespace

// The solver's XIT, here one that only counts: the adapter's stop route
// calls it and returns (the route without it, std::abort, is UmatAbortTest's).
extern "C" void xit_() { ++xitCalls; }

namespace {

using Free = UmatHost::Free;

Material NeoHookeanConstant() {  // c1 0.5, viscous c1 1, eta 2: mu0 = 3
  Material m;
  m.law = Material::Law::NeoHookean;
  m.viscosity = Material::Viscosity::Constant;
  m.Set("equilibrium.c1", 0.5);
  m.Set("viscous.c1", 1.0);
  m.Set("viscosity.eta", 2.0);
  return m;
}

// The stiffest of the three materials and the only one with softening switched on, so it takes the
// tests through the exponential law and the nonlinear viscosity together.
Material CyclicExample() {  // examples/cyclic-loading.toml
  Material m;
  m.law = Material::Law::Humphrey;
  m.viscosity = Material::Viscosity::Panda;
  m.mullins = true;
  const std::pair<const char*, double> values[] = {
      {"equilibrium.c1", 0.0001}, {"equilibrium.c2", 10.4027}, {"viscous.c1", 0.29269},
      {"viscous.c2", 10.4027},    {"viscosity.mu", 41.19078},  {"viscosity.xi", 5.0975},
      {"viscosity.tau_max", 0.83}, {"viscosity.tau_min", 0.3676}, {"viscosity.tau_q", 304.505},
      {"viscosity.zeta", 2.9683}, {"mullins.alpha", 4.4756},  {"mullins.beta", 8.0},
      {"mullins.gamma", 0.1}};
  for (const auto& [key, value] : values) m.Set(key, value);
  return m;
}

// Has no viscous branch, so its stress does not depend on the time step and the tests see the
// elastic part of the tangent alone.
Material YeohRubber() {  // hyperelastic, examples/yeoh-rubber.toml
  Material m;
  m.law = Material::Law::Yeoh;
  m.viscosity = Material::Viscosity::None;
  m.Set("equilibrium.c1", 0.3);
  m.Set("equilibrium.c2", 0.015);
  return m;
}

// 2 W1 of both branches at rest.
double ShearModulus(const Material& m) {
  const Material::ModelValues v = m.ForModel();
  // The exponential Humphrey law has the slope c1 c2 at rest, where the other laws have c1. For
  // NeoHookeanConstant this is 2 (0.5 + 1.0) = 3. The tests use the result to choose K and the
  // host's residual scale.
  return m.law == Material::Law::Humphrey ? 2.0 * (v.c1e * v.c2e + v.c1oe * v.c2oe) : 2.0 * (v.c1e + v.c1oe);
}

// The PROPS array as umat_ takes it. The bulk modulus comes as an argument of its own because the
// tests vary it for one and the same material.
std::vector<double> Props(const Material& m, double bulkModulus) {
  std::vector<double> props(SolverLayout::kProps);
  SolverParameters::FromMaterial(m, bulkModulus).ToProps(props.data());
  return props;
}

// A loading of the element: the mode of fnv drive it matches, its free
// components, and F (prescribed part) and the drive's controls at s in [0, 1].
struct Loading {
  const char* name;
  TestMode mode;
  std::vector<Free> free;
  // Step reads only the prescribed components of this tensor; the entries at free positions are
  // ignored and Newton finds them.
  std::function<Tensor3(double)> F;
  std::function<std::vector<double>(double)> controls;
};

// The five loadings at a common amplitude. With 0.5 the stretches peak at 1.5 and the simple shear
// at 2 * 0.5 = 1. The lambdas capture the amplitude by value, since they outlive this call.
std::vector<Loading> Loadings(double amplitude) {
  const double a = amplitude;
  auto diag = [](double x, double y, double z) { return Tensor3{{{x, 0, 0}, {0, y, 0}, {0, 0, z}}}; };
  return {
      {"uniaxial", TestMode::Uniaxial, {{1, 1}, {2, 2}},
       [=](double s) { return diag(1 + a * s, 1 / std::sqrt(1 + a * s), 1 / std::sqrt(1 + a * s)); },
       [=](double s) { return std::vector<double>{1 + a * s}; }},
      {"equibiaxial", TestMode::Equibiaxial, {{2, 2}},
       [=](double s) { return diag(1 + a * s, 1 + a * s, 1 / ((1 + a * s) * (1 + a * s))); },
       [=](double s) { return std::vector<double>{1 + a * s}; }},
      {"pure-shear", TestMode::PureShear, {{2, 2}},
       [=](double s) { return diag(1 + a * s, 1, 1 / (1 + a * s)); },
       [=](double s) { return std::vector<double>{1 + a * s}; }},
      {"simple-shear", TestMode::SimpleShear, {{2, 2}},
       [=](double s) { return Tensor3{{{1, 2 * a * s, 0}, {0, 1, 0}, {0, 0, 1}}}; },
       [=](double s) { return std::vector<double>{2 * a * s}; }},
      // det F = l m n: F33 free, and F31 couples it to the shear columns.
      {"general", TestMode::General, {{2, 2}},
       [=](double s) {
         // For a s = 0.5 this gives l = 1.5, m = 0.85 and F33 = 1 / 1.275 = 0.784, so the volume
         // stays the same, as the incompressible drive needs.
         const double l = 1 + a * s, m = 1 - 0.3 * a * s;
         return Tensor3{{{l, a * s, 0}, {0, m, 0}, {0.6 * a * s, 0, 1 / (l * m)}}};
       },
       [=](double s) {
         const double l = 1 + a * s, m = 1 - 0.3 * a * s;
         // The nine components of F row by row, the same tensor as above; the other modes pass
         // their one stretch or shear instead.
         return std::vector<double>{l, a * s, 0, 0, m, 0, 0.6 * a * s, 0, 1 / (l * m)};
       }},
  };
}

// Load up and back: s = sin(pi t / T).
double Path(double t, double T) { return std::sin(3.141592653589793 * t / T); }

// What one loading of the host gives: an entry of stress and of residuals for each converged
// increment. After a failure both lists are shorter than the number of steps.
struct HostRun {
  std::vector<Tensor3> stress;
  std::vector<std::vector<double>> residuals;  // Newton's, per increment
  bool converged = true;
};

// Takes the element along the load path in equal time steps, recording the stress at t = k T /
// steps for k = 1 up to steps. RunDrive uses the same times, so entry r of both results belongs to
// the same instant.
HostRun RunHost(const std::vector<double>& props, const Loading& loading, double T, int steps, double scale) {
  UmatHost host(props);
  host.scale = scale;
  HostRun run;
  const double dt = T / steps;
  for (int k = 1; k <= steps; ++k) {
    const UmatHost::Increment increment = host.Step(loading.F(Path(k * dt, T)), dt, loading.free);
    run.converged = run.converged && increment.converged;
    // The next increment would start from a partly covered one, so its stress would no longer
    // belong to the time it is recorded under.
    if (!increment.converged) break;
    run.residuals.push_back(increment.residuals);
    run.stress.push_back(UmatHost::Tensor(host.Stress()));
  }
  return run;
}

// The reference solution: the same loading through the incompressible runner, given as controls
// rather than as an element with free components.
std::vector<Tensor3> RunDrive(const Material& material, const Loading& loading, double T, int steps) {
  LoadingHistory::Loading how;
  how.mode = loading.mode;
  // The general mode has to be told which face is free; index 2 matches the free component {2, 2}
  // of that loading. The other modes are passed -1.
  how.freeFace = loading.mode == TestMode::General ? 2 : -1;
  LoadingHistory history(how, "test");
  const double dt = T / steps;
  for (int k = 1; k <= steps; ++k) {
    const std::vector<double> controls = loading.controls(Path(k * dt, T));
    history.Append(k * dt, dt, controls.data());
  }
  // Cauchy stress, because that is what umat_ returns and Difference compares component by
  // component.
  HistoryRunner runner(material, HistoryRunner::Measure::Cauchy);
  std::vector<Tensor3> out;
  runner.Run(history, [&](std::size_t, const Tensor&, const Tensor& s) {
    Tensor3 t{};
    // Copied into the host's tensor type so that both runs can be compared by Difference.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = s[i][j];
    out.push_back(t);
  });
  return out;
}

// Largest difference of the stresses over the largest stress.
double Difference(const std::vector<Tensor3>& a, const std::vector<Tensor3>& b) {
  // The scale is the peak of b over the whole run, not the value at each instant, so moments where
  // the stress passes near zero do not inflate the result. b is the reference and must hold a
  // stress other than zero, or the division gives no number.
  double difference = 0.0, largest = 0.0;
  // Stops at the shorter run; callers check convergence first, so that a run cut short is not
  // mistaken for agreement.
  for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        difference = std::max(difference, std::abs(a[r][i][j] - b[r][i][j]));
        largest = std::max(largest, std::abs(b[r][i][j]));
      }
  return difference / largest;
}

// Newton on DDSDDE converges quadratically in every loading: whenever a
// residual is well above round-off, the next is below C e^2.
TEST(UmatHost, NewtonConvergesQuadratically) {
  for (const Material& material : {NeoHookeanConstant(), CyclicExample(), YeohRubber()}) {
    const double mu = ShearModulus(material);
    for (const Loading& loading : Loadings(0.5)) {
      SCOPED_TRACE(std::string(Material::LawName(material.law)) + " " + loading.name);
      // Eight increments of 0.25 s make the steps large enough for Newton to need several
      // iterations. Measuring residuals against at least mu keeps them meaningful when the
      // stresses are small.
      const HostRun run = RunHost(Props(material, 1e3 * mu), loading, 2.0, 8, mu);
      ASSERT_TRUE(run.converged);
      int pairs = 0;
      double worst = 0.0;
      std::string sequences;
      for (const std::vector<double>& e : run.residuals) {
        char text[32];
        for (double x : e) {
          std::snprintf(text, sizeof text, " %.3g", x);
          sequences += text;
        }
        sequences += " |";
        // The last residual has no successor to compare with. Writing k + 1 < size rather than k <
        // size - 1 keeps the unsigned arithmetic right for an empty list.
        for (std::size_t k = 0; k + 1 < e.size(); ++k) {
          // At 1e-6 the bound tested below, 10 e^2, has come down to 1e-11, the tolerance at which
          // Step stops.
          if (e[k] < 1e-6) continue;  // the next one is at round-off
          // The constant C of e_k+1 = C e_k^2. A step from 1e-3 to 5e-6 gives 5 and passes, while
          // one from 1e-3 to 1e-4, as linear convergence would give, yields 100 and fails.
          worst = std::max(worst, e[k + 1] / (e[k] * e[k]));
          ++pairs;
        }
      }
      // Without enough pairs the bound on worst would hold for want of data, since worst starts at
      // 0.
      EXPECT_GT(pairs, 3) << sequences;
      EXPECT_LT(worst, 10.0) << "e_k+1 / e_k^2 up to " << worst << "; residuals per increment:" << sequences;
      if (loading.mode == TestMode::General && material.law == Material::Law::NeoHookean)
        std::printf("Newton residuals (neo-hookean, general history), per increment:%s\n", sequences.c_str());
    }
  }
}

// As K grows the element's stresses approach fnv drive's (incompressible, the
// pressure of the free faces removed) at the rate mu / K, in every loading.
// mu is the shear modulus at rest; the Humphrey material (exponent 10.4)
// stiffens a hundredfold by a stretch of 1.3, so it is loaded less for the
// same mu / K.
TEST(UmatHost, LargeBulkModulusApproachesDriveAtRateMuOverK) {
  for (const Material& material : {YeohRubber(), NeoHookeanConstant(), CyclicExample()}) {
    const double mu = ShearModulus(material);
    // The peak stretch is 1.1 for the Humphrey material and 1.3 for the others.
    const double amplitude = material.law == Material::Law::Humphrey ? 0.1 : 0.3;
    for (const Loading& loading : Loadings(amplitude)) {
      SCOPED_TRACE(std::string(Material::LawName(material.law)) + " " + loading.name);
      // Steps of 0.01 s on both sides, fine enough that the difference measured is meant to come
      // from K and not from the time stepping.
      const int steps = 400;
      const std::vector<Tensor3> drive = RunDrive(material, loading, 4.0, steps);
      std::vector<double> d;
      // Two ratios a factor of ten apart, so that their differences to the drive reveal the rate
      // and not just the size of the error.
      for (double ratio : {1e2, 1e3}) {
        // mu as residual scale keeps the tolerance tied to the shear stresses; it does not loosen
        // when K grows.
        const HostRun run = RunHost(Props(material, ratio * mu), loading, 4.0, steps, mu);
        ASSERT_TRUE(run.converged);
        d.push_back(Difference(run.stress, drive));
      }
      std::printf("%s %s: K = 1e2 mu: %.3g, K = 1e3 mu: %.3g\n", Material::LawName(material.law), loading.name, d[0], d[1]);
      // The size alone is not enough: a wrong limit could still be near the drive, which the two
      // bounds on the ratio rule out.
      EXPECT_LT(d[1], 1e-2) << d[0] << " " << d[1];
      // An error proportional to mu / K falls tenfold between the two runs. The bounds 5 and 20
      // leave a factor of two either way for higher-order terms and the time-stepping error, while
      // an error that does not depend on K would give a ratio near 1.
      EXPECT_GT(d[0] / d[1], 5.0) << d[0] << " " << d[1];
      EXPECT_LT(d[0] / d[1], 20.0) << d[0] << " " << d[1];
    }
  }
}

// An increment far beyond the update's sub-step limit: the material asks for
// a smaller one through PNEWDT, the host takes it, and a hold of 10^4 s
// (5000 relaxation times) ends on the equilibrium branch alone: the stress
// of the hyperelastic material with the same equilibrium coefficients.
TEST(UmatHost, ACutBackRequestIsTakenAndAHoldRelaxesToEquilibrium) {
  const Material viscous = NeoHookeanConstant();
  Material equilibrium = viscous;
  // Only the kind of viscosity changes; the equilibrium coefficients stay those of the viscous
  // material, which makes its stress the limit to compare with.
  equilibrium.viscosity = Material::Viscosity::None;
  const double K = 3e3;
  const Tensor3 stretched{{{1.2, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Both lateral faces are free, so the lateral stretch has to settle during the hold too and is
  // compared at the end.
  const std::vector<Free> lateral = {{1, 1}, {2, 2}};
  UmatHost host(Props(viscous, K)), reference(Props(equilibrium, K));
  ASSERT_TRUE(host.Step(stretched, 0.1, lateral).converged);
  // Copied now, because Stress() refers to the host's current stress and the hold below changes
  // it.
  const double loaded = host.Stress()[0];
  // The target is the stretch already reached, so the prescribed component stands still and only
  // time passes.
  const UmatHost::Increment hold = host.Step(stretched, 1e4, lateral);
  ASSERT_TRUE(hold.converged);
  EXPECT_GT(hold.cutBacks, 0);
  // Step adds up the time of its converged parts. The full sum shows that the cut-backs split the
  // hold without losing or repeating any of it.
  EXPECT_DOUBLE_EQ(host.Time(), 0.1 + 1e4);
  // The reference has no memory of rate, so one increment of any length gives its final stress.
  ASSERT_TRUE(reference.Step(stretched, 0.1, lateral).converged);
  EXPECT_GT(loaded, 1.5 * reference.Stress()[0]);  // the overstress was there
  // The tolerance is near round-off, which is possible only if the viscous branch has relaxed
  // completely and both Newton solutions are converged.
  EXPECT_NEAR(host.Stress()[0], reference.Stress()[0], 1e-12 * reference.Stress()[0]);
  EXPECT_NEAR(host.F()[1][1], reference.F()[1][1], 1e-12);
  // The dissipated energy grew over the hold.
  EXPECT_GT(host.State()[10], 0.0);
}

// Many threads calling the material at once, each on its own points, get
// the same bits as one thread calling it for every point in turn.
TEST(UmatHost, ThreadsGiveTheSameResults) {
  const std::vector<Loading> loadings = Loadings(0.4);
  const std::vector<Material> materials = {NeoHookeanConstant(), CyclicExample(), YeohRubber()};
  // Point p takes material p mod 3 and loading p mod 5. As 3 and 5 have no common factor, the
  // pairs repeat only after 15 points, so the 12 used here are all different.
  const int points = 12;
  // Each call builds its own host and PROPS, and the duration depends on p, so what the threads
  // have in common is the read-only lists and whatever the material itself shares.
  auto one = [&](int p) {
    const Material& m = materials[p % materials.size()];
    return RunHost(Props(m, 1e3 * ShearModulus(m)), loadings[p % loadings.size()], 1.0 + 0.1 * p, 30, 1.0).stress;
  };
  std::vector<std::vector<Tensor3>> alone(points), together(points);
  // The serial results come first and serve as the reference.
  for (int p = 0; p < points; ++p) alone[p] = one(p);
  std::vector<std::thread> threads;
  // p is captured by value because the loop goes on changing it. Each thread assigns to its own
  // element of a vector that is already at full size, so no lock is needed; the vector may be read
  // only after the joins.
  for (int p = 0; p < points; ++p) threads.emplace_back([&, p] { together[p] = one(p); });
  for (std::thread& t : threads) t.join();
  for (int p = 0; p < points; ++p) {
    // Two runs that both failed at the first increment would compare equal as empty lists; the
    // full count of 30 excludes that.
    ASSERT_EQ(alone[p].size(), 30u);
    // Compared with == on every component and no tolerance, so a single rounding difference
    // between the runs fails.
    EXPECT_EQ(alone[p], together[p]) << "point " << p;
  }
}

// ---- Calls that cannot be computed: the message and the route.

// Standard error of a function's run, through a temporary file.
std::string CaptureStderr(const std::function<void()>& run) {
  // Sends text already buffered to the real standard error, so that it does not end up in the
  // capture. The redirection works on the file descriptor and holds for the whole process: no
  // other thread should write to standard error meanwhile, and run has to return normally for the
  // descriptor to be restored.
  std::fflush(stderr);
  char path[] = "/tmp/umat-stderr-XXXXXX";
  const int fd = ::mkstemp(path);
  // Keeps a second descriptor for the original stream, the only way back once dup2 has replaced
  // it.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  run();
  // Pushes out what run left in the stdio buffer while the descriptor still points at the file.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  // After dup2 both descriptors share one file offset, which the writes have moved to the end, so
  // reading must first go back to the start.
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  ::unlink(path);
  return text;
}

// The inputs of one call of umat_. The defaults describe a call that succeeds, and each refused
// case alters what it needs, so a refusal can be traced to that change.
struct Arguments {
  int ntens = 6, ndi = 3, nshr = 3, nstatv = 12, nprops = 19;
  std::vector<double> props = Props(NeoHookeanConstant(), 3e3);
  std::vector<double> statev = std::vector<double>(12, 0.0);
  Tensor3 F0{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // A valid deformation, slightly compressible: det F = 1.1 * 0.96 * 0.96 = 1.014.
  Tensor3 F1{{{1.1, 0, 0}, {0, 0.96, 0}, {0, 0, 0.96}}};
  double dtime = 0.1;
  // Nonzero, so that a stress left alone can be told from one that was cleared.
  double stress0 = 0.5;  // every component of STRESS on entry
};

// What a call left behind, copied out so that the tests can check it after the arrays are gone.
struct Outcome {
  std::vector<double> stress, statev;
  double pnewdt = 1.0;
  bool othersUntouched = true;
  int xit = 0;
  std::string message;
};

// Calls umat_ once with the given arguments and records every effect the tests look at: arrays,
// PNEWDT, calls of xit_ and the message.
Outcome Call(const Arguments& a) {
  Outcome out;
  // The arrays have at least the size of a correct call even when the count passed is smaller.
  // NTENS 4 still gets 6 stresses and 36 tangent entries, so a wrong count is tested as a wrong
  // count and not as an access outside an array.
  const int size = std::max(a.ntens, 6);
  out.stress.assign(static_cast<std::size_t>(size), a.stress0);
  out.statev = a.statev;
  // The same for the state: NSTATV 11 keeps 12 entries and NSTATV 13 gets 13, the added one zero.
  out.statev.resize(static_cast<std::size_t>(std::max(a.nstatv, 12)), 0.0);
  std::vector<double> ddsdde(static_cast<std::size_t>(size * size), 0.0);
  std::vector<double> props = a.props;
  props.resize(static_cast<std::size_t>(std::max(a.nprops, 19)), 0.0);
  // A value the material is unlikely to produce by itself; finding it unchanged afterwards shows
  // that the output was not written.
  const double sentinel = 12345.0;
  double sse = sentinel, spd = sentinel, scd = 0, rpl = sentinel, ddsddt[6], drplde[6], drpldt = sentinel;
  std::fill(ddsddt, ddsddt + 6, sentinel);
  std::fill(drplde, drplde + 6, sentinel);
  double stran[6] = {}, dstran[6] = {}, time[2] = {0, 0}, temp = 0, dtemp = 0, predef = 0, dpred = 0;
  double coords[3] = {}, drot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, celent = 1, f0[9], f1[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      f0[i + 3 * j] = a.F0[i][j];
      f1[i + 3 * j] = a.F1[i][j];
    }
  const int noel = 7, npt = 3, layer = 1, kspt = 1, kstep = 1, kinc = 1;
  // Padded with blanks like a Fortran name, its length passed as the last argument. The expected
  // messages show it without the padding.
  const char name[] = "RUBBER-1                                                                        ";
  // The counter runs on through all tests, so only its increase during this call counts.
  const int before = xitCalls;
  out.message = CaptureStderr([&] {
    umat_(out.stress.data(), out.statev.data(), ddsdde.data(), &sse, &spd, &scd, &rpl, ddsddt, drplde, &drpldt,
          stran, dstran, time, &a.dtime, &temp, &dtemp, &predef, &dpred, name, &a.ndi, &a.nshr, &a.ntens,
          &a.nstatv, props.data(), &a.nprops, coords, drot, &out.pnewdt, &celent, f0, f1, &noel, &npt, &layer,
          &kspt, &kstep, &kinc, 80);
  });
  out.xit = xitCalls - before;
  // Exact comparison is right here, since an untouched double keeps its bits. SCD starts at 0 and
  // is not among the outputs checked.
  out.othersUntouched = sse == sentinel && spd == sentinel && rpl == sentinel && drpldt == sentinel &&
                        std::all_of(ddsddt, ddsddt + 6, [&](double v) { return v == sentinel; }) &&
                        std::all_of(drplde, drplde + 6, [&](double v) { return v == sentinel; });
  return out;
}

TEST(Umat, AGoodCallWritesStressStateAndNothingElse) {
  const Arguments a;
  const Outcome out = Call(a);
  EXPECT_EQ(out.message, "");
  EXPECT_EQ(out.xit, 0);
  EXPECT_EQ(out.pnewdt, 1.0);
  EXPECT_TRUE(out.othersUntouched);
  // The state went in as zeros, which the material accepts as fresh, and comes back marked with
  // layout version 1.
  EXPECT_EQ(out.statev[0], 1.0);  // written by this layout
  // Shows that a stress was really computed and that the entry value did not just stay in place.
  EXPECT_NE(out.stress[0], a.stress0);
  for (double s : out.stress) EXPECT_TRUE(std::isfinite(s));
}

// The two answers to a call that cannot be computed: Stop ends the analysis through xit_, CutBack
// asks for a smaller increment through PNEWDT.
enum class Route { Stop, CutBack };

// Each case spoils a good call and checks the whole contract of a refusal: one message line with
// element, point, material and reason, the right route, and outputs left as they were.
TEST(Umat, EveryRefusedCallSaysWhyAndTakesItsRoute) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(Arguments&)> change;
    Route route;
    const char* says;  // a part of the rule in the message
  };
  // Wrong counts, PROPS and state take the stop route, as a smaller increment would not mend them;
  // a bad deformation or time increment takes the cut-back. The case of a non-finite state also
  // sets version 1, because version 0 means fresh and the test is after the check of a stored
  // state's values. The 1.5 shows that a code between two valid ones is refused and not rounded.
  const std::vector<Case> cases = {
      {"plane stress", [](Arguments& a) { a.ntens = 4; a.nshr = 1; }, Route::Stop, "NTENS is 4, must be 6"},
      {"two direct components", [](Arguments& a) { a.ndi = 2; }, Route::Stop, "NDI is 2, must be 3"},
      {"one shear component", [](Arguments& a) { a.nshr = 1; }, Route::Stop, "NSHR is 1, must be 3"},
      {"*DEPVAR 11", [](Arguments& a) { a.nstatv = 11; }, Route::Stop, "NSTATV is 11, must be 12"},
      {"*DEPVAR 13", [](Arguments& a) { a.nstatv = 13; }, Route::Stop, "NSTATV is 13, must be 12"},
      {"CONSTANTS=18", [](Arguments& a) { a.nprops = 18; }, Route::Stop, "NPROPS is 18, must be 19"},
      {"layout version 2", [](Arguments& a) { a.props[0] = 2; }, Route::Stop, "invalid PROPS: PROPS(1) (the layout version) must be 1"},
      {"law code 4", [](Arguments& a) { a.props[1] = 4; }, Route::Stop, "PROPS(2) (the law) must be 1"},
      {"law code 1.5", [](Arguments& a) { a.props[1] = 1.5; }, Route::Stop, "PROPS(2) (the law) must be 1"},
      {"viscosity code NaN", [](Arguments& a) { a.props[2] = nan; }, Route::Stop, "PROPS(3) (the viscosity) must be"},
      {"negative bulk modulus", [](Arguments& a) { a.props[4] = -1; }, Route::Stop, "PROPS(5) (the bulk modulus K) must be"},
      {"a used entry of another law", [](Arguments& a) { a.props[6] = 1; }, Route::Stop, "(equilibrium.c2) is not used"},
      {"softening code 2", [](Arguments& a) { a.props[3] = 2; }, Route::Stop, "PROPS(4) (the softening) must be 0"},
      {"negative viscosity", [](Arguments& a) { a.props[9] = -2; }, Route::Stop, "(viscosity.eta) breaks the material file's rules for it: rejected by the neo-hookean law: Eta, the viscosity (the constant, or mu of the nonlinear form), must be positive"},
      {"state version 7", [](Arguments& a) { a.statev[0] = 7; }, Route::Stop, "the state's layout version is neither 0 (fresh) nor 1"},
      {"state not finite", [](Arguments& a) { a.statev[0] = 1; a.statev[1] = nan; }, Route::Stop, "the state holds a value that is not a finite number"},
      {"det F_n+1 negative", [](Arguments& a) { a.F1[2][2] = -0.96; }, Route::CutBack, "det F_n+1 <= 0"},
      {"F_n+1 not finite", [](Arguments& a) { a.F1[0][1] = nan; }, Route::CutBack, "F is not finite"},
      {"DTIME not finite", [](Arguments& a) { a.dtime = nan; }, Route::CutBack, "the time increment is not finite"},
      {"beyond the sub-step limit", [](Arguments& a) { a.dtime = 1e7; a.F1[0][0] = 2; }, Route::CutBack, "more sub-steps than the limit"},
      {"NaN stress on entry, NTENS 4", [](Arguments& a) { a.ntens = 4; a.stress0 = nan; }, Route::Stop, "NTENS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh defaults for every case, so no change carries over to the next one.
    Arguments a;
    c.change(a);
    const Outcome out = Call(a);
    // With UMAT_SHOW set in the environment the messages are printed as well, so that their
    // wording can be read.
    if (std::getenv("UMAT_SHOW")) std::fputs(out.message.c_str(), stdout);
    // Exactly one newline: a refusal is neither silent nor reported twice.
    EXPECT_EQ(std::count(out.message.begin(), out.message.end(), '\n'), 1) << out.message;
    // rfind with position 0 looks only at the start, so this tests the prefix. Element 7 and point
    // 3 are the numbers passed by Call.
    EXPECT_EQ(out.message.rfind("quorvel umat: element 7, integration point 3, material RUBBER-1: ", 0), 0u)
        << out.message;
    EXPECT_NE(out.message.find(c.says), std::string::npos) << out.message;
    if (c.route == Route::Stop) {
      // Exactly one call. The xit_ defined here returns, so umat_ returns as well and its outputs
      // can be inspected after a stop.
      EXPECT_EQ(out.xit, 1);
      EXPECT_EQ(out.pnewdt, 1.0);
      EXPECT_NE(out.message.find("; stopping the analysis (XIT)\n"), std::string::npos) << out.message;
    } else {
      EXPECT_EQ(out.xit, 0);
      EXPECT_LT(out.pnewdt, 1.0);
      // A solver multiplies its increment by PNEWDT, as UmatHost::Step does; zero would give an
      // increment of no length and a negative value one that runs backwards.
      EXPECT_GT(out.pnewdt, 0.0);
      EXPECT_NE(out.message.find("; a smaller increment requested (PNEWDT "), std::string::npos) << out.message;
    }
    // Nothing committed, nothing else touched, no stress that is not finite.
    std::vector<double> state = a.statev;
    // Call may have lengthened the state with zeros, so the expected one is brought to the same
    // length.
    state.resize(out.statev.size(), 0.0);
    // NaN is unequal to itself, so an entry that went in as NaN needs the second test to count as
    // unchanged.
    for (std::size_t k = 0; k < state.size(); ++k)
      EXPECT_TRUE(out.statev[k] == state[k] || (std::isnan(out.statev[k]) && std::isnan(state[k])));
    EXPECT_TRUE(out.othersUntouched);
    // Only the NTENS components the caller declared are checked. This holds for a NaN on entry
    // too: a refused call must replace it with a finite number.
    for (int k = 0; k < std::min(a.ntens, 6); ++k) EXPECT_TRUE(std::isfinite(out.stress[static_cast<std::size_t>(k)]));
    // A finite stress on entry, in contrast, must come back exactly as it was.
    if (std::isfinite(a.stress0)) {
      for (int k = 0; k < std::min(a.ntens, 6); ++k) EXPECT_EQ(out.stress[static_cast<std::size_t>(k)], a.stress0);
    }
  }
}

// A hostile material name cannot break the message line.
TEST(Umat, TheMaterialNameIsShownOnOneLine) {
  std::vector<double> stress(6, 0.0), statev(12, 0.0), ddsdde(36, 0.0), props(19, 0.0);
  // Ten characters and 70 blanks make the usual 80. Among them are a newline, which would split
  // the message, and an escape that begins a terminal control sequence.
  std::string name = std::string("EVIL\n\x1b[2Jx") + std::string(70, ' ');
  double zero = 0, pnewdt = 1, unused[9] = {}, f[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The wrong NPROPS forces a message; the name is what is under test, so any refusal that prints
  // it would do.
  const int ndi = 3, nshr = 3, ntens = 6, nstatv = 12, nprops = 18, one = 1;
  const std::string message = CaptureStderr([&] {
    umat_(stress.data(), statev.data(), ddsdde.data(), &zero, &zero, &zero, &zero, unused, unused, &zero, unused,
          unused, unused, &zero, &zero, &zero, &zero, &zero, name.data(), &ndi, &nshr, &ntens, &nstatv,
          props.data(), &nprops, unused, unused, &pnewdt, &zero, f, f, &one, &one, &one, &one, &one, &one,
          name.size());
  });
  // The two control characters appear as \x0A and \x1B, the printable characters after the escape
  // stay as they are, and the trailing blanks are gone.
  EXPECT_EQ(message.rfind("quorvel umat: element 1, integration point 1, material EVIL\\x0A\\x1B[2Jx: NPROPS is 18", 0),
            0u)
      << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
}

}  // namespace
