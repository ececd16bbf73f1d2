/*
 * Registers the drive subcommand on a CLI11 program and carries it out: a material file and
 * loading histories go in, one table of controls and stress per history comes out. The constructor
 * binds the command line to members, Run() turns their texts into an Options value, and the static
 * Run does the work and maps two error types to exit statuses. DriveHistory opens a history,
 * checks it against the options and passes its rows through StabilityWatch, the runner and a text
 * buffer to a sink, either a spool or a file set. The histories share one runner, so their order
 * matters.
 */
#include "DriveCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "HistoryReader.h"
#include "InputError.h"
#include "MaterialFile.h"
#include "NumberFormat.h"
#include "OutputFile.h"
#include "ResultSet.h"
#include "RowReader.h"
#include "Spool.h"
#include "Stability.h"
#include "VisibleText.h"

namespace {

const char* const kDescription =
    "Drives the model through loading histories with the material of a TOML file and writes, "
    "for every row, the time, the deformation and the stress.";

// This help restates rules, limits and exit statuses that the code enforces, so a change to any of
// them has to be made here too. The raw literal keeps quotes and line breaks as typed.
const char* const kFooter = R"(Material file: TOML with law = "neo-hookean" | "humphrey" | "yeoh", the
tables [equilibrium] (c1; c2 for humphrey and yeoh), [viscous] (c1; c2 for
humphrey and yeoh, for humphrey equal to the equilibrium c2), [viscosity]
(form = "constant" with eta, or form = "panda" | "haupt" with mu, xi, tau_max,
tau_min, tau_q, zeta), optional [mullins] (alpha, beta, gamma) and [units]
(stress, time, length: names only). Every key
is required and no other key is allowed. See examples/ and docs/model.md.

History file: rows of numbers separated by commas or blanks; '#' starts a
comment; one header line of names may come first, then one line of units in
parentheses or brackets, (s),(mm), reported in the result's header and never
applied (an error where it names another time or length unit than the
material's [units]); fields may stand in CSV quotes, lines end in CRLF, a
header that is not UTF-8 is read as Latin-1. --header-lines N skips N lines
at the top unread; --columns picks the time and the controls by number from
1 or header name; --drop-repeated-times drops a row that repeats the
previous row's time (the first kept, counted in the result's header);
--gauge-length L (biaxial L1,L2) reads the controls as displacements, the
stretch 1 + u / L, and --thickness h a simple shear's, the shear u / h; the
result then writes the displacements too. Per row the time and the
controls of the test mode (--mode): uniaxial, time and stretch l, F = diag(l,
1/sqrt(l), 1/sqrt(l)), faces 2 and 3 traction free; equibiaxial, time and l,
F = diag(l, l, 1/l^2); biaxial, time, l1 and l2, F = diag(l1, l2, 1/(l1 l2));
pure-shear, time and l, F = diag(l, 1, 1/l); simple-shear, time and the
amount of shear g, F = I + g e1 e2; these four with face 3 traction free;
general, time and F11 F12 F13 F21 F22 F23 F31 F32 F33, |det F - 1| <= 1e-6
required up to the rounding of det F (so F11 = 0.999999 and 1.000001 pass
alike), no pressure removed unless --free-face names a face. Without
--mode, two fields are uniaxial and ten general. A traction-free face's
normal stress is zero: the pressure is removed. Time must increase; each
row's step is the difference of its time and the previous one, formed exactly
on the numbers as written (0.3 - 0.2 is exactly 0.1). The first row is
reached from the undeformed state in one step as long as the second row's; a
history needs two rows or more. With --response equilibrium (infinitely slow:
the overstress relaxed) or instantaneous (infinitely fast: the viscous branch
deformed elastically with F) a history has no time column; its rows are
states taken in order. A UTF-8 byte-order mark is skipped.
Each row is checked before the model computes it:
dt (1/tau_q + zeta |D|) <= 1 with a nonlinear viscosity,
dt 4 W1 / eta <= 2.785 at rest (the stability of the explicit Runge-Kutta
step of the viscous branch, W1 = dW/dI1 of its law; larger away from rest,
docs/model.md) with every viscosity, and every
number within the range of double arithmetic, the stress included; the first
row that fails is reported with its line and the reason.

One model object runs the histories in the order given. Each history starts
from the undeformed state (F = I, Be = I, overstress 0), while the model's
internal variable of the nonlinear viscosity and its Mullins maximum carry over
from one history to the next.

Output: a '#' header naming the columns and units, then per row the time (a
timed history), the controls and the mode's recorded stress in the chosen
measure (uniaxial, equibiaxial, pure-shear: 11; biaxial: 11 and 22;
simple-shear: 12; general: 11), or all nine components with
--all-components, separated by tabs. Time
is in the unit of the material's time constants (s), stresses in the unit of
its stress coefficients; an optional [units] table of the material file
(stress = "kPa", time = "s", length = "mm") names them in the headers,
nothing converted. With -o, the result of HISTORY goes to
FOLDER/<base name of HISTORY without extension>.tsv; without -o the one
history's result goes to standard output once it is complete (held until then
in an unnamed temporary file in $TMPDIR, else /tmp). Rows are read, computed
and written one at a time, so memory does not grow with the history; a file
with several defects reports the first in row order. Numbers read
back to the same double unless --precision.

