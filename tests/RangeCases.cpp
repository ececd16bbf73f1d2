/*
 * Builds a table of model inputs whose numbers leave the range of double arithmetic or the
 * stability limit of the time step, each with the message expected for it. The helpers write the
 * model text, the message constants supply the wording that several cases share, and RangeCases
 * joins them with the rows of a deformation history. History then turns a case's header and rows
 * into the text of an input file. Nothing is computed here: the expected figures are literals that
 * must match the program's wording and digits exactly.
 */
#include "RangeCases.h"

namespace rangecases {

namespace {

// Takes the numbers as strings so that they reach the model text as spelled: std::to_string would
// turn 5e-324 into 0.000000.
std::string NeoHookean(const std::string& c1e, const std::string& c1oe, const std::string& eta) {
  return "law = \"neo-hookean\"\n[equilibrium]\nc1 = " + c1e + "\n[viscous]\nc1 = " + c1oe +
         "\n[viscosity]\nform = \"constant\"\neta = " + eta + "\n";
}

// Neo-Hookean (C1e 1) with a nonlinear viscosity of the values mu, xi,
// tau_max, tau_min, tau_q, zeta.
std::string Nonlinear(const std::string& form, const std::string& c1oe, const std::vector<std::string>& values,
                      const std::string& mullins = "") {
  // Values are matched to keys by position, so their order matters and there can be at most six;
  // with fewer, the last keys are left out of the text.
  const char* keys[] = {"mu", "xi", "tau_max", "tau_min", "tau_q", "zeta"};
  std::string text = "law = \"neo-hookean\"\n[equilibrium]\nc1 = 1.0\n[viscous]\nc1 = " + c1oe +
                     "\n[viscosity]\nform = \"" + form + "\"\n";
  for (std::size_t k = 0; k < values.size(); ++k) text += std::string(keys[k]) + " = " + values[k] + "\n";
  // The softening text is appended as it is, so it must bring its own [mullins] heading, or its
  // keys would land under [viscosity].
  return text + mullins;
}

// The cyclic-loading example (Humphrey, Panda viscosity, Mullins softening)
// with another xi.
std::string Cyclic(const std::string& xi) {
  return "law = \"humphrey\"\n[equilibrium]\nc1 = 0.0001\nc2 = 10.4027\n[viscous]\nc1 = 0.29269\n"
         "c2 = 10.4027\n[viscosity]\nform = \"panda\"\nmu = 41.19078\nxi = " + xi +
         "\ntau_max = 0.83\ntau_min = 0.3676\ntau_q = 304.505\nzeta = 2.9683\n[mullins]\n"
         "alpha = 4.4756\nbeta = 8.0\ngamma = 0.1\n";
}

const char* const kUniaxial = "time,stretch";
// The nine entries of F follow the time row by row, so "0 1 0 0 0 1 0 0 0 1" is the identity at
// time 0.
const char* const kMultiaxial = "t F11 F12 F13 F21 F22 F23 F31 F32 F33";

const std::string kDeformation = "the deformation of this row is out of the range of double arithmetic: ";
const std::string kViscosity = "the viscosity of this step is out of the range of double arithmetic: ";
// A positive eta can still fail: for 1.73e-310, 2/eta is about 1.2e310, beyond the largest double
// of about 1.8e308.
const std::string kNeeds = ", and the model needs eta and 2/eta positive and finite";
// The case appends dt k and then kLimit. Its figures fit k = 4 c1 / eta with the viscous c1: 4 * 1
// / 0.01 = 400 over 0.1 s gives 40, and 4 * 0.1 / 1 = 0.4 over 12 s gives 4.8.
const std::string kTooLong = "the step to this row is too long for the viscous branch: dt k = ";
const std::string kLimit = " exceeds 2.785, the stability limit of the explicit Runge-Kutta step at its relaxation rate k; use shorter steps";

}  // namespace

std::string RangeCase::History() const {
  std::string text = header + "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

std::vector<RangeCase> RangeCases() {
  // A mild stretch of 1% in 0.1 s, so that the failure comes from the material constants and not
  // from the deformation.
  const std::vector<std::string> toStretch = {"0,1", "0.1,1.01"};
  auto to = [](const std::string& stretch) { return std::vector<std::string>{"0,1", "0.1," + stretch}; };
  // The extreme values are picked so that one chosen quantity fails. At a stretch of 2e77 the
  // entry 4e154 of B is still finite, but its square in |B| overflows; at 1e200 the entry itself
  // does. In the haupt case |B| is the square root of 3 at stretch 1 and the divisor is 1, which
  // gives 1.732e-310. In the softening case the return from stretch 10 to 1 makes the power with
  // alpha 200 infinite, and beta 0 times infinity is NaN.
  return {
      // The viscosity of each form, and its reciprocal, out of range.
      {"panda viscosity underflows (xi -2000)", Cyclic("-2000"), kUniaxial, toStretch, 2,
       kViscosity + "eta = mu |B|^xi / (1/tau_k + |D|) = 0" + kNeeds},
      {"tiny time constants and modulus underflow the viscosity",
       Nonlinear("panda", "0.5", {"1e-300", "1", "1e-300", "1e-300", "1", "0"}), kUniaxial, toStretch, 2,
       kViscosity + "eta = mu |B|^xi / (1/tau_k + |D|) = 0" + kNeeds},
      {"haupt viscosity too small to divide by", Nonlinear("haupt", "0.5", {"1e-310", "1", "1", "1", "1", "0"}), kUniaxial,
       toStretch, 2, kViscosity + "eta = mu |B| / (1/tau_k + xi |D|) = 1.7320508075689e-310" + kNeeds},
      {"constant viscosity too small to divide by", NeoHookean("1", "0.5", "5e-324"), kUniaxial, toStretch, 2,
       kViscosity + "eta = 5e-324" + kNeeds},
      // The explicit Runge-Kutta step beyond its stability limit.
      {"viscous branch too fast for 0.1 s steps", NeoHookean("1", "1", "0.01"), kUniaxial,
       {"0,1", "0.1,1.1", "0.2,1.1", "0.3,1.1"}, 2, kTooLong + "40" + kLimit},
      {"viscous branch too fast for 12 s steps", NeoHookean("0.1", "0.1", "1"), kUniaxial,
       {"0,1", "12,1.1", "24,1.1"}, 2, kTooLong + "4.8" + kLimit},
      {"relaxation rate overflows", NeoHookean("1", "1e308", "2"), kUniaxial, toStretch, 2,
       "the relaxation rate of the viscous branch is out of the range of double arithmetic: k = inf "
       "with W1 = 1e+308 (dW/dI1 at I1 = tr Be) and eta = 2"},
      // Deformations beyond double arithmetic.
      {"humphrey with softening at a stretch of 2e77",
       "law = \"humphrey\"\n[equilibrium]\nc1 = 0.058\nc2 = 2.95\n[viscous]\nc1 = 0.1373\nc2 = 2.95\n"
       "[viscosity]\nform = \"constant\"\neta = 1\n[mullins]\nalpha = 4.4756\nbeta = 8\ngamma = 0.1\n",
       kUniaxial, to("2e77"), 3, kDeformation + "|B| = inf"},
      {"stretch 1e200", NeoHookean("1", "0.5", "2"), kUniaxial, to("1e200"), 3,
       kDeformation + "an entry of B = F F^T is inf"},
      {"stretch 1e-320, constant viscosity", NeoHookean("1", "0.5", "2"), kUniaxial, to("1e-320"), 3,
       kDeformation + "det F = inf"},
      {"stretch 1e-320, panda viscosity", Nonlinear("panda", "0.5", {"1", "1", "1", "0.5", "50", "1"}), kUniaxial, to("1e-320"),
       3, kDeformation + "det F = inf"},
      {"rate of a shear step overflows |D|", NeoHookean("1", "0.5", "2"), kMultiaxial,
       {"0 1 0 0 0 1 0 0 0 1", "1e-300 1 1 0 0 1 0 0 0 1"}, 3, kDeformation + "|D| = inf"},
      // 1/dt overflows, and 0 · inf is NaN from the first row on (its step that of the second).
      {"steps of 1e-310 s: the velocity gradient is not a number", NeoHookean("1", "0.5", "2"),
       kMultiaxial, {"0 1 0 0 0 1 0 0 0 1", "1e-310 1 1 0 0 1 0 0 0 1"}, 2,
       kDeformation + "an entry of the velocity gradient L = ((F - F_old) / dt) F^-1 is nan"},
      // The softening factor, and stresses beyond double arithmetic.
      {"softening factor is not a number",
       Nonlinear("panda", "0.01", {"1", "0", "1", "0.5", "100", "0"}, "[mullins]\nalpha = 200\nbeta = 0\ngamma = 0.1\n"),
       kUniaxial, {"0,1", "1,10", "2,1"}, 4,
       "the Mullins softening factor of this row is out of the range of double arithmetic: exp(-beta "
       "((m/M)^gamma (M - m))^alpha) with m = |B| = 1.7320508075688772 and its maximum M = 100.00009999995 is "
       "nan"},
      {"equilibrium coefficient 1e308", NeoHookean("1e308", "0.5", "2"), kUniaxial, toStretch, 2,
       "the model's result at this row is out of the range of double arithmetic: an entry of the stress is nan"},
  };
}

}  // namespace rangecases
