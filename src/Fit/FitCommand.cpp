/*
 * Takes a material fit from the command line to its result files and report. Run fixes the order:
 * the fit file is read and the output targets and gnuplot are checked first, then Fit solves,
 * Profile refits when asked, and the files and the report are written last. Fit adds the
 * parameters to the solver in fit-file order and works on experiments grouped into chains, then
 * puts each experiment's results back at its fit-file position. Profile can only follow Fit,
 * because it reuses the problem and the solver options that Fit leaves in the outcome. Failures
 * arrive in Run as exceptions and become the exit status there.
 */
#include "FitCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "FitReport.h"
#include "Gnuplot.h"
#include "FitResiduals.h"
#include "InputError.h"
#include "OutputFile.h"
#include "ResultSet.h"
#include "VisibleText.h"

namespace {

// Adjacent literals join into one string without a separator, so each piece that continues needs
// its trailing space.
const char* const kDescription =
    "Identifies free parameters of a material from measured stress records by weighted least "
    "squares, with standard errors, confidence intervals, correlations and an identifiability "
    "judgement.";

// A raw literal, so line breaks and quotes are shown as typed. It ends at the first closing
// parenthesis directly followed by a double quote, so that pair must not occur inside the text. It
// states defaults, thresholds and exit statuses that the code sets elsewhere; a change there has
// to be made here as well.
const char* const kFooter = R"(Fit file (TOML):
  material = "start.toml"        starting material (fnv drive's format), relative
                                 to the fit file; every parameter not listed below
                                 keeps its value; without [viscous] and
                                 [viscosity] it is hyperelastic
  [solver] max_iterations = 100  optional
  [predictions] measure = "pk2"  optional: the measure of every prediction
  [[parameter]]                  one per free parameter
  key = "viscous.c1"             a key of the material file
  lower = 0.01, upper = 10       optional bounds, within the law's range
  form = "log" | "linear"        optional; default log for parameters the law
                                 needs positive (kept positive), else linear
  [[experiment]]                 one per record
  data = "run.csv"               rows of the record's fields (below), commas or
                                 blanks, '#' comments, one optional header
  mode = "uniaxial"              optional: the test mode, as fnv drive --mode:
                                 "uniaxial" (default), "equibiaxial", "biaxial",
                                 "pure-shear", "simple-shear" or "general"
  response = "full"              optional: "full" (default; rows with time),
                                 "equilibrium" or "instantaneous" (no time)
  component = ["11", "22"]       biaxial: "11", "22" or both (default: two series
                                 NAME-11 and NAME-22 of one run); general: one
                                 of "11" ... "33" (default "11"); not for the
                                 other modes, which fix it
  free_face = 3                  general only: the face whose normal stress is
                                 zero (default none: zero pressure)
  columns = [1, 2, 3]            optional: the column (from 1) or header name of
                                 each field, for files with more columns
  measure = "cauchy"             the data's stress: "cauchy", "pk1", "pk2" or
                                 "nominal" (force per undeformed area)
  noise = 0.002                  the stress's standard deviation, or
  weight = 1                     a relative weight (default 1)
  chain = "specimen-A"           optional: experiments of one chain run in file
                                 order through one model (its viscosity variable
                                 and Mullins maximum carry over); the others each
                                 start from a fresh model
  name = "run"                   optional, for the output files (default: the
                                 data file's name without extension)
  header_lines = 2               optional: lines at the top of the data file
                                 skipped unread, before its names and units
  repeated_times = "drop"        optional: drop each row whose time is the
                                 previous row's (the first kept, counted in
                                 the report); default "error"
  area = 2.0                     force and displacement: the fields are then
  gauge_length = 20.0            time, displacement, force (biaxial: per arm,
                                 [A1, A2], [L1, L2], displacement_1, _2,
                                 force_1, _2; simple shear: thickness = 3,
                                 the sheared face's area); stretch = 1 + u / L
                                 (shear u / h), nominal stress = force / area;
                                 measure "nominal" or left out
  leave_out_rows = [1, 20]       optional: rows driven but not fitted, by row
                                 range (from 1, as the file numbers them) or
                                 a list of ranges [[1, 20], [90, 99]]
  leave_out_times = [0, 5]       ... by time range, or a list of them
  leave_out_below = 0.01         ... the rows after the peak of the measured
  leave_out_column = "force"     stress (or of this column, number or name)
                                 whose value is below the threshold (slack)
  [units] stress = "kPa", time = "s", length = "mm"
                                 optional (or the starting material's [units],
                                 which must agree): shown with every value,
                                 never converted
  The Humphrey law has one exponent: freeing equilibrium.c2 or viscous.c2 frees
  both as one parameter.

Fields of a record, in this order: the time (full response only), the
mode's controls (uniaxial, equibiaxial, pure-shear: the stretch; biaxial:
stretch_1, stretch_2; simple-shear: the amount of shear; general: F11 F12
F13 F21 ... F33) and the measured stress (biaxial with both: stress_11,
stress_22). Without 'columns' a data file must have exactly these fields;
'columns' lists one column for each, no column twice (a header name must name
one column only). Any other count is an
error: a record is never read as another mode or response. A data file may
start with blank lines, a line of names (Latin-1 when not UTF-8) and a line
of units in parentheses or brackets, (s),(mm),(N): reported, never applied,
and an error where they contradict [units]; fields may stand in CSV quotes,
lines end in CRLF.

Rows left out are still driven (the model's state runs through them); the
points, degrees of freedom, weighting, RMS, NRMSE, R^2 and autocorrelation
count the fitted rows only. A rule that selects no row, or rules that leave
out every row of a record, are bad input.

Weighting: experiment k of n_k rows contributes r_i = (model_i - measured_i)
/ (s_k sqrt(n_k)), s_k its noise, else s_k = RMS of its measured stress
/ sqrt(weight): every record counts alike, however long, and each series
of a biaxial record as a record of its own. A misfit as large as
the measured stress then sums to (RMS / noise)^2 or the weight, which must lie
between 1e-154 and 1e154 (the products of two such sums stay within double
arithmetic). Covariance: the
DENSE_SVD covariance of the final Jacobian with the residual variance of each
experiment, known from its noise (1/n_k) or else estimated as
(SSR_k/n_k) n/(n-p), combined in the sandwich form (J'J)^-1 (sum v_k J_k'J_k)
(J'J)^-1 when they differ; standard errors from it, 95 % intervals with
Student's t of n-p degrees of freedom (for log-form parameters the interval
of log(theta), mapped back).

Verdicts: converged when the solver stops on a tolerance and the relative
offset of the residual (the part of it the Jacobian could still explain,
relative to the rest) is at most 0.001, or the remaining Gauss-Newton step is
below 1e-9. Not identifiable when the Jacobian with unit columns has a
singular value below 1e-7 of the largest, or when the covariance of relative
changes has a direction with a standard deviation above 1 (100 %); the
parameters with a component of at least 0.2 in such a direction, or with a
relative standard error above 1, are named.
Without convergence or identifiability no standard errors are reported.
R^2 and NRMSE are undefined (-, null) for a constant measured stress.
A parameter that ends on a bound is flagged and held there.

Correlated residuals: per experiment, of its residuals r in row order, the
lag-1 autocorrelation r1 = sum r_i r_(i+1) / sum r_i^2, the Durbin-Watson
statistic sum (r_(i+1) - r_i)^2 / sum r_i^2 and the effective number of
independent points n_eff = n (1 - r1) / (1 + r1) in [1, n] (the AR(1)
variance-inflation rule); one warning naming the experiments with |r1| > 0.5.
With error bars, standard errors and 95 % intervals corrected for correlated
residuals beside the others: the sandwich covariance with each v_k times
n_k / n_eff,k. When some experiment has r1 > 0.5 the corrected ones come
first in the table, and in fit-report.json statistics.headline_errors is
"corrected" (else "uncorrected").

Stated noise: over the experiments with a noise, X = sum ((model - measured)
/ noise)^2 against chi-square of n_s - p n_s / n degrees of freedom (n_s
their points; n - p when all state one); when it rejects (two-sided, 0.1 %)
a warning with each experiment's RMS error / noise, for the standard errors
follow the stated noise.

Degenerate optima: a warning naming the term and what follows when an
estimate lies within one standard error (of the covariance that leads) of a
value at which a term of the model vanishes, or on a bound there:
viscous.c1 = 0 (not Yeoh), the Yeoh c2 = 0, viscosity.tau_max =
viscosity.tau_min, viscosity.zeta = 0, viscosity.xi = 0 (nonlinear
viscosity), mullins.beta = 0, mullins.gamma = 0.

Profiles (--profile): for each free parameter, held on a grid of values
(solver coordinates: log theta for the log form) with the others refitted
(of a rank-deficient fit, one parameter of each undetermined direction that
leaves it fixed held at its estimate),
D = (S - S_fit) / v, S the weighted residual sum of squares, v the residual
variance at the fit (the experiments' common one; for unequal variances
se^2 / [(J'J)^-1]_jj). Its 95 % profile interval is where D <= 3.84146
(chi-square, 1 degree of freedom) when every experiment's noise is stated,
else D <= F(1, n-p) = t(n-p)^2: for a model linear in the parameters
estimate +- 1.95996 se, or +- t se. When the corrected errors lead, each
parameter's threshold is that times (corr. s.e. / s.e.)^2 (each experiment's
contribution scaled by n / n_eff), so that for a linear model the interval is
the corrected one. Steps of half a standard error outwards,
doubling while D rises slowly, at most 30 a side; the crossing within 0.001
standard errors. A side that never crosses is open: a bound reached, the
steps used up, or a refit that failed. A D below -0.001 x the threshold is
a lower objective than the fit's (a warning). In the report, in
fit-report.json ("profile": the rule and the curves) and in fit-profile.png;
a progress line per refit unless --quiet.

Predictions: for each standard mode (uniaxial, equibiaxial, pure-shear,
simple-shear) the fitted material's quasi-static equilibrium response, and
the instantaneous one when it has a viscous branch, in [predictions]
measure, else the measure of the mode's first record, else nominal, at 41
points from the smallest to the largest stretch (1 included) of the mode's
records, or without one of all records other than simple shear (the first
control; both stretches of a biaxial record); for simple shear the shears of
its records (0 included), else g = l - 1/l of the stretch range. Each side
of the undeformed state is a run of its own on a fresh model, outwards: the
virgin curve, the numbers fnv drive gives for fitted-material.toml. 95 %
band: stress +- t sqrt(g C g'), g its derivatives in the parameters by the
fit's finite differences (chain rule of each form), C the covariance above
(the corrected one when it leads), t Student's t of n-p degrees of freedom;
no band without error bars. For a Yeoh law with a negative second
coefficient, the stable range of each mode and response (the nominal stress
rising with the control), searched from stretch 0.05 to 20 (shear -20 to
20) and on as far as the records and predictions reach, with a warning where
a record of the mode (of that response, or with time) or a prediction
reaches beyond it.

Output in FOLDER (default ./fit-output): the report on standard output,
fitted-material.toml (fnv drive reads it), fitted-material.inp (its card
for a solver's user material, as fnv export writes it, when the start
material has [volumetric] bulk_modulus; else a note), fit-report.json, per
experiment NAME.tsv (time for a record with time, force and displacement as
written for a record of them, the controls, measured, model, residual, and
with rows left out a last column 1 fitted, 0 left out) and, unless
--no-figures, NAME.png (stress against time, for a
record with time) and NAME-stretch.png (NAME-shear.png for simple shear:
stress against the record's control; a biaxial record's series together
in NAME.png and NAME-stretch.png, NAME its data file's name, each stress
against its own stretch, and fit-biaxial.png a panel per biaxial record),
fit-overview.png (a panel per standard mode: the predictions as lines, their
bands shaded, its records as points over them; and a panel for the biaxial
and for the general records: each record's fitted stress as a line, its
measured points over it) and with --profile fit-profile.png (a panel per parameter), drawn by
gnuplot. Two experiments whose files would have one name,
or a file name longer than 255 bytes, are bad input. Before the fit, FOLDER is made when missing and checked, and
gnuplot looked for unless --no-figures. After it, every file is written
under a temporary name, and all are renamed together, under a lock on
FOLDER, only when every one is complete: a failed write or a signal leaves
the old results as they were. Once the fit ran, the report goes to standard
output whatever fails after it. Progress, one line per iteration (cost, its
relative decrease, step quality = actual over predicted decrease, step norm,
trust-region radius, time), goes to standard error unless --quiet. Results
do not depend on --threads.

The starting material is run once through every chain: a row the model
cannot compute there (the checks of fnv drive), or weighted residuals whose
sum of squares is not finite, is bad input, named with the experiment. During the fit a point at which the model cannot compute a row,
or gives a stress that is not finite, is a failed step.

Exit status: 0 fit done (read its verdict); 1 a result could not be written;
2 bad input, reported before the fit.)";

}  // namespace

// The options are bound by reference to members of this object and filled when the program parses
// its arguments, which happens after the constructor returns. The object must therefore stay at
// its address until parsing is over; parsing after a copy or a move would fill the old object. The
// subcommand belongs to the program, and this class keeps only a pointer to it.
FitCommand::FitCommand(CLI::App& program) {
  command = program.add_subcommand("fit", kDescription);
  command->footer(kFooter);
  command->add_option("FIT", options.fit, "fit file (TOML)")->required();
  // A CLI11 validator accepts with an empty string and rejects with any other, which becomes the
  // error message. Here "-o" with an empty argument is refused while parsing, before Run could
  // take it as a path.
  command->add_option("-o,--output", options.folder,
                      "folder for the results (default ./fit-output, created when missing)")
      ->check(CLI::Validator(
          [](const std::string& folder) {
            return folder.empty() ? "the folder name is empty (without -o the results go to ./fit-output)" : "";
          },
          ""));
  // The range starts at 1, so a 0 in options.threads can only be the default and tells Run that no
  // number was given. The 2000 in the help text repeats kRowsPerThread and has to change with it.
  command->add_option("--threads", options.threads,
                      "threads that evaluate the experiments and the Jacobian's columns "
                      "(default: one per 2000 rows of the experiments, at most the machine's cores, so a "
                      "small fit runs on one); the results do not depend on it")
      ->check(CLI::Range(1, 1024));
  // Without a default in the help or the member, the string stays empty when the option is absent.
  // Run relies on that to tell "not given" from an explicit "exact", which would override a fit
  // file that asks for central differences.
  command->add_option("--jacobian", options.jacobian,
                      "exact: derivatives of the stress history from the model's sensitivities, in the "
                      "run that gives the residuals (default); central: central differences, two runs per "
                      "free parameter; overrides the fit file's [solver] jacobian")
      ->check(CLI::IsMember({"exact", "central"}));
  command->add_flag("--quiet", options.quiet, "no progress lines on standard error");
  // A flag can only switch its variable on, so the negative form gets a variable of its own; Run()
  // turns it into Options::figures.
  command->add_flag("--no-figures", noFigures,
                    "draw no figures (NAME.png, NAME-stretch.png); gnuplot is then not needed");
  command->add_flag("--profile", options.profile,
                    "also the profile of every free parameter: held on a grid, the others refitted, "
                    "and its 95 % profile interval (report, fit-report.json, fit-profile.png)");
}

// Meaningful only after the program has parsed its arguments; before that it is false.
bool FitCommand::Chosen() const { return command->parsed(); }

// Works on a copy, since the parser never sets options.figures: the value there is the default
// true until the flag is applied here. Calling the static Run with the member directly would
// ignore --no-figures.
int FitCommand::Run() const {
  Options chosen = options;
  chosen.figures = !noFigures;
  return Run(chosen);
}

// Integer division rounds down, so a second thread comes only at 4000 rows. With 8 cores, 1500
// rows give 0, raised to 1; 5000 rows give 2; 40000 rows give 20, cut to 8. Rows left out of the
// fit count too, because the model is still driven through them.
int FitCommand::DefaultThreads(const FitSetup& setup) {
  std::size_t rows = 0;
  for (const FitExperiment& experiment : setup.experiments) rows += experiment.measured.size();
  // hardware_concurrency may return 0 when the number of cores is unknown; the fit then runs on
  // one thread.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max<std::size_t>(1, std::min(cores, rows / kRowsPerThread)));
}

// Three stages: the setup becomes a problem of parameters and residual blocks, the problem is
// solved, and the model is run once more at the estimates for the curves and the goodness of fit
// in stress units. The solver's own residuals are weighted, so they cannot serve for the last
// stage directly.
FitOutcome FitCommand::Fit(const FitSetup& setup, int threads,
                           const std::function<void(const LeastSquares::Progress&)>& progress) {
  LeastSquares::LeastSquaresProblem problem;
  // The order matters: parameter j of the solver is setup.parameters[j]. The estimates, the
  // profiles and the profile progress lines all use this index.
  for (const FitParameter& p : setup.parameters) problem.AddParameter(p.solver);

  // Each experiment one variance group, of known standard deviation
  // 1/sqrt(n_k) when its noise is stated.
  const std::vector<std::vector<const FitExperiment*>> chains = FitFile::Chains(setup);
  // A chain is one block because its experiments pass the model's state from one to the next and
  // so must be run together. Experiments of one chain still keep separate variance groups.
  for (const auto& chain : chains) {
    std::vector<LeastSquares::VarianceGroup> groups;
    for (const FitExperiment* e : chain) {
      const int rows = static_cast<int>(e->FittedRows());
      // The residuals are already divided by noise times sqrt(n), which is why the known deviation
      // is not the noise itself. With noise 0.002 and 400 fitted rows a residual is the misfit /
      // (0.002 * 20), and its standard deviation is 1/20 = 0.05. Without a stated noise the 0
      // marks a variance to be estimated from the residuals. The count is of fitted rows, as
      // left-out rows add no residual.
      groups.push_back({rows, e->noise > 0.0 ? 1.0 / std::sqrt(static_cast<double>(rows)) : 0.0});
    }
    problem.AddBlock(std::make_shared<FitResiduals>(setup, chain), groups);
  }

  LeastSquares::SolveOptions solve;
  solve.threads = threads;
  solve.max_iterations = setup.max_iterations;
  solve.exact_jacobians = setup.exact_jacobian;
  solve.variance = LeastSquares::Variance::PerBlock;
  solve.progress = progress;
  FitOutcome outcome;
  outcome.threads = threads;
  outcome.result = problem.Solve(solve);
  // The local problem ends with this function, so the outcome holds a copy of it. Profile needs it
  // together with the solve options stored on the next line, so that its refits run under the same
  // settings as the fit.
  outcome.problem = std::make_shared<const LeastSquares::LeastSquaresProblem>(problem);
  outcome.solve = solve;
  outcome.fitted = FitResiduals::At(setup, outcome.result.estimates.data());

  // The fitted curves, chain by chain, back in fit-file order.
  // The variance groups are the experiments in chain order.
  outcome.experiments.resize(setup.experiments.size());
  // (none when the residuals could not be evaluated at the end).
  const std::vector<LeastSquares::ResidualDiagnostics>& diagnostics = outcome.result.statistics.group_diagnostics;
  // Counts experiments across all chains, in the order in which the groups were added above. If
  // the chains are {A, C} and {B} for a file listing A, B, C, groups 0, 1, 2 belong to file
  // positions 0, 2, 1.
  std::size_t group = 0;
  for (const auto& chain : chains) {
    for (const FitExperiment* e : chain) {
      // The chains hold pointers into setup.experiments, so the distance from its first element is
      // the fit-file index. This holds only while that vector is neither copied nor reallocated
      // between building the chains and this point.
      if (group < diagnostics.size())
        outcome.experiments[static_cast<std::size_t>(e - setup.experiments.data())].diagnostics = diagnostics[group];
      // Advances even without diagnostics, and this loop is finished before the model is run: a
      // chain skipped below must still use up its groups, or later experiments would get the
      // diagnostics of others.
      ++group;
    }
    std::vector<std::vector<double>> stress;
    // When the model cannot be run at the estimates, the chain's experiments keep an empty model
    // curve and the default zeros. A zero rms with an empty curve thus means "not computed", not a
    // perfect fit. The other chains are still evaluated.
    if (!FitResiduals::ModelStress(outcome.fitted, chain, stress)) continue;
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const FitExperiment& e = *chain[k];
      ExperimentFit& fit = outcome.experiments[static_cast<std::size_t>(&e - setup.experiments.data())];
      // Holds the left-out rows as well, so index i means the same row in model and measured.
      fit.model = stress[k];
      // Over the fitted rows only, in row order.
      const double n = static_cast<double>(e.FittedRows());
      // The infinities make the first fitted row set both lo and hi. The division by n below needs
      // at least one fitted row.
      double mean = 0.0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (std::size_t i = 0; i < e.measured.size(); ++i) {
        if (!e.Fitted(i)) continue;
        mean += e.measured[i];
        lo = std::min(lo, e.measured[i]);
        hi = std::max(hi, e.measured[i]);
      }
      mean /= n;
      // A second pass, since the spread needs the finished mean. Measured 1, 2, 3 against model
      // 1.1, 2, 2.9 gives ssRes = 0.02 and ssTot = 2, hence rms = sqrt(0.02 / 3) = 0.082, nrmse =
      // 0.082 / 2 = 0.041 and r2 = 0.99. A model worse than the constant mean makes r2 negative:
      // 3, 2, 1 gives 1 - 8 / 2 = -3.
      double ssRes = 0.0, ssTot = 0.0;
      for (std::size_t i = 0; i < e.measured.size(); ++i) {
        if (!e.Fitted(i)) continue;
        ssRes += (fit.model[i] - e.measured[i]) * (fit.model[i] - e.measured[i]);
        ssTot += (e.measured[i] - mean) * (e.measured[i] - mean);
      }
      // Divides by the number of rows, not by the degrees of freedom: this describes the misfit
      // and is no estimate of the residual variance.
      fit.rms = std::sqrt(ssRes / n);
      fit.nrmse = hi > lo ? fit.rms / (hi - lo) : std::nan("");
      // A constant measured stress has no spread about its mean but rounding:
      // R^2 is undefined there, as the NRMSE is.
      fit.r2 = hi > lo && ssTot > 0.0 ? 1.0 - ssRes / ssTot : std::nan("");
    }
  }
  // The stability check takes the finished predictions as input, so it has to come second.
  outcome.predictions = Predictions::Compute(setup, outcome.result);
  outcome.stability = Predictions::Check(setup, outcome.fitted, outcome.predictions);
  return outcome;
}

// Needs an outcome returned by Fit; a default-constructed one has no problem and is refused with
// std::invalid_argument. Earlier profiles in the outcome are replaced, so a second call does not
// append to them.
void FitCommand::Profile(FitOutcome& outcome, const std::function<void(const LeastSquares::ProfileStep&)>& step,
                         const std::function<void(const LeastSquares::Progress&)>& progress) {
  if (!outcome.problem) throw std::invalid_argument("no fit to profile");
  // A copy, because the stored options still carry the fit's own progress callback. Replacing it
  // here keeps the refits from printing through it, and an empty callback makes them silent.
  LeastSquares::SolveOptions refit = outcome.solve;
  refit.progress = progress;
  LeastSquares::ProfileOptions options;
  options.progress = step;
  outcome.profiles.clear();
  const int p = static_cast<int>(outcome.problem->Parameters().size());
  // One profile per solver parameter in index order, so profiles[j] belongs to
  // setup.parameters[j].
  for (int j = 0; j < p; ++j) outcome.profiles.push_back(outcome.problem->Profile(outcome.result, j, refit, options));
}

// The order carries the guarantee that bad input and unusable targets are reported before the long
// computation. Only InputError and OutputError are turned into an exit status here; exceptions of
// other types pass on to the caller.
int FitCommand::Run(const Options& options) {
  try {
    FitSetup setup = FitFile::Read(options.fit);
    // An empty string keeps the fit file's choice. Any other value overrides it, and whatever is
    // not "exact" selects central differences.
    if (!options.jacobian.empty()) setup.exact_jacobian = options.jacobian == "exact";
    FitReport::CheckFolder(options.folder, setup, options.figures, options.profile);
    // What would stop the results after a long fit is found before it.
    if (options.figures && !Gnuplot::Installed()) {
      // The first experiment's figure stands for all of them in the message, which needs a setup
      // with at least one experiment. The error is an OutputError, so missing gnuplot ends with
      // status 1 although no fit has run.
      const std::filesystem::path figure = std::filesystem::path(options.folder) / setup.experiments[0].name;
      throw OutputError(figure.string() + ".png: gnuplot is not installed (Debian package gnuplot-nox); "
                        "--no-figures leaves the figures out");
    }
    ResultSet results(options.folder);
    // Called with the same figures setting that Write gets later, so that the names checked here
    // are those written then. Write learns about profiles only through the outcome.
    results.CheckTargets(FitReport::Files(setup, options.figures, options.profile));
    const int threads = options.threads > 0 ? options.threads : DefaultThreads(setup);
    // Stays empty under --quiet, which Fit accepts as "no progress".
    std::function<void(const LeastSquares::Progress&)> progress;
    if (!options.quiet) {
      // The heading's column widths follow the format below: "iteration" is nine characters wide
      // like %9d, and a %.6e number takes twelve. A change to one needs the same change to the
      // other.
      std::cerr << "iteration  cost          rel. decrease  step quality  step norm     trust radius  time\n";
      progress = [](const LeastSquares::Progress& line) {
        char text[160];
        // snprintf cuts a line that is too long for the buffer and still terminates it. Iteration
        // 0 is the starting point, with no step that could be rejected, so it never gets the mark.
        std::snprintf(text, sizeof text, "%9d  %.6e  %+.6e  %+.5e  %.6e  %.6e  %.2f s%s\n",
                      line.iteration, line.cost, line.relative_decrease, line.step_quality,
                      line.step_norm, line.trust_region_radius, line.seconds,
                      line.iteration > 0 && !line.accepted ? "  (rejected)" : "");
        std::cerr << text << std::flush;
      };
    }
    FitOutcome outcome = Fit(setup, threads, progress);
    if (options.profile) {
      std::function<void(const LeastSquares::ProfileStep&)> step;
      if (!options.quiet)
        step = [&setup](const LeastSquares::ProfileStep& line) {
          char text[200];
          // The temporary string made from the key lives until the end of this statement, so its
          // c_str() stays valid during the call. The pointer must not be stored for later use.
          std::snprintf(text, sizeof text, "profile %s: refit %d %s the estimate at %.6g, D %.6g%s\n",
                        VisibleText::Of(setup.parameters[line.parameter].key).c_str(), line.refit,
                        line.side < 0 ? "below" : "above", line.value, line.statistic,
                        line.converged ? "" : " (refit failed)");
          std::cerr << text << std::flush;
        };
      // No iteration callback is passed: even without --quiet a refit shows one line, not its
      // iterations. It runs before the writing so that the profiles are in the outcome when the
      // report is made.
      Profile(outcome, step);
    }

    // The estimates reach the user even when the files do not.
    std::vector<std::string> failures;
    // Stays empty when Write throws, and the report text is then made from an empty list.
    std::vector<std::string> written;
    // Writing the files and printing the report have separate handlers, so that a failure of the
    // first does not skip the second. Joined into one block, a full disk would also cost the user
    // the printed estimates.
    try {
      written = FitReport::Write(results, setup, outcome, options.figures);
    } catch (const OutputError& error) {
      failures.push_back(error.what());
    }
    try {
      // Writes to the file descriptor and reports failure as an OutputError, so a closed pipe or a
      // full disk behind standard output reaches the exit status.
      WriteAll(STDOUT_FILENO, FitReport::Text(setup, outcome, options.folder, written), "standard output");
    } catch (const OutputError& error) {
      failures.push_back(error.what());
    }
    for (const std::string& failure : failures) std::cerr << VisibleText::Message(failure) << std::endl;
    // One failure is enough for status 1: files that were all written still give 1 when the report
    // could not be printed. The fit's verdict plays no part.
    return failures.empty() ? 0 : 1;
  } catch (const InputError& error) {
    std::cerr << error.what() << std::endl;
    return 2;
  } catch (const OutputError& error) {
    // Reached by output errors from before the fit, such as a failed folder check; those from the
    // two writing steps were collected above.
    std::cerr << VisibleText::Message(error.what()) << std::endl;
    return 1;
  }
}