Results are whole or absent: FOLDER is made when missing and checked before
anything is computed; each result is written and synced under a hidden
temporary name (.fnv-XXXXXX) in FOLDER, and all are renamed into place only
when every one is complete, under a lock on FOLDER (a second run into it
waits, with a note). A failed write, a failed history or a signal leaves the
old results as they were and no temporary file.

Exit status: 0 done; 1 a result could not be written; 2 bad input (material,
history or command line), reported before anything is written.)";

// The symbol heads the stress columns: with PK1, component {0, 1} is headed P_12. The default
// serves Cauchy, and a measure added to the enumeration would also be headed sigma until it gets
// its own case.
const char* Symbol(HistoryRunner::Measure measure) {
  switch (measure) {
    case HistoryRunner::Measure::PK1: return "P";
    case HistoryRunner::Measure::PK2: return "S";
    case HistoryRunner::Measure::Nominal: return "N";
    default: return "sigma";
  }
}

// The stress components a result writes: the mode's recorded ones ([0][0]
// of a general history), or all nine.
std::vector<Component> Written(const DriveCommand::Options& options, TestMode mode) {
  if (options.allComponents) {
    std::vector<Component> all;
    // Row-major order: k = 5 gives {1, 2}, which the header shows as 23 because it counts from 1.
    for (int k = 0; k < 9; ++k) all.push_back({k / 3, k % 3});
    return all;
  }
  const std::vector<Component> recorded = TestModes::Recorded(mode);
  // The fallback keeps at least one stress column in the table when the mode has no recorded
  // components of its own.
  return recorded.empty() ? std::vector<Component>{{0, 0}} : recorded;
}

// The two header lines of a result of `rows` rows: in the units the
// material names, the displacements beside the controls derived from them,
// and what was dropped or read from a units line.
std::string Header(const DriveCommand::Options& options, const Material& material, const HistoryReader& history,
                   std::size_t rows, const std::vector<std::size_t>& dropped) {
  const LoadingHistory::Loading& loading = history.GetLoading();
  const TestMode mode = loading.mode;
  std::string kind = TestModes::Name(mode);
  // Faces are stored from 0 and shown from 1: freeFace 2 prints as face 3, and -1 means no face
  // was named.
  if (mode == TestMode::General && loading.freeFace >= 0)
    kind += ", face " + std::to_string(loading.freeFace + 1) + " traction free";
  if (!history.Timed()) kind += std::string(", ") + TestModes::Name(loading.response) + " response";
  // Names escaped, so that each '#' line stays one line.
  std::string header = "# fnv drive: material " + VisibleText::Of(options.material) + ", history " +
                       VisibleText::Of(history.Source()) + " (" + kind + ", " + std::to_string(rows) +
                       " rows), stress measure " + HistoryRunner::MeasureName(options.measure);
  if (!dropped.empty()) {
    std::string lines;
    for (std::size_t k = 0; k < dropped.size() && k < 10; ++k) lines += (k ? ", " : "") + std::to_string(dropped[k]);
    header += "; " + std::to_string(dropped.size()) + " row" + (dropped.size() == 1 ? "" : "s") +
              " repeating the previous row's time dropped (line" + (dropped.size() == 1 ? " " : "s ") + lines +
              (dropped.size() > 10 ? ", ..." : "") + ")";
  }
  const std::vector<std::string>& units = history.Reader().Units();
  if (!units.empty()) {
    std::string named;
    // Units are held per file column and FieldColumns maps a field to its zero-based column. With
    // field columns {2, 0} the unit of the third column is named first, then that of the first.
    for (std::size_t k = 0; k < history.FieldColumns().size(); ++k)
      named += (k ? ", " : "") + VisibleText::Of(units[history.FieldColumns()[k]]);
    header += "; units line of the history: " + named + " (reported, not applied)";
  }
  // The column names must follow the order in which DriveHistory writes a row: time,
  // displacements, controls, stress. The first three groups end each name with a tab and the
  // stress names only have tabs between them, so the line carries no trailing tab, just like the
  // rows.
  header += "\n# ";
  if (history.Timed()) header += "time " + material.units.Time() + "\t";
  const bool biaxial = mode == TestMode::Biaxial;
  // Only a biaxial history has two displacements to tell apart, so only there the names are
  // numbered, displacement_1 and displacement_2.
  if (history.Displaced())
    for (std::size_t k = 0; k < history.Width(); ++k)
      header += "displacement" + (biaxial ? "_" + std::to_string(k + 1) : std::string()) + " " +
                material.units.Length() + "\t";
  for (const std::string& control : TestModes::ControlNames(mode)) header += control + " [1]\t";
  const std::vector<Component> written = Written(options, mode);
  for (std::size_t k = 0; k < written.size(); ++k)
    header += std::string(k ? "\t" : "") + Symbol(options.measure) + "_" + std::to_string(written[k].i + 1) +
              std::to_string(written[k].j + 1) + " " + material.units.Stress();
  return header + "\n";
}

// Every result path is new and distinct, and none is an input.
void CheckResultPaths(const DriveCommand::Options& options, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& history = options.histories[i];
    // When the path is already in the map, emplace inserts nothing and returns the existing entry,
    // so place->second is the earlier history with that result. For example a/ramp.csv and
    // b/ramp.txt both lead to ramp.tsv in the folder.
    const auto [place, fresh] = seen.emplace(paths[i], history);
    if (!fresh)
      throw InputError::InFile(history, "its result " + VisibleText::Path(paths[i]) +
                                            " would be the same file as that of " +
                                            VisibleText::Path(place->second) + " (same base name)");
    // The overload with an error code returns false instead of throwing when a path does not
    // exist, which is the normal case for a result not yet written.
    std::error_code error;
    std::vector<std::string> inputs = options.histories;
    inputs.push_back(options.material);
    for (const std::string& input : inputs) {
      // equivalent compares the files themselves rather than their spelling, so an input reached
      // through a link or a relative path is recognised as well. Each result is held against all
      // the inputs, not just its own history.
      if (std::filesystem::equivalent(paths[i], input, error))
        throw InputError::InFile(history, "its result " + VisibleText::Path(paths[i]) +
                                              " would replace the input " + VisibleText::Path(input));
    }
  }
}

// The warnings of a history whose controls leave the material's stable
// range in its mode, for each quasi-static response the history can reach:
// the first such row, watched as the rows pass and said on standard error
// when the history ends or fails. The search starts on the usual interval
// and, when a row goes past what was searched on a side without a loss,
// goes on beyond it (to twice as far at least, so that a long ramp costs a
// few searches), so that every row is judged within a search.
class StabilityWatch {
public:
  StabilityWatch(const Material& material, const HistoryReader& history) : material(material) {
    mode = history.GetLoading().mode;
    source = history.Source();
    // Returning here leaves the list empty, which turns See and Say into no-ops. See judges a
    // single control value, whereas biaxial and general histories have several.
    if (!Stability::CanLose(material) || mode == TestMode::Biaxial || mode == TestMode::General) return;
    for (Response response : {Response::Equilibrium, Response::Instantaneous}) {
      // A hyperelastic material is watched for one response only, so a row is not reported twice;
      // Say then leaves the response's name out of the message.
      if (material.Hyperelastic() && response == Response::Instantaneous) continue;
      if (!Stability::Reaches(history.GetLoading().response, response)) continue;
      watched.push_back({response, Stability::StableRange(material, mode, response)});
    }
  }
  void See(std::size_t line, double x) {
    for (Watched& w : watched) {
      // Once a row is recorded this response is settled: later rows neither replace it nor cost
      // another search.
      if (w.line != 0) continue;
      Stability::Range& r = w.range;
      const bool shear = mode == TestMode::SimpleShear;
      // A side that is not bounded has merely been searched up to its end, so a value beyond it
      // says nothing yet. If the search ended at 3 and x is 3.1, the new one runs to 6, and a
      // later x of 5 needs none. Downwards, a shear limit is doubled because it lies on the
      // negative side, while a stretch limit is halved and so stays above zero.
      if (x > r.to && !r.boundedAbove)
        r = Stability::StableRange(material, mode, w.response, r.from, std::max(x, 2.0 * r.to));
      else if (x < r.from && !r.boundedBelow)
        r = Stability::StableRange(material, mode, w.response, std::min(x, shear ? 2.0 * r.from : 0.5 * r.from),
                                   r.to);
      // This test comes after the widening, so a value outside now means a loss was found between
      // the stable range and x.
      if (!r.Contains(x)) {
        w.line = line;
        w.x = x;
      }
    }
  }
  void Say() const {
    for (const Watched& w : watched) {
      if (w.line == 0) continue;
      const char* control = mode == TestMode::SimpleShear ? "shear" : "stretch";
      char value[32];
      // to_chars writes the shortest text that reads back to the same double, at most 24
      // characters, so it fits the buffer. It adds no terminating null, hence the string built
      // from both ends.
      const std::to_chars_result end = std::to_chars(value, value + sizeof value, w.x);
      std::cerr << "warning: " << VisibleText::Path(source) << ":" << w.line << ": " << control << " "
                << std::string(value, end.ptr) << " lies beyond the stable range of the material's "
                << (material.Hyperelastic() ? "" : std::string(TestModes::Name(w.response)) + " ")
                << "response in " << TestModes::Name(mode) << " (" << Stability::Describe(w.range, mode)
                << "): its nominal stress falls as the " << control << " grows there" << std::endl;
    }
  }

private:
  // One response under watch: the range searched so far, and the first row found outside it with
  // its control value. The value x has a meaning only when line is not 0.
  struct Watched {
    Response response;
    Stability::Range range;
    std::size_t line = 0;
    double x = 0.0;
  };
  // Held by reference, so the material must outlive the watch; DriveHistory keeps the watch local
  // and gets the material from its caller.
  const Material& material;
  TestMode mode;
  std::string source;
  std::vector<Watched> watched;
};

// A units line of the history that names another time or length unit than
// the material's is bad input: nothing is converted.
void CheckUnits(const Material& material, const HistoryReader& history) {
  const std::vector<std::string>& units = history.Reader().Units();
  if (units.empty()) return;
  const std::vector<std::size_t>& columns = history.FieldColumns();
  for (std::size_t k = 0; k < columns.size(); ++k) {
    // Field 0 is the time only in a timed history; in a quasi-static one it is already the first
    // control.
    const bool time = history.Timed() && k == 0;
    // Stretches and shears are pure numbers, so their units are compared only when the controls
    // were read as displacements.
    if (!time && !history.Displaced()) continue;
    const std::string& stated = time ? material.units.time : material.units.length;
    const std::string& unit = units[columns[k]];
    // The comparison is of exact text, and it needs both sides: a unit missing from the material
    // or from the column passes.
    if (stated.empty() || unit.empty() || unit == stated) continue;
    throw InputError::AtPlace(history.Source(), history.Reader().UnitsLine(), 1,
                              "the units line gives " + VisibleText::Quoted(unit) + " for the " +
                                  (time ? "time" : "displacement") + " (column " + std::to_string(columns[k] + 1) +
                                  "), but the material states the " + (time ? "time" : "length") + " unit " +
                                  VisibleText::Quoted(stated) + " ([units] " + (time ? "time" : "length") +
                                  "); nothing is converted: correct the one that is wrong");
  }
}

// Copies a number's text to out and returns its end. Texts of up to 24
// bytes (every shortest text, RowReader::kShortestText) in two or three
// fixed-size moves that overlap where the text is shorter, none reaching
// beyond the text or its copy.
char* CopyText(std::string_view text, char* out) {
  static_assert(RowReader::kShortestText <= 24, "the moves cover a shortest text");
  const char* const from = text.data();
  const std::size_t n = text.size();
  // Only texts that are not a shortest form can be this long, so the general copy is the rare
  // path.
  if (n > 24) {
    std::memcpy(out, from, n);
  } else if (n >= 8) {
    // The last move is placed from the end of the text. For n = 11 the moves cover bytes 0-7 and
    // 3-10; for n = 20 they cover 0-7, 8-15 and 12-19. Without the middle one, bytes 8 to 11 of
    // the longer text would be missed.
    std::memcpy(out, from, 8);
    if (n > 16) std::memcpy(out + 8, from + 8, 8);
    std::memcpy(out + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    // The same scheme with four bytes: n = 6 copies bytes 0-3 and 2-5.
    std::memcpy(out, from, 4);
    std::memcpy(out + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    // One to three bytes without a branch on the length: n = 1 writes byte 0 three times, n = 2
    // writes bytes 0, 1, 1 and n = 3 writes 0, 1, 2. An empty text writes nothing and the function
    // returns out unchanged.
    out[0] = from[0];
    out[n / 2] = from[n / 2];
    out[n - 1] = from[n - 1];
  }
  return out + n;
}

// Reads, steps, checks and writes one history row by row on the runner,
// handing the text on in pieces of about 64 KiB: memory does not grow with
// the rows. The header's row count is that of the file's lines with content,
// counted first; a file that changes meanwhile is bad input.
template <typename Sink>
void DriveHistory(const DriveCommand::Options& options, const Material& material, HistoryRunner& runner,
                  const std::string& path, Sink&& sink) {
  HistoryReader::Reading reading;
  reading.layout.skip = options.headerLines;
  reading.columns = options.columns;
  reading.dropRepeated = options.dropRepeated;
  reading.lengths = options.gaugeLengths;
  // A thickness takes the place of the gauge lengths in the same list. Giving both cannot succeed:
  // the checks below refuse gauge lengths for simple shear and a thickness for every other mode.
  if (options.thickness > 0.0) reading.lengths = {options.thickness};
  HistoryReader history(path, options.mode, options.response, options.freeFace, reading);
  const TestMode mode = history.GetLoading().mode;
  // The mode checks wait until the reader exists, because without --mode the mode is only known
  // from the file's number of fields.
  if (options.freeFace >= 0 && mode != TestMode::General)
    throw InputError::InFile(path, "--free-face is for general histories; " + TestModes::WithArticle(mode) +
                                       " history's traction-free face is given by its mode");
  if ((!options.gaugeLengths.empty() && (mode == TestMode::SimpleShear || mode == TestMode::General)) ||
      (options.thickness > 0.0 && mode != TestMode::SimpleShear))
    throw InputError::InFile(path, mode == TestMode::SimpleShear
                                       ? "a simple-shear history's shear is the displacement over --thickness, not "
                                         "a gauge length"
                                       : "--gauge-length is for uniaxial, equibiaxial, biaxial and pure-shear "
                                         "histories, --thickness for simple shear; " +
                                             TestModes::WithArticle(mode) + " history has neither");
  CheckUnits(material, history);
  // This has to come before the repeated times are looked up, since that lookup takes field 0 as
  // the time column.
  if (options.dropRepeated && !history.Timed())
    throw InputError::InFile(path, "--drop-repeated-times: a quasi-static history has no time");
  const std::vector<std::size_t> dropped =
      history.Timed() ? HistoryReader::RepeatedTimes(path, reading, history.FieldColumns()[0]) : std::vector<std::size_t>();
  // The header states the row count before any row is written, so the rows are counted beforehand.
  // A file of 104 lines with content, with a line of names, a line of units and 2 dropped rows,
  // gives 100.
  const std::size_t rows = RowReader::ContentLines(path, options.headerLines) - (history.HasHeader() ? 1 : 0) -
                           (history.Reader().UnitsLine() != 0 ? 1 : 0) - dropped.size();
  StabilityWatch watch(material, history);
  const NumberFormat format(options.precision);
  const std::vector<Component> written = Written(options, history.GetLoading().mode);
  const std::size_t width = history.Width();
  // The text is formed in place in a buffer of a block and a longest row,
  // and handed on block by block.
  constexpr std::size_t kBlock = 1 << 16;
  // 28 is one time, nine displacements, nine controls and nine stress components; the extra
  // character of each is its tab or the final newline.
  constexpr std::size_t kLongestRow = 28 * (NumberFormat::kLongest + 1);
  std::string text = Header(options, material, history, rows, dropped);
  std::size_t used = text.size();
  // A row starts either right after the header or with less than a block in use, so in both cases
  // kLongestRow bytes are free behind it. The rows are written through raw pointers with no bounds
  // check, and the buffer must not be resized inside the loop; a new column in the output needs a
  // larger kLongestRow.
  text.resize(std::max(used, kBlock) + kLongestRow);
  // Called once per history, after all checks on its options and before its first step; the runner
  // itself lives on from one history to the next.
  runner.Start(history.GetLoading());
  while (history.Next()) {
    const double* f = history.Controls();
    // The watch sees the row before the step is tried, so a row on which the model fails can still
    // be named in the warning. The first control is enough, as the modes watched have just one.
    watch.See(history.Line(), f[0]);
    const std::string problem = runner.Step(f, history.Step());
    // An empty string from Step means success. The warning goes out before the throw, because it
    // may explain the failure and nothing after the throw would print it.
    if (!problem.empty()) {
      watch.Say();
      throw InputError::AtPlace(path, history.Line(), 1, problem);
    }
    // The row's text after the text before it: the time, nine displacements,
    // nine controls and nine stress components at most. A number the file
    // writes as its shortest text is copied as it stands.
    char* const row = &text[used];
    char* end = row;
    // The file's own text is used only when no precision was asked for and the reader supplies
    // one; otherwise the number is formatted. Both paths move end forward and add the tab that
    // separates the next field.
    auto put = [&format, &end, shortest = options.precision <= 0](double value, std::string_view asWritten) {
      if (shortest && !asWritten.empty()) end = CopyText(asWritten, end);
      else end = format.Write(value, end);
      *end++ = '\t';
    };
    if (history.Timed()) put(history.Time(), history.TimeText());
    for (std::size_t k = 0; history.Displaced() && k < width; ++k)
      put(history.Displacements()[k], history.DisplacementText(k));
    for (std::size_t k = 0; k < width; ++k) put(f[k], history.ControlText(k));
    const Tensor3& stress = runner.Stress();
    for (std::size_t k = 0; k < written.size(); ++k) {
      // put ended the last control with a tab already, so only the second and later components
      // need one in front.
      if (k) *end++ = '\t';
      end = format.WriteComputed(stress[written[k].i][written[k].j], end);
    }
    *end++ = '\n';
    used += static_cast<std::size_t>(end - row);
    // Handing on happens between rows, so a piece always ends with a complete row. Starting again
    // at 0 reuses the buffer without a new allocation.
    if (used >= kBlock) {
      sink(std::string_view(text.data(), used));
      used = 0;
    }
  }
  watch.Say();
  // The count in the header has already been handed on and can no longer be corrected, so a
  // differing number of rows must fail the history. The throw also keeps the caller from reaching
  // the step that publishes the result.
  if (history.Rows() != rows)
    throw InputError::InFile(path, "the file changed while it was read (" + std::to_string(rows) +
                                       " rows counted, " + std::to_string(history.Rows()) + " read)");
  // The remainder, which is empty when the last row happened to complete a block.
  sink(std::string_view(text.data(), used));
}

}  // namespace

// CLI11 keeps references to the variables bound here and fills them while parsing, so this object
// must stay alive and in place until then. The program owns the subcommand; command is only a
// pointer to it.
DriveCommand::DriveCommand(CLI::App& program) {
  command = program.add_subcommand("drive", kDescription);
  command->footer(kFooter);
  command->add_option("MATERIAL", options.material, "material file (TOML)")->required();
  // required() is what gives the static Run at least one history, on which its use of histories[0]
  // relies.
  command->add_option("HISTORY", options.histories,
                      "loading history files, run in this order on one model object")
      ->required();
  // An empty folder in Options means standard output, so an explicit empty -o is refused here;
  // otherwise the two could not be told apart. A validator reports success with an empty string.
  command->add_option("-o,--output", options.folder,
                      "folder for the results, one FOLDER/<history base name>.tsv per history "
                      "(created when missing); without it, the one history's result goes to "
                      "standard output")
      ->check(CLI::Validator(
          [](const std::string& folder) {
            return folder.empty() ? "the folder name is empty (without -o the result goes to standard output)"
                                  : "";
          },
          ""));
  command->add_option("--measure", measureName,
                      "stress measure: cauchy (sigma), pk1 (first Piola-Kirchhoff, F^-1 sigma), "
                      "pk2 (second Piola-Kirchhoff, F^-1 sigma F^-T) or nominal (sigma F^-T, force per "
                      "undeformed area); default cauchy")
      ->check(CLI::IsMember({"cauchy", "pk1", "pk2", "nominal"}));
  command->add_option("--mode", modeName,
                      "test mode of the histories: uniaxial, equibiaxial, biaxial, pure-shear, "
                      "simple-shear or general; default by the number of fields (time and stretch: "
                      "uniaxial; time and nine components of F: general)")
      ->check(CLI::IsMember({"uniaxial", "equibiaxial", "biaxial", "pure-shear", "simple-shear", "general"}));
  command->add_option("--response", responseName,
                      "full (the time history, default), or a quasi-static record without time: "
                      "equilibrium (infinitely slow) or instantaneous (infinitely fast)")
      ->check(CLI::IsMember({"full", "equilibrium", "instantaneous"}));
  // The range leaves 0 free to mean that no face was given; Run() subtracts 1 to get the stored
  // form.
  command->add_option("--free-face", freeFaceNumber,
                      "general mode: the face (1, 2 or 3) whose normal stress is zero, fixing the "
                      "pressure; default none (the stress for a zero pressure)")
      ->check(CLI::Range(1, 3));
  // The lower bound keeps 0 as the mark for the shortest text. Seventeen significant digits are
  // enough to tell any two doubles apart.
  command->add_option("--precision", options.precision,
                      "print N significant digits (general format, as the case files with N = 6) "
                      "instead of the shortest text that reads back to the same double")
      ->check(CLI::Range(1, 17));
  command->add_flag("--all-components", options.allComponents,
                    "write all nine stress components, row by row, instead of the mode's recorded "
                    "ones");
  command->add_option("--header-lines", options.headerLines,
                      "skip the first N lines of each history unread (a title, the machine's settings); a "
                      "line of names and a line of units after them are still recognised")
      ->check(CLI::Range(0, 1000000));
  // The delimiter splits one argument into several entries, so 3,1 becomes two columns, and a
  // header name that contains a comma cannot be given this way.
  command->add_option("--columns", options.columns,
                      "the column of each field, the time first, then the controls, as numbers from 1 or "
                      "header names, comma-separated (as the fit file's 'columns'); default: the fields in "
                      "order")
      ->delimiter(',');
  command->add_flag("--drop-repeated-times", options.dropRepeated,
                    "drop the rows whose time is the same number as the previous row's, keeping the first "
                    "(counted in the result's header); without it such a row is bad input");
  // An empty list means the controls are not displacements, and for the thickness below 0 means
  // the same. The positive check keeps a given length from being mistaken for none and from
  // dividing by zero.
  command->add_option("--gauge-length", options.gaugeLengths,
                      "the controls are displacements: the stretch is 1 + u / L, L the undeformed gauge "
                      "length (biaxial: L1,L2, one per arm, or one for both), in the unit of the displacements; the result "
                      "writes the displacements beside the stretches")
      ->delimiter(',')
      ->check(CLI::PositiveNumber);
  command->add_option("--thickness", options.thickness,
                      "simple shear: the control is a displacement, the shear u / h with h the specimen's "
                      "undeformed thickness")
      ->check(CLI::PositiveNumber);
}

// Meaningful only after the program has parsed its command line; before that it is false.
bool DriveCommand::Chosen() const { return command->parsed(); }

int DriveCommand::Run() const {
  // Works on a copy, so the parsed options stay as they were and Run() can be const.
  Options chosen = options;
  if (measureName == "pk1") chosen.measure = HistoryRunner::Measure::PK1;
  if (measureName == "pk2") chosen.measure = HistoryRunner::Measure::PK2;
  if (measureName == "nominal") chosen.measure = HistoryRunner::Measure::Nominal;
  // Without a name the mode stays unset, which leaves the choice to the number of fields in each
  // history.
  if (!modeName.empty()) chosen.mode = TestModes::ModeNamed(modeName);
  chosen.response = TestModes::ResponseNamed(responseName).value_or(Response::Full);
  // 1, 2 and 3 become 0, 1 and 2, and the default 0 becomes -1, the value for no face.
  chosen.freeFace = freeFaceNumber - 1;
  return Run(chosen);
}

// Only the last extension goes: runs/ramp.v2.csv gives ramp.v2.tsv. The folder part is dropped
// too, so histories from different folders can collide; CheckResultPaths refuses that.
std::string DriveCommand::ResultName(const std::string& history) {
  return std::filesystem::path(history).filename().stem().string() + ".tsv";
}

std::string DriveCommand::ResultPath(const std::string& folder, const std::string& history) {
  return (std::filesystem::path(folder) / ResultName(history)).string();
}

int DriveCommand::Run(const Options& options) {
  try {
    const Material material = MaterialFile::Read(options.material);
    // Refused before any history is opened: two tables one after the other on standard output
    // could not be told apart as separate results.
    if (options.folder.empty() && options.histories.size() > 1)
      throw InputError(std::to_string(options.histories.size()) +
                       " histories need an output folder (-o FOLDER): standard output takes one");
    // Made once, outside the loop below, so that the state the model carries from one history to
    // the next is kept.
    HistoryRunner runner(material, options.measure);
    if (options.folder.empty()) {
      // The whole result first, in a spool: a history that fails part way
      // writes nothing.
      Spool spool;
      DriveHistory(options, material, runner, options.histories[0],
                   [&spool](std::string_view piece) { spool.Write(piece); });
      // Reached only when the history ran to its end; an exception from DriveHistory skips the
      // copy and leaves standard output empty.
      spool.CopyTo(STDOUT_FILENO, "standard output");
      return 0;
    }
    std::vector<std::string> paths;
    for (const std::string& history : options.histories) paths.push_back(ResultPath(options.folder, history));
    // The paths are checked before the result set is created, so a clash or a threatened input is
    // found before any history is computed.
    CheckResultPaths(options, paths);
    // Every result complete under its temporary name before the first is
    // renamed into place.
    ResultSet results(options.folder);
    // names[i] belongs to histories[i]; both lists must keep the same order, as the loop below
    // pairs them by index.
    std::vector<std::string> names;
    for (const std::string& history : options.histories) names.push_back(ResultName(history));
    results.CheckTargets(names);
    // Each result goes through Open, the writes and Finish before the next is opened. An exception
    // at any of these leaves the loop before CommitAll, so the results already finished are not
    // put in place either.
    for (std::size_t i = 0; i < options.histories.size(); ++i) {
      results.Open(names[i]);
      DriveHistory(options, material, runner, options.histories[i],
                   [&results](std::string_view text) { results.Write(text); });
      results.Finish();
    }
    results.CommitAll();
    return 0;
  } catch (const InputError& error) {
    // Bad input gives 2 and a failed write gives 1; exceptions of other types pass on to the
    // caller.
    std::cerr << error.what() << std::endl;
    return 2;
  } catch (const OutputError& error) {
    std::cerr << VisibleText::Message(error.what()) << std::endl;
    return 1;
  }
}
