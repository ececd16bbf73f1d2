/*
 * Turns the TOML text of a fit into a FitSetup, and groups and runs the experiments it describes.
 * Parse settles the material and the units first, because ReadParameter takes starting values and
 * allowed ranges from the material and ReadExperiment checks the data files against the units.
 * ReadExperiment makes one FitExperiment per recorded stress component, marks the rows left out
 * and computes the factor that scales its residuals. Chains groups these series by run and
 * RunChain drives a material through one group; Parse uses both to try the starting material. Bad
 * input leaves by exception, so no half-filled setup is returned.
 */
#include "FitFile.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <tuple>

#include "InputError.h"
#include "MaterialFile.h"
#include "NumericTable.h"
#include "StepError.h"
#include "TextFile.h"
#include "TomlDocument.h"
#include "VisibleText.h"

namespace {

// Stands for "no bound" on a parameter. FitReader::Value refuses an infinity written in the file,
// so a bound is infinite only when its key is left out.
const double kInf = std::numeric_limits<double>::infinity();

// Keeps the trailing slash so that a name can be appended directly: "runs/a.toml" gives "runs/",
// and a path without a slash gives the empty string.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Relative names are taken from the fit file's own folder, not from the working directory: "a.csv"
// named in "runs/fit.toml" becomes "runs/a.csv". A name that starts with a slash stays as it is.
std::string Resolve(const std::string& fitPath, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return Folder(fitPath) + name;
}

// Supplies the default name of an experiment. Only the last extension goes, so "data/run.1.csv"
// gives "run.1"; a name whose only dot comes first, such as ".csv", is kept whole because cutting
// there would leave nothing.
std::string Stem(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Shortest text that reads back to the same double.
std::string Number(double value) {
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
  // the error code needs no check. to_chars writes no terminating NUL, hence the string is built
  // from the end pointer.
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Errors at a key of the fit file; keys of array entries read
// "parameter[2].lower" (entries from 1).
class FitReader {
public:
  // Keeps a reference to the path, not a copy, so the string passed in must outlive the reader. A
  // temporary would leave the reference dangling.
  explicit FitReader(const std::string& path) : path(path) {}

  // With no node to point at, as for an absent key, the error carries position 0, 0 and is found
  // by its key alone. The noreturn attribute matters to the callers: ColumnOf ends in a call to
  // this method without returning a value, and others dereference a node right after testing it
  // here.
  [[noreturn]] void Fail(const std::string& key, const toml::node* node, const std::string& what) const {
    if (node == nullptr) throw InputError::AtKey(path, key, 0, 0, what);
    const toml::source_position begin = node->source().begin;
    throw InputError::AtKey(path, key, begin.line, begin.column, what);
  }

  // Rejects keys outside the given list, so a misspelt optional key becomes an error instead of
  // quietly leaving its default in force. The position comes from the key itself, not from its
  // value. A key added to the format must also be added to the list at the matching call.
  void Allow(const toml::table& table, const std::string& prefix,
             std::initializer_list<const char*> names) const {
    for (auto&& [key, node] : table) {
      bool known = false;
      for (const char* name : names) known = known || key.str() == name;
      if (known) continue;
      std::string list;
      for (const char* name : names) list += (list.empty() ? "" : ", ") + std::string(name);
      const toml::source_position begin = key.source().begin;
      throw InputError::AtKey(path, prefix + std::string(key.str()), begin.line, begin.column,
                              "unknown key (expected " + list + ")");
    }
  }

  // The fallback stands in only for an absent key; a key that is present but empty is an error
  // even when optional. With the default fallback, an empty result therefore means "not given",
  // which is how 'chain' and the unit names are read later.
  std::string Text(const toml::table& table, const std::string& prefix, const char* key,
                   bool required, const std::string& fallback = "") const {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
      if (required) Fail(prefix + key, nullptr, "missing");
      return fallback;
    }
    if (!node->is_string()) Fail(prefix + key, node, "must be a string");
    const std::string value = node->as_string()->get();
    if (value.empty()) Fail(prefix + key, node, "must not be empty");
    return value;
  }

  // A number, or `fallback` when absent.
  double Value(const toml::table& table, const std::string& prefix, const char* key,
               double fallback) const {
    // Whole numbers are accepted too, so a bound may be written 5 as well as 5.0. TOML can spell
    // inf and nan, which is why finiteness is tested after the type. The fallback is returned
    // untested and may be infinite, as it is for the bounds of a parameter.
    const toml::node* node = table.get(key);
    if (node == nullptr) return fallback;
    double value = 0.0;
    if (node->is_floating_point()) value = node->as_floating_point()->get();
    else if (node->is_integer()) value = static_cast<double>(node->as_integer()->get());
    else Fail(prefix + key, node, "must be a number");
    if (!std::isfinite(value)) Fail(prefix + key, node, "must be a finite number");
    return value;
  }

  // Guarantees a non-empty array that holds nothing but tables, so Parse can dereference
  // as_table() of its entries without a test. The returned reference points into the parsed root,
  // which has to stay alive while the entries are read.
  const toml::array& Entries(const toml::table& root, const char* key) const {
    const toml::node* node = root.get(key);
    if (node == nullptr)
      Fail(key, nullptr, std::string("missing: the fit needs at least one [[") + key + "]]");
    if (!node->is_array_of_tables() || node->as_array()->empty())
      Fail(key, node, std::string("must be one or more [[") + key + "]] tables");
    return *node->as_array();
  }

  const std::string& path;
};

// Checks one [[parameter]] entry against the starting material and appends it to the setup. The
// starting value is not part of the entry: it comes from the material, so the material must be
// loaded first. For a parameter that must be positive, starts at 3 and gives nothing but its key,
// the result is the bounds 0 to infinity in log form.
void ReadParameter(const FitReader& reader, const toml::table& entry, const std::string& prefix,
                   FitSetup& setup) {
  reader.Allow(entry, prefix, {"key", "lower", "upper", "form"});
  const Material& material = setup.material;
  const std::string key = reader.Text(entry, prefix, "key", true);
  const toml::node* keyNode = entry.get("key");
  if (!material.Has(key)) {
    std::string keys;
    for (const std::string& k : material.Keys()) keys += (keys.empty() ? "" : ", ") + k;
    reader.Fail(prefix + "key", keyNode,
                "the material of " + VisibleText::Path(setup.material_path) + " has no parameter " +
                    VisibleText::Quoted(key) + " (its parameters: " + keys + ")");
  }
  FitParameter parameter;
  parameter.key = key;
  parameter.tied = material.TiedKey(key);
  // Compares with the parameters accepted so far, so the error falls on the later of two clashing
  // entries. A tied key names the same quantity under another name; listing both would give the
  // solver two unknowns for one value.
  for (const FitParameter& other : setup.parameters) {
    if (other.key == key) reader.Fail(prefix + "key", keyNode, "'" + key + "' is listed twice");
    if (!parameter.tied.empty() && other.key == parameter.tied)
      reader.Fail(prefix + "key", keyNode,
                  "'" + key + "' and '" + other.key +
                      "' are one parameter (the humphrey law has one exponent for both "
                      "branches): list one of them");
  }

  // A reference into the local parameter, so the assignments below fill the object that push_back
  // copies at the end.
  LeastSquares::Parameter& solver = parameter.solver;
  solver.name = key;
  solver.start = material.Get(key);
  const Material::Bound range = material.BoundOf(key);
  // The law's own range sets the default lower bound and the least one a user may state: minus
  // infinity for a free parameter, 0 for the others. A free parameter can therefore not fail the
  // range test below, and the range text has to name only the two remaining cases.
  const double floor = range == Material::Bound::Free ? -kInf : 0.0;
  solver.lower = reader.Value(entry, prefix, "lower", floor);
  solver.upper = reader.Value(entry, prefix, "upper", kInf);
  const char* rangeText = range == Material::Bound::Positive ? "positive" : "not negative";
  if (solver.lower < floor)
    reader.Fail(prefix + "lower", entry.get("lower"),
                "lower bound " + Number(solver.lower) + " lies outside the range the law allows for '" +
                    key + "' (" + rangeText + ")");
  // An upper bound of 0 or less would also fail the comparison with the lower bound further down,
  // as that is at least 0 here. Testing it first yields a message that names the real cause, the
  // law's range.
  if (range == Material::Bound::Positive && !(solver.upper > 0.0))
    reader.Fail(prefix + "upper", entry.get("upper"),
                "upper bound " + Number(solver.upper) + " lies outside the range the law allows for '" +
                    key + "' (positive)");
  if (!(solver.lower < solver.upper))
    reader.Fail(prefix + "lower", entry.get("lower"),
                "lower bound " + Number(solver.lower) + " is not below the upper bound " +
                    Number(solver.upper));
  // Both ends are allowed, so a start may sit exactly on a bound. Like the tests above, it is
  // written as a negated comparison, which would also reject a NaN.
  if (!(solver.lower <= solver.start && solver.start <= solver.upper))
    reader.Fail(prefix + "key", keyNode,
                "the starting value " + Number(solver.start) + " (from " +
                    VisibleText::Path(setup.material_path) + ") lies outside the bounds [" +
                    Number(solver.lower) + ", " + Number(solver.upper) + "]");

  // Positive parameters (moduli, viscosities, time constants, which span
  // decades) are solved in log form, which also keeps them positive.
  const std::string form = reader.Text(entry, prefix, "form", false,
                                       range == Material::Bound::Positive ? "log" : "linear");
  // The two forms have different needs. Log form takes the logarithm of the start, so a parameter
  // that may be zero and starts at 0 cannot use it, while its lower bound may still be 0. Linear
  // form has nothing of its own to keep a value above zero, so a positive parameter must state a
  // lower bound above 0; the default of 0 is refused.
  if (form == "log") {
    solver.scale = LeastSquares::Scale::Log;
    if (!(solver.start > 0.0))
      reader.Fail(prefix + "form", entry.get("form"),
                  "the log form needs a positive starting value, not " + Number(solver.start));
  } else if (form == "linear") {
    solver.scale = LeastSquares::Scale::Linear;
    if (range == Material::Bound::Positive && !(solver.lower > 0.0))
      reader.Fail(prefix + "form", entry.get("form"),
                  "the linear form of '" + key + "', which the law needs positive, needs a "
                  "positive lower bound");
  } else {
    reader.Fail(prefix + "form", entry.get("form"),
                "unknown form " + VisibleText::Quoted(form, '"') + ", expected \"log\" or \"linear\"");
  }
  setup.parameters.push_back(parameter);
}

// "three" of a count, for messages.
std::string CountWord(std::size_t count) {
  // Covers 0 to 12 in words; from 13 on the digits are used. The index is tested against the
  // array's size, so words can be added without changing the test.
  const char* const words[] = {"no", "one", "two", "three", "four", "five", "six",
                               "seven", "eight", "nine", "ten", "eleven", "twelve"};
  return count < sizeof words / sizeof words[0] ? words[count] : std::to_string(count);
}

// The names of a record's fields, in order: "time", "stretch", "stress".
// A record of force and displacement (raw) has those in place of the
// controls and the stress: "displacement" ("displacement_1", "_2" of the two
// arms of a biaxial record) and "force" ("force_1", "force_2").
std::vector<std::string> FieldNames(const LoadingHistory::Loading& loading,
                                    const std::vector<Component>& components, bool raw = false) {
  // The order is a contract with ReadExperiment, which finds columns by position: time if there is
  // one, then the controls, then one field per component. A change here has to be matched by the
  // offsets used there.
  std::vector<std::string> names;
  const bool biaxial = loading.mode == TestMode::Biaxial;
  if (loading.response == Response::Full) names.push_back("time");
  // For a biaxial record the arm's digit is taken from the last character of the control's name,
  // so those names must end in it: a control ending in "_2" becomes "displacement_2".
  for (const std::string& control : TestModes::ControlNames(loading.mode))
    names.push_back(raw ? (biaxial ? "displacement_" + control.substr(control.size() - 1) : "displacement") : control);
  for (const Component& c : components) {
    if (raw) {
      names.push_back(biaxial ? "force_" + std::to_string(c.i + 1) : "force");
      continue;
    }
    // The index pair is added wherever the plain word would be ambiguous. A biaxial record keeps
    // it even when one component alone is chosen, so component "22" gives "stress_22", while a
    // uniaxial record has just "stress".
    names.push_back("stress" + (components.size() > 1 || loading.mode == TestMode::General || biaxial
                                    ? "_" + std::to_string(c.i + 1) + std::to_string(c.j + 1)
                                    : std::string()));
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The column (from 0) that a number from 1 or a header name names.
std::size_t ColumnOf(const FitReader& reader, const std::string& key, const toml::node& item,
                     const NumericTable& table) {
  // Users count columns from 1 and the code counts from 0, so the number 3 returns 2. The range is
  // tested on the signed value before the cast, since 0 or a negative number would wrap to a huge
  // index.
  if (item.is_integer()) {
    const std::int64_t number = item.as_integer()->get();
    if (number < 1 || number > static_cast<std::int64_t>(table.Columns()))
      reader.Fail(key, &item,
                  "column " + std::to_string(number) + " does not exist: " + VisibleText::Path(table.Path()) +
                      " has " + std::to_string(table.Columns()) + " columns");
    return static_cast<std::size_t>(number - 1);
  }
  if (item.is_string()) {
    const std::string& name = item.as_string()->get();
    const int index = table.ColumnNamed(name);
    if (index < 0)
      reader.Fail(key, &item,
                  "no column named " + VisibleText::Quoted(name) + " in the header of " +
                      VisibleText::Path(table.Path()));
    // A name the header gives twice says nothing about which is meant.
    const std::vector<std::string>& header = table.Header();
    // The scan begins just after the column found, so it detects a repeated name as long as
    // ColumnNamed gives the first match.
    for (std::size_t other = static_cast<std::size_t>(index) + 1; other < header.size(); ++other)
      if (header[other] == name)
        reader.Fail(key, &item,
                    "the header of " + VisibleText::Path(table.Path()) + " names two columns " +
                        VisibleText::Quoted(name) + ", columns " + std::to_string(index + 1) + " and " +
                        std::to_string(other + 1) + ": give the column by its number");
    return static_cast<std::size_t>(index);
  }
  reader.Fail(key, &item, "must be a column number from 1 or a header name");
}

// Column indices (from 0) of the record's fields in FieldNames order. The
// fields must be exactly those of the declared mode and response: a file of
// another count, or a mapping of another length, is never read another way.
std::vector<std::size_t> Columns(const FitReader& reader, const toml::table& entry, const std::string& prefix,
                                 const NumericTable& table, const LoadingHistory::Loading& loading,
                                 const std::vector<Component>& components, bool raw) {
  // Maps the record's fields to columns of the data file. Without 'columns' the file must have
  // exactly the expected number of them and they are taken in order; with it, the list must have
  // that length and name no column twice. A uniaxial record with time needs three, and the list
  // [3, 1, 2] returns 2, 0, 1.
  const std::vector<std::string> fields = FieldNames(loading, components, raw);
  const std::size_t count = fields.size();
  const std::string names = Joined(fields);
  const bool plain = loading.mode == TestMode::Uniaxial && loading.response == Response::Full;
  const std::string what = TestModes::WithArticle(loading.mode) + " record" +
                           (entry.get("mode") == nullptr ? " (the default mode)" : "") +
                           (loading.response == Response::Full
                                ? std::string()
                                : std::string(" with the ") + TestModes::Name(loading.response) +
                                      " response (no time column)");
  std::vector<std::size_t> columns;
  const toml::node* node = entry.get("columns");
  if (node == nullptr) {
    // The error points at the first row, so the table must have one; ReadExperiment rejects an
    // empty table before it calls this.
    if (table.Columns() != count)
      table.Fail(table.Rows().at(0), "row has " + std::to_string(table.Columns()) +
                                          " fields; without 'columns' in " + VisibleText::Path(reader.path) + " " +
                                          "the data of " + what + " must be " + names);
    for (std::size_t c = 0; c < count; ++c) columns.push_back(c);
    return columns;
  }
  const toml::array* list = node->as_array();
  if (list == nullptr || list->size() != count)
    reader.Fail(prefix + "columns", node,
                "must list " + CountWord(count) + " columns (" + names + ")" + (plain ? "" : " for " + what) +
                    ", as numbers from 1 or header names" +
                    (list == nullptr ? std::string()
                                     : list->empty() ? std::string(", not an empty list")
                                                     : ", not " + CountWord(list->size())));
  for (std::size_t c = 0; c < count; ++c) {
    const toml::node& item = *list->get(c);
    columns.push_back(ColumnOf(reader, prefix + "columns", item, table));
    // Comparing resolved indices rather than the items as written also catches a column given once
    // by number and once by header name.
    for (std::size_t other = 0; other < c; ++other)
      if (columns[other] == columns[c])
        reader.Fail(prefix + "columns", &item,
                    "column " + std::to_string(columns[c] + 1) + " is listed twice, as " + fields[other] +
                        " and as " + fields[c]);
  }
  return columns;
}

// "11" to {0, 0}; false for anything else.
bool ParseComponent(const std::string& text, Component& component) {
  // The length and both digits are tested before the subtraction, so the indices always lie in 0
  // to 2: "23" gives {1, 2}, while "4", "40" and "123" are refused and leave the component
  // untouched.
  if (text.size() != 2 || text[0] < '1' || text[0] > '3' || text[1] < '1' || text[1] > '3') return false;
  component = Component{text[0] - '1', text[1] - '1'};
  return true;
}

// The recorded components: fixed by the mode, or chosen with 'component'
// (biaxial: "11", "22" or both, default both; general: any, default "11").
std::vector<Component> Components(const FitReader& reader, const toml::table& entry, const std::string& prefix,
                                  TestMode mode) {
  // The result keeps the order in which the user lists the components, and FieldNames follows it:
  // for ["22", "11"] the stress columns are expected as 22, then 11. Modes other than biaxial and
  // general accept no choice at all, even one that repeats the fixed component.
  const toml::node* node = entry.get("component");
  const std::vector<Component> fixed = TestModes::Recorded(mode);
  if (mode != TestMode::Biaxial && mode != TestMode::General) {
    if (node != nullptr)
      reader.Fail(prefix + "component", node,
                  TestModes::WithArticle(mode) + " record measures the stress " +
                      std::to_string(fixed[0].i + 1) + std::to_string(fixed[0].j + 1) +
                      ", fixed by its mode; 'component' is for biaxial and general records");
    return fixed;
  }
  if (node == nullptr) return mode == TestMode::Biaxial ? fixed : std::vector<Component>{{0, 0}};
  // A single string and a list are brought to one form, pointers to nodes, so the checks below
  // serve both. Pointers also let an error point at the exact list item.
  std::vector<const toml::node*> items;
  if (const toml::array* list = node->as_array()) {
    for (const toml::node& item : *list) items.push_back(&item);
    if (items.empty())
      reader.Fail(prefix + "component", node,
                  mode == TestMode::Biaxial
                      ? "names no stress component; a biaxial record measures \"11\", \"22\" or both"
                      : "names no stress component; a general record measures one of \"11\" ... \"33\"");
  } else {
    items.push_back(node);
  }
  std::vector<Component> components;
  for (const toml::node* item : items) {
    Component c;
    if (!item->is_string() || !ParseComponent(item->as_string()->get(), c))
      reader.Fail(prefix + "component", item, "must be a stress component \"11\" ... \"33\"");
    if (mode == TestMode::Biaxial && !(c == Component{0, 0}) && !(c == Component{1, 1}))
      reader.Fail(prefix + "component", item, "a biaxial record measures \"11\" or \"22\"");
    for (const Component& other : components)
      if (other == c) reader.Fail(prefix + "component", item, "names a component twice");
    components.push_back(c);
  }
  // A repeated component was already refused above, so a count other than one here means several
  // different ones. A general record reads one stress column, and the others go into entries of
  // their own.
  if (mode == TestMode::General && components.size() != 1)
    reader.Fail(prefix + "component", node,
                "a general record measures one stress component, not " + CountWord(components.size()) +
                    "; give each component an [[experiment]] of its own");
  return components;
}

// The solver forms sums of squared residuals and products of two such sums
// (the Jacobian's normal matrix, the covariance), so a sum must stay within
// the square root of the range of doubles. A record's weighting sets that
// sum for a misfit as large as its measured stress in every row:
// (RMS / noise)^2, or the weight itself.
const double kLeastSquares = std::sqrt(std::numeric_limits<double>::min());
const double kMostSquares = std::sqrt(std::numeric_limits<double>::max());

// Refuses weightings that the solver's arithmetic could not carry. The first test covers the
// residual factor itself, which must be a normal finite number; the second covers the sum of
// squares it leads to. With an RMS of 2 and a noise of 0.1 that sum is (2 / 0.1)^2 = 400, and
// without a noise it is just the weight.
void CheckWeighting(const FitReader& reader, const toml::table& entry, const std::string& prefix,
                    const FitExperiment& e) {
  const bool noise = e.noise > 0.0;
  // Written as a negated comparison so that a NaN fails along with zero and subnormal values.
  // Without a stated noise the factor depends on the measured data, so the error then names the
  // data file instead of a key.
  if (!(e.factor >= std::numeric_limits<double>::min()) || !std::isfinite(e.factor)) {
    const std::string factor = " is out of the range of double arithmetic as a divisor: the residual factor ";
    if (noise)
      reader.Fail(prefix + "noise", entry.get("noise"),
                  "noise " + Number(e.noise) + factor + "1 / (noise sqrt(rows)) is " + Number(e.factor));
    throw InputError::InFile(e.data, "the measured stress, of RMS " + Number(e.scale) + "," + factor +
                                         "sqrt(weight) / (RMS sqrt(rows)) is " + Number(e.factor));
  }
  const double squares = noise ? (e.scale / e.noise) * (e.scale / e.noise) : e.weight;
  // The negated form counts a NaN as too large, and so does an infinite square. The weight has no
  // such special cases, as it was read as a finite positive number.
  const bool over = !(squares <= kMostSquares);
  // A record measured as zero throughout has no misfit scale of its own.
  const bool under = squares < kLeastSquares && !(noise && e.scale == 0.0);
  if (!over && !under) return;
  const std::string range =
      over ? " exceeds 1e154, beyond which the solver's products of two such sums overflow double arithmetic"
           : " is below 1e-154, where the solver's products of two such sums underflow double arithmetic";
  char rms[32];
  std::snprintf(rms, sizeof rms, "%.4g", e.scale);
  if (noise)
    reader.Fail(prefix + "noise", entry.get("noise"),
                "noise " + Number(e.noise) + " is too " + (over ? "small" : "large") +
                    " for the measured stress (RMS " + rms + " in " + e.data +
                    "): the sum of squared residuals of a misfit as large as the stress, (RMS / noise)^2," + range);
  reader.Fail(prefix + "weight", entry.get("weight"),
              "weight " + Number(e.weight) + " is too " + (over ? "large" : "small") +
                  ": the sum of squared residuals of a misfit as large as the measured stress, which is the "
                  "weight," + range + "; weights are relative, so keep them near 1");
}

// The undeformed dimensions of a record of force and displacement, per arm
// (one arm but for biaxial records): the cross-section's area and the gauge
// length (simple shear: the sheared face's area and the thickness).
struct Specimen {
  // The zeros are placeholders for records that state a stress directly. ReadSpecimen replaces all
  // four with positive numbers, and nothing divides by them unless it has run.
  double area[2] = {0.0, 0.0};
  double length[2] = {0.0, 0.0};
};

// A positive dimension per arm: a number, or for a biaxial record [arm 1, arm 2].
void ReadDimension(const FitReader& reader, const toml::table& entry, const std::string& prefix, const char* key,
                   TestMode mode, double (&values)[2]) {
  const toml::node* node = entry.get(key);
  const bool biaxial = mode == TestMode::Biaxial;
  if (node == nullptr)
    reader.Fail(prefix + key, nullptr, std::string("missing: a record of force and displacement needs the ") +
                                           (std::string(key) == "area" ? "undeformed area"
                                            : std::string(key) == "thickness" ? "thickness of the sheared specimen"
                                                                              : "gauge length") +
                                           (biaxial ? " of each arm, [arm 1, arm 2]" : ""));
  // Both slots are filled in the end, whatever was written. A single number stands for both arms,
  // so area = 4 gives {4, 4}, and a biaxial area = [4, 5] gives {4, 5}. Other modes accept a
  // single number only.
  std::vector<const toml::node*> items;
  if (const toml::array* list = node->as_array()) {
    if (!biaxial || list->size() != 2)
      reader.Fail(prefix + key, node, biaxial ? "must be one positive number or two, [arm 1, arm 2]"
                                              : "must be one positive number (arms are biaxial records')");
    for (const toml::node& item : *list) items.push_back(&item);
  } else {
    items = {node, node};
  }
  for (std::size_t k = 0; k < 2; ++k) {
    double value = 0.0;
    if (items[k]->is_floating_point()) value = items[k]->as_floating_point()->get();
    else if (items[k]->is_integer()) value = static_cast<double>(items[k]->as_integer()->get());
    else reader.Fail(prefix + key, items[k], "must be a number");
    // The division by this value later on is why zero is refused along with negative numbers.
    if (!(value > 0.0) || !std::isfinite(value))
      reader.Fail(prefix + key, items[k], "must be a positive finite number, not " + Number(value));
    values[k] = value;
  }
}

// Reads the area and the one length that suits the mode: the thickness for simple shear, the gauge
// length otherwise. The unsuited length is an error, since ignoring it would hide a mix-up of the
// two. A general record is refused here, which also keeps its controls away from the two-entry
// arrays of Specimen.
Specimen ReadSpecimen(const FitReader& reader, const toml::table& entry, const std::string& prefix, TestMode mode) {
  if (mode == TestMode::General)
    reader.Fail(prefix + "area", entry.get("area"),
                "a general record is a deformation gradient and stress components; force and displacement are "
                "for uniaxial, equibiaxial, biaxial, pure-shear and simple-shear records");
  const bool shear = mode == TestMode::SimpleShear;
  const char* length = shear ? "thickness" : "gauge_length";
  const char* other = shear ? "gauge_length" : "thickness";
  if (entry.get(other) != nullptr)
    reader.Fail(prefix + other, entry.get(other),
                shear ? "a simple-shear record's shear is the displacement over the specimen's 'thickness', "
                        "not a gauge length"
                      : "'thickness' is for simple-shear records; the stretch is 1 + displacement / 'gauge_length'");
  Specimen specimen;
  ReadDimension(reader, entry, prefix, "area", mode, specimen.area);
  ReadDimension(reader, entry, prefix, length, mode, specimen.length);
  return specimen;
}

// A list of ranges [a, b] (a <= b) of one pair or of pairs: [1, 20] or
// [[1, 20], [90, 99]]; whole numbers from 1 for rows.
std::vector<std::pair<double, double>> Ranges(const FitReader& reader, const std::string& key, const toml::node& node,
                                              bool rows) {
  const std::string form = rows ? "a range of rows [first, last] (from 1) or a list of them"
                                : "a range of times [from, to] or a list of them";
  const toml::array* list = node.as_array();
  if (list == nullptr || list->empty()) reader.Fail(key, &node, "must be " + form);
  std::vector<const toml::array*> pairs;
  // The first element decides between the two spellings. If it is an array, the others must be
  // arrays too; otherwise the whole list is read as one pair. [1, 20] thus gives one range and
  // [[1, 20], [90, 99]] gives two.
  if (list->get(0)->is_array()) {
    for (const toml::node& item : *list) {
      if (!item.is_array()) reader.Fail(key, &item, "must be " + form);
      pairs.push_back(item.as_array());
    }
  } else {
    pairs.push_back(list);
  }
  std::vector<std::pair<double, double>> ranges;
  for (const toml::array* pair : pairs) {
    if (pair->size() != 2) reader.Fail(key, pair, "must be " + form);
    double ends[2];
    for (std::size_t k = 0; k < 2; ++k) {
      const toml::node& end = *pair->get(k);
      if (rows && !(end.is_integer() && end.as_integer()->get() >= 1))
        reader.Fail(key, &end, "must be " + form + ": a row is a whole number from 1");
      if (!rows && !end.is_number()) reader.Fail(key, &end, "must be " + form + " of numbers");
      // The type tests above leave only an integer or a floating-point value, so the second branch
      // can dereference its pointer. Row numbers become doubles as well, which lets rows and times
      // share one return type.
      ends[k] = end.is_integer() ? static_cast<double>(end.as_integer()->get()) : end.as_floating_point()->get();
      if (!std::isfinite(ends[k])) reader.Fail(key, &end, "must be a finite number");
    }
    // Equal ends are allowed and pick a single row or time: [7, 7] selects row 7 alone.
    if (!(ends[0] <= ends[1]))
      reader.Fail(key, pair, "the range starts at " + Number(ends[0]) + ", after its end " + Number(ends[1]));
    ranges.emplace_back(ends[0], ends[1]);
  }
  return ranges;
}

// The shortest text that reads back to the same double, as %g writes it:
// 0.0005 and 500, not 5e-04 and 5e+02.
std::string Readable(double value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, result.ptr);
}

std::string Plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The rows of one series whose residuals are left out (the model runs
// through them all): by ranges of rows (as the file numbers its rows, from
// 1, repeated times included), by ranges of time, and the slack rows after
// the record's peak, whose value in a column (the measured stress by
// default) lies below a threshold. Each rule must select a row, and at least
// one row stays fitted.
void LeaveOut(const FitReader& reader, const toml::table& entry, const std::string& prefix,
              const NumericTable& table, const std::vector<std::size_t>& ordinal, FitExperiment& series,
              const QuantityUnits& units) {
  const std::size_t n = series.measured.size();
  // Starts with all rows fitted; the rules only ever clear marks, so their effects add up and
  // their order does not change the result. The measured values must be filled in before this is
  // called, as they set the number of rows.
  series.fitted.assign(n, 1);
  const char* last = nullptr;
  // Applies one selection and insists that it matches something, since a range that hits nothing
  // is more likely a mistake than a wish. Rows already cleared by an earlier rule still count as
  // selected, so overlapping ranges are fine. The key is remembered so that the final test can
  // blame the last rule used.
  auto apply = [&](const char* key, const toml::node* node, const std::vector<char>& selected, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!selected[i]) continue;
      ++count;
      series.fitted[i] = 0;
    }
    if (count == 0) reader.Fail(prefix + key, node, what + " selects no row of " + VisibleText::Path(series.data));
    last = key;
  };
  if (const toml::node* node = entry.get("leave_out_rows")) {
    for (const auto& [first, end] : Ranges(reader, prefix + "leave_out_rows", *node, true)) {
      std::vector<char> selected(n, 0);
      // Compares the file's own row numbers, not positions in the series. If row 3 was dropped as
      // a repeated time, the series' third entry is row 4, and a range [4, 4] still finds it.
      for (std::size_t i = 0; i < n; ++i) selected[i] = ordinal[i] >= first && ordinal[i] <= end;
      const std::string range = "rows " + Readable(first) + "-" + Readable(end);
      apply("leave_out_rows", node, selected, "the range of " + range + " (its rows: 1 to " +
                                                  std::to_string(ordinal.empty() ? 0 : ordinal.back()) + ")");
      std::size_t count = 0;
      for (char c : selected) count += c ? 1 : 0;
      series.leftOut.push_back(range + ": " + Plural(count, "row"));
    }
  }
  if (const toml::node* node = entry.get("leave_out_times")) {
    if (!series.history.Timed())
      reader.Fail(prefix + "leave_out_times", node, "a quasi-static record has no time; leave its rows out by "
                                                    "'leave_out_rows'");
    for (const auto& [from, to] : Ranges(reader, prefix + "leave_out_times", *node, false)) {
      std::vector<char> selected(n, 0);
      for (std::size_t i = 0; i < n; ++i)
        selected[i] = series.history.Time(i) >= from && series.history.Time(i) <= to;
      const std::string range = "times " + Readable(from) + " to " + Readable(to) +
                                (units.time.empty() ? std::string() : " " + units.time);
      apply("leave_out_times", node, selected, "the range of " + range);
      std::size_t count = 0;
      for (char c : selected) count += c ? 1 : 0;
      series.leftOut.push_back(range + ": " + Plural(count, "row"));
    }
  }
  const toml::node* column = entry.get("leave_out_column");
  const toml::node* below = entry.get("leave_out_below");
  if (column != nullptr && below == nullptr)
    reader.Fail(prefix + "leave_out_column", column, "names the column of 'leave_out_below', which is missing");
  if (below != nullptr) {
    if (!below->is_number()) reader.Fail(prefix + "leave_out_below", below, "must be a number (the threshold)");
    const double threshold = reader.Value(entry, prefix, "leave_out_below", 0.0);
    // Holds the values tested against the threshold: the measured stress, or the chosen column as
    // written in the file. Both have one value per remaining row, because repeated times were
    // dropped from the table before the series was filled.
    std::vector<double> values = series.measured;
    std::string name = "the measured stress";
    if (column != nullptr) {
      const std::size_t c = ColumnOf(reader, prefix + "leave_out_column", *column, table);
      for (std::size_t i = 0; i < n; ++i) values[i] = table.Rows()[i].fields[c].value;
      name = "column " + (table.Header().empty() ? std::to_string(c + 1) : VisibleText::Quoted(table.Header()[c]));
    }
    // The peak is the first largest value over the whole series, including rows that other rules
    // left out. Only later rows can be selected, so the low values of the initial loading stay.
    // For the values 1, 5, 3, 0.2 and a threshold of 0.5 the peak is the second row and only the
    // fourth is left out.
    const std::size_t peak = static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    std::vector<char> selected(n, 0);
    for (std::size_t i = peak + 1; i < n; ++i) selected[i] = values[i] < threshold;
    const std::string what = "rows after the peak (row " + std::to_string(ordinal[peak]) + ") with " + name +
                             " below " + Readable(threshold);
    apply("leave_out_below", below, selected, "'leave_out_below': no row after the peak of " + name + " (row " +
                                                  std::to_string(ordinal[peak]) + ", " + Readable(values[peak]) +
                                                  ") lies below " + Readable(threshold) + "; so it");
    std::size_t count = 0;
    for (char c : selected) count += c ? 1 : 0;
    series.leftOut.push_back(what + ": " + Plural(count, "row"));
  }
  // Tested once, after all rules, because several may together clear what no single one does. At
  // least one fitted row is also what keeps the RMS in ReadExperiment from dividing by zero.
  if (last != nullptr && series.FittedRows() == 0)
    reader.Fail(prefix + last, entry.get(last),
                "leaves out every row of the experiment " + VisibleText::Quoted(series.name) + " (" +
                    VisibleText::Path(series.data) + "): nothing of it would be fitted");
}

// The units that a data file's units line gives its fields, against those
// the fit file states: the same, or bad input (nothing is converted).
void CheckUnits(const FitSetup& setup, const NumericTable& table, const std::vector<std::string>& fields,
                const std::vector<std::size_t>& columns, FitExperiment& e) {
  if (table.Units().empty()) return;
  // The fields and columns run in parallel: the unit of field k stands at columns[k] of the units
  // line. All units are recorded for the user, but only time, stress and length have a counterpart
  // in the setup. Stretches and forces are not compared, nor is a field whose unit is blank or not
  // stated. The comparison is by exact text, so "kPa" and "KPa" clash.
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string& unit = table.Units()[columns[k]];
    e.fileUnits.push_back(fields[k] + " (" + unit + ")");
    const std::string& field = fields[k];
    const char* kind = field == "time" ? "time"
                       : field.compare(0, 6, "stress") == 0 ? "stress"
                       : field.compare(0, 12, "displacement") == 0 ? "length"
                                                                   : nullptr;
    if (kind == nullptr || unit.empty()) continue;
    const std::string& stated = std::string(kind) == "time"     ? setup.units.time
                                : std::string(kind) == "stress" ? setup.units.stress
                                                                : setup.units.length;
    if (stated.empty() || stated == unit) continue;
    throw InputError::AtPlace(e.data, table.UnitsLine(), 1,
                              "the units line gives " + VisibleText::Quoted(unit) + " for the " + field + " (column " +
                                  std::to_string(columns[k] + 1) + "), but " + VisibleText::Path(setup.path) +
                                  " states the " + kind + " unit " + VisibleText::Quoted(stated) + " ([units] " +
                                  kind + "); nothing is converted: correct the one that is wrong");
  }
}

// Reads one [[experiment]] entry and its data file. The keys are settled first, so a mistake in
// them is reported before the data is opened; then columns, units, repeated times, controls and
// history follow, each working on the result of the one before. Everything common goes into one
// FitExperiment, which is then copied for each component to receive its stress, left-out rows and
// weighting.
void ReadExperiment(const FitReader& reader, const toml::table& entry, const std::string& prefix,
                    const FitSources& sources, FitSetup& setup) {
  reader.Allow(entry, prefix, {"data", "name", "measure", "mode", "response", "component", "free_face", "columns",
                               "noise", "weight", "chain", "header_lines", "repeated_times", "area", "gauge_length",
                               "thickness", "leave_out_rows", "leave_out_times", "leave_out_below",
                               "leave_out_column"});
  // Force per undeformed area is the nominal stress.
  const bool raw = entry.get("area") != nullptr;
  FitExperiment e;
  e.data = Resolve(setup.path, reader.Text(entry, prefix, "data", true));
  TextFile::CheckName(e.data);  // before its name is taken for the results
  e.name = reader.Text(entry, prefix, "name", false, Stem(e.data));
  // A NUL would end the result files' names early.
  if (e.name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || e.name == "." || e.name == "..")
    reader.Fail(prefix + "name", entry.get("name"),
                "must be a plain file name, not " + VisibleText::Quoted(e.name));
  const std::string measure = reader.Text(entry, prefix, "measure", !raw, "nominal");
  if (raw && measure != "nominal")
    reader.Fail(prefix + "measure", entry.get("measure"),
                "a record of force and displacement ('area') gives the nominal stress, force per undeformed "
                "area: measure must be \"nominal\" or left out");
  if (!raw && (entry.get("gauge_length") || entry.get("thickness")))
    reader.Fail(prefix + (entry.get("gauge_length") ? "gauge_length" : "thickness"),
                entry.get("gauge_length") ? entry.get("gauge_length") : entry.get("thickness"),
                "is a dimension of a record of force and displacement, which needs the undeformed 'area' too");
  if (const std::optional<StressMeasure> m = TestModes::MeasureNamed(measure)) e.measure = *m;
  else reader.Fail(prefix + "measure", entry.get("measure"),
                   "unknown measure " + VisibleText::Quoted(measure, '"') + ", expected " + TestModes::MeasureNames());
  LoadingHistory::Loading loading;
  const std::string mode = reader.Text(entry, prefix, "mode", false, "uniaxial");
  if (const std::optional<TestMode> m = TestModes::ModeNamed(mode)) loading.mode = *m;
  else reader.Fail(prefix + "mode", entry.get("mode"), "unknown mode " + VisibleText::Quoted(mode, '"') + ", expected " + TestModes::ModeNames());
  const std::string response = reader.Text(entry, prefix, "response", false, "full");
  if (const std::optional<Response> r = TestModes::ResponseNamed(response)) loading.response = *r;
  else reader.Fail(prefix + "response", entry.get("response"),
                   "unknown response " + VisibleText::Quoted(response, '"') + ", expected " + TestModes::ResponseNames());
  if (const toml::node* face = entry.get("free_face")) {
    if (loading.mode != TestMode::General)
      reader.Fail(prefix + "free_face", face,
                  TestModes::WithArticle(loading.mode) + " record's free " +
                      (loading.mode == TestMode::Uniaxial ? "faces are 2 and 3" : "face is 3") +
                      ", fixed by its mode; 'free_face' is for general records");
    if (!face->is_integer() || face->as_integer()->get() < 1 || face->as_integer()->get() > 3)
      reader.Fail(prefix + "free_face", face, "must be 1, 2 or 3 (the face whose normal stress is zero)");
    // Faces are numbered from 1 in the file and from 0 in the code, so 3 becomes 2. The test below
    // for a chosen free face relies on the value being negative when none was given.
    loading.freeFace = static_cast<int>(face->as_integer()->get()) - 1;
  }
  const std::vector<Component> components = Components(reader, entry, prefix, loading.mode);
  // The free face's normal stress is the pressure removed: zero in every row.
  if (loading.freeFace >= 0 && components[0] == Component{loading.freeFace, loading.freeFace}) {
    const std::string ff = std::to_string(loading.freeFace + 1);
    const char* key = entry.get("component") ? "component" : "free_face";
    reader.Fail(prefix + key, entry.get(key),
                "the stress " + ff + ff + " is the normal stress of the free face " + ff +
                    ", zero in every row; measure another component");
  }
  if (entry.get("noise") && entry.get("weight"))
    reader.Fail(prefix + "weight", entry.get("weight"),
                "give either 'noise' (the stress's standard deviation) or 'weight', not both");
  e.noise = reader.Value(entry, prefix, "noise", 0.0);
  e.weight = reader.Value(entry, prefix, "weight", 1.0);
  // The default of 0 means "no noise stated" and has to pass, so the test for a positive value
  // applies only when the key is present. Later code reads noise > 0 as the choice between the two
  // weightings.
  if (entry.get("noise") && !(e.noise > 0.0))
    reader.Fail(prefix + "noise", entry.get("noise"), "must be positive");
  if (!(e.weight > 0.0)) reader.Fail(prefix + "weight", entry.get("weight"), "must be positive");
  e.chain = reader.Text(entry, prefix, "chain", false);

  Specimen specimen;
  if (raw) specimen = ReadSpecimen(reader, entry, prefix, loading.mode);
  NumericTable::Layout layout;
  if (const toml::node* lines = entry.get("header_lines")) {
    if (!lines->is_integer() || lines->as_integer()->get() < 0 || lines->as_integer()->get() > 1000000)
      reader.Fail(prefix + "header_lines", lines, "must be a whole number from 0: the lines at the top of the data "
                                                  "file to skip unread");
    layout.skip = static_cast<std::size_t>(lines->as_integer()->get());
  }
  const std::string repeated = reader.Text(entry, prefix, "repeated_times", false, "error");
  if (repeated != "error" && repeated != "drop")
    reader.Fail(prefix + "repeated_times", entry.get("repeated_times"),
                "must be \"error\" (a time equal to the previous row's is bad input) or \"drop\" (such rows "
                "are dropped, the first kept)");
  // A caller may supply the table through sources.data; otherwise it is read from disk. The layout
  // is passed either way, so header_lines has to be settled before this point.
  NumericTable table = sources.data ? sources.data(e.data, layout) : NumericTable::Read(e.data, layout);
  if (table.Rows().empty()) throw InputError::InFile(e.data, "the data file has no rows");
  const std::vector<std::size_t> columns = Columns(reader, entry, prefix, table, loading, components, raw);
  const bool timed = loading.response == Response::Full;
  const std::size_t controls = TestModes::Controls(loading.mode);
  // Position of the first control within 'columns': 1 after a time column, 0 without one. The
  // controls follow from there and the stresses or forces come last.
  const std::size_t firstControl = timed ? 1 : 0;
  CheckUnits(setup, table, FieldNames(loading, components, raw), columns, e);
  // The rows as the file numbers them (from 1), for the ranges of rows left
  // out, whatever is dropped.
  std::vector<std::size_t> ordinal(table.Rows().size());
  for (std::size_t r = 0; r < ordinal.size(); ++r) ordinal[r] = r + 1;
  if (repeated == "drop") {
    if (!timed)
      reader.Fail(prefix + "repeated_times", entry.get("repeated_times"), "a quasi-static record has no time");
    // The line numbers are copied before DropRepeated changes the table, as the dropped rows can
    // no longer be asked for theirs afterwards.
    std::vector<std::size_t> lines;
    for (const NumericTable::Row& row : table.Rows()) lines.push_back(row.line);
    const std::vector<std::size_t> dropped = table.DropRepeated(columns[0]);
    std::vector<std::size_t> kept;
    // Walks the old rows and the dropped indices side by side, which relies on those indices being
    // in ascending order and counted in the table before the drop. With four rows and index 2
    // dropped, 'ordinal' becomes 1, 2, 4.
    for (std::size_t r = 0, d = 0; r < ordinal.size(); ++r) {
      if (d < dropped.size() && dropped[d] == r) {
        e.droppedLines.push_back(lines[r]);
        ++d;
      } else {
        kept.push_back(ordinal[r]);
      }
    }
    ordinal = std::move(kept);
  }
  // The controls from the displacements (TestModes::FromDisplacement); the table keeps the displacement as written for the
  // conditions on its columns.
  std::optional<NumericTable> derived;
  const std::vector<std::string> controlNames = TestModes::ControlNames(loading.mode);
  if (raw) {
    // Copied after repeated times are dropped, so both tables have the same rows. Only the control
    // columns of the copy are overwritten: for a gauge length of 10, a displacement of 2 becomes
    // the stretch 1 + 2 / 10 = 1.2.
    derived = table;
    const bool shear = loading.mode == TestMode::SimpleShear;
    const std::string length = setup.units.length.empty() ? "" : " " + setup.units.length;
    for (std::size_t k = 0; k < controls; ++k) {
      const std::size_t column = columns[firstControl + k];
      FitExperiment::RawColumn displacement{FieldNames(loading, components, true)[firstControl + k],
                                            setup.units.length, {}};
      for (std::size_t r = 0; r < table.Rows().size(); ++r) {
        const double u = table.Rows()[r].fields[column].value;
        displacement.values.push_back(u);
        derived->SetValue(r, column, TestModes::FromDisplacement(loading.mode, u, specimen.length[k]));
      }
      e.raw.push_back(displacement);
      e.conversion += (k ? ", " : "") + controlNames[k] + " = " + (shear ? "" : "1 + ") + displacement.name + " / " +
                      Number(specimen.length[k]) + length + (shear ? " (thickness)" : " (gauge length)");
    }
  }
  // The history reader reports a time that does not increase and a control
  // out of its range.
  e.history = LoadingHistory::FromTable(
      derived ? *derived : table, loading, timed ? std::optional<std::size_t>(columns[0]) : std::nullopt,
      std::vector<std::size_t>(columns.begin() + firstControl, columns.begin() + firstControl + controls));
  const std::string name = e.name;
  // One series per component, all copied from e and so with the same history, controls and chain.
  // Only the first owns the run; the others are marked as sharing it and must directly follow it
  // in setup.experiments, because Chains looks for the lead one place earlier.
  for (std::size_t k = 0; k < components.size(); ++k) {
    FitExperiment series = e;
    series.component = components[k];
    series.sharesRun = k > 0;
    if (components.size() > 1)
      series.name = name + "-" + std::to_string(components[k].i + 1) + std::to_string(components[k].j + 1);
    // Compares the final names, with their component suffix, because these are what must differ.
    // An experiment called "a-11" therefore clashes with the first series of a biaxial "a" that
    // records both components.
    for (const FitExperiment& other : setup.experiments)
      if (other.name == series.name)
        reader.Fail(prefix + (entry.get("name") ? "name" : "data"),
                    entry.get("name") ? entry.get("name") : entry.get("data"),
                    "a second experiment named " + VisibleText::Quoted(series.name) + " (set 'name' to tell them apart)");
    // The stresses or forces are the last fields, so they are counted from the end. A biaxial
    // record with time and both components has five columns: time, two controls, two stresses; k =
    // 0 gives position 3 and k = 1 gives 4.
    const std::size_t column = columns[columns.size() - components.size() + k];
    // A force over its arm's undeformed area: arm 1 for 11 (and 12 of a
    // simple shear), arm 2 for 22.
    const double area = specimen.area[components[k].i == 1 ? 1 : 0];
    if (raw) {
      const std::string forceName = FieldNames(loading, components, true)[firstControl + controls + k];
      const std::string ij = std::to_string(components[k].i + 1) + std::to_string(components[k].j + 1);
      const std::string length = setup.units.length.empty() ? "" : " " + setup.units.length + "^2";
      series.conversion = e.conversion + "; nominal stress N_" + ij + " = " + forceName + " / " + Number(area) +
                          length + " (" + (loading.mode == TestMode::SimpleShear ? "the sheared face's area" : "area") + ")";
      FitExperiment::RawColumn force{forceName, table.Units().empty() ? "" : table.Units()[column], {}};
      for (const NumericTable::Row& row : table.Rows()) force.values.push_back(row.fields[column].value);
      series.raw.push_back(force);
    }
    // Without 'area' the column already holds a stress and is taken as it stands; the area is then
    // 0 and must not be used as a divisor.
    for (const NumericTable::Row& row : table.Rows())
      series.measured.push_back(raw ? row.fields[column].value / area : row.fields[column].value);
    LeaveOut(reader, entry, prefix, table, ordinal, series, setup.units);
    // Rows left out count neither in the sum nor in n, so LeaveOut has to come first. The result
    // is the RMS of the fitted rows: for the stresses 3 and 4 it is sqrt(25 / 2) = 3.536.
    double squares = 0.0;
    for (std::size_t i = 0; i < series.measured.size(); ++i)
      if (series.fitted[i]) squares += series.measured[i] * series.measured[i];
    const double n = static_cast<double>(series.FittedRows());
    series.scale = std::sqrt(squares / n);
    // Without a noise the factor divides by this RMS, so a zero would give an infinite weight.
    // With a stated noise a record of zeros is acceptable, as the RMS is then no divisor.
    if (series.noise == 0.0 && !(series.scale > 0.0))
      throw InputError::InFile(e.data, "the measured stress" +
                                           (components.size() > 1 ? " " + series.name.substr(name.size() + 1) : "") +
                                           (series.FittedRows() == series.measured.size() ? " is zero in every row"
                                                                                           : " is zero in every fitted row") +
                                           ": state its 'noise' in " + VisibleText::Path(setup.path) + " to weight it");
    // Dividing by sqrt(n) keeps a long record from outweighing a short one. For the stresses 3 and
    // 4 with weight 1 the factor is 1 / (3.536 * 1.414) = 0.2, so a misfit as large as the stress
    // gives residuals 0.6 and 0.8, whose squares sum to the weight, 1. With a noise of 0.5 the
    // factor is 1.414 and the same sum is 50, which is (3.536 / 0.5)^2.
    series.factor = series.noise > 0.0 ? 1.0 / (series.noise * std::sqrt(n))
                                       : std::sqrt(series.weight) / (series.scale * std::sqrt(n));
    CheckWeighting(reader, entry, prefix, series);
    // Appending may move the earlier elements, so pointers into setup.experiments must not be
    // taken before all experiments are read.
    setup.experiments.push_back(std::move(series));
  }
}

}  // namespace

// An empty mask means that nothing is left out, so a FitExperiment filled without LeaveOut counts
// all its measured rows.
std::size_t FitExperiment::FittedRows() const {
  if (fitted.empty()) return measured.size();
  std::size_t count = 0;
  for (char f : fitted) count += f ? 1 : 0;
  return count;
}

// Groups the experiments that one runner takes in sequence: those with the same chain name, in
// file order, while one without a name forms a chain of its own. Names "", "a", "", "a" give the
// groups {1}, {2, 4}, {3}. The result points into setup.experiments, so it is valid only while
// that vector is neither changed nor destroyed.
std::vector<std::vector<const FitExperiment*>> FitFile::Chains(const FitSetup& setup) {
  std::vector<std::vector<const FitExperiment*>> chains;
  std::vector<std::string> names;
  for (const FitExperiment& e : setup.experiments) {
    const auto place = std::find(names.begin(), names.end(), e.chain);
    if (e.sharesRun) {
      // With the series whose run it shares, which came just before it.
      const FitExperiment* lead = &e - 1;
      for (auto& chain : chains)
        if (chain.back() == lead) chain.push_back(&e);
    } else if (e.chain.empty() || place == names.end()) {
      // The names and the chains grow together, one entry each, so a position in one is valid in
      // the other. That is why an empty name is stored too, although it is not matched against.
      names.push_back(e.chain);
      chains.push_back({&e});
    } else {
      chains[static_cast<std::size_t>(place - names.begin())].push_back(&e);
    }
  }
  return chains;
}

// Runs the chain's histories in order with a single runner and collects, for each series, its
// component of the stress in its own measure. Returns null on success. When a step fails it
// returns the experiment whose run failed, puts the reason in 'problem' and leaves the later
// series empty and the failing one possibly cut short, so the stresses are usable only after a
// null result.
const FitExperiment* FitFile::RunChain(const Material& material,
                                      const std::vector<const FitExperiment*>& chain,
                                      std::vector<std::vector<double>>& stress, std::string& problem) {
  stress.assign(chain.size(), {});
  HistoryRunner runner(material, HistoryRunner::Measure::Cauchy);
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (chain[k]->sharesRun) continue;  // filled by the run of its lead
    // This run and the series that share it.
    std::size_t last = k;
    while (last + 1 < chain.size() && chain[last + 1]->sharesRun) ++last;
    for (std::size_t m = k; m <= last; ++m) stress[m].reserve(chain[k]->history.Size());
    // The measure belongs to the record, not to the chain, so it is set again before each run; the
    // one given to the constructor does not reach any run.
    runner.SetMeasure(chain[k]->measure);
    try {
      // One pass serves the lead and the series that share it: each step's tensor is read once per
      // series, at that series' component. Both components of a biaxial record thus cost a single
      // run.
      runner.Run(chain[k]->history, [&](std::size_t, const Tensor&, const Tensor& s) {
        for (std::size_t m = k; m <= last; ++m) stress[m].push_back(s[chain[m]->component.i][chain[m]->component.j]);
      });
    } catch (const StepError& error) {
      problem = error.what();
      return chain[k];
    }
  }
  return nullptr;
}

FitSetup FitFile::Read(const std::string& path) { return Parse(path, TextFile::Read(path)); }

FitSetup FitFile::Parse(const std::string& path, const std::string& text) {
  return Parse(path, text, FitSources{});
}

// The order of the sections matters more than their order in the file. The material comes before
// the parameters, which look up their keys in it; the units come before the experiments, which are
// checked against them; and the trial run comes last, as it needs all the experiments in place.
FitSetup FitFile::Parse(const std::string& path, const std::string& text, const FitSources& sources) {
  const toml::table root = TomlDocument::Parse(path, text);
  const FitReader reader(path);
  reader.Allow(root, "", {"material", "solver", "predictions", "parameter", "experiment", "units"});
  FitSetup setup;
  setup.path = path;
  setup.material_path = Resolve(path, reader.Text(root, "", "material", true));
  if (const toml::node* solver = root.get("solver")) {
    if (!solver->is_table()) reader.Fail("solver", solver, "must be a table");
    reader.Allow(*solver->as_table(), "solver.", {"max_iterations", "jacobian"});
    const std::string jacobian = reader.Text(*solver->as_table(), "solver.", "jacobian", false, "exact");
    if (jacobian != "exact" && jacobian != "central")
      reader.Fail("solver.jacobian", solver->as_table()->get("jacobian"), "must be \"exact\" or \"central\"");
    setup.exact_jacobian = jacobian == "exact";
    const toml::node* node = solver->as_table()->get("max_iterations");
    if (node != nullptr) {
      if (!node->is_integer() || node->as_integer()->get() < 1 || node->as_integer()->get() > 100000)
        reader.Fail("solver.max_iterations", node, "must be a whole number from 1 to 100000");
      setup.max_iterations = static_cast<int>(node->as_integer()->get());
    }
  }
  if (const toml::node* predictions = root.get("predictions")) {
    if (!predictions->is_table()) reader.Fail("predictions", predictions, "must be a table");
    const toml::table& table = *predictions->as_table();
    reader.Allow(table, "predictions.", {"measure"});
    const std::string measure = reader.Text(table, "predictions.", "measure", true);
    setup.prediction_measure = TestModes::MeasureNamed(measure);
    if (!setup.prediction_measure)
      reader.Fail("predictions.measure", table.get("measure"),
                  "unknown measure " + VisibleText::Quoted(measure, '"') + ", expected " + TestModes::MeasureNames());
  }
  // A caller may supply the material through sources.material, as it may the data tables;
  // otherwise it is read from the resolved path.
  setup.material = sources.material ? sources.material(setup.material_path) : MaterialFile::Read(setup.material_path);
  if (const toml::node* units = root.get("units")) {
    if (!units->is_table()) reader.Fail("units", units, "must be a table");
    const toml::table& table = *units->as_table();
    reader.Allow(table, "units.", {"stress", "time", "length"});
    setup.units.stress = reader.Text(table, "units.", "stress", false);
    setup.units.time = reader.Text(table, "units.", "time", false);
    setup.units.length = reader.Text(table, "units.", "length", false);
    // The unit nodes can be dereferenced as strings without a test, because Text above has already
    // refused other types. Here only the text itself is judged.
    for (const char* key : {"stress", "time", "length"})
      if (const toml::node* unit = table.get(key); unit && !QuantityUnits::Plain(unit->as_string()->get()))
        reader.Fail(std::string("units.") + key, unit, "must be a unit's name on one line, without control characters");
  }
  // The starting material's units, where its file names them, are the fit's
  // unless the fit file names others, which is a contradiction.
  for (const auto& [kind, fit, material] :
       {std::tuple<const char*, std::string*, const std::string*>{"stress", &setup.units.stress, &setup.material.units.stress},
        {"time", &setup.units.time, &setup.material.units.time},
        {"length", &setup.units.length, &setup.material.units.length}}) {
    // The tuple holds pointers, so filling in an empty unit writes straight into setup.units. If
    // the fit file says nothing and the material says "kPa", the fit takes "kPa"; if both speak,
    // their texts must be equal.
    if (material->empty()) continue;
    if (fit->empty()) *fit = *material;
    else if (*fit != *material)
      reader.Fail(std::string("units.") + kind, root.at_path(std::string("units.") + kind).node(),
                  VisibleText::Quoted(*fit) + " contradicts the " + kind + " unit " + VisibleText::Quoted(*material) +
                      " of the starting material " + VisibleText::Path(setup.material_path) +
                      " (its [units]): nothing is converted, so they must agree");
  }
  // Makes the two sets of units identical, including those that only the fit file names, so the
  // material carries them on.
  setup.material.units = setup.units;

  const toml::array& parameters = reader.Entries(root, "parameter");
  for (std::size_t i = 0; i < parameters.size(); ++i)
    ReadParameter(reader, *parameters.get(i)->as_table(), "parameter[" + std::to_string(i + 1) + "].",
                  setup);
  const toml::array& experiments = reader.Entries(root, "experiment");
  std::size_t points = 0;
  for (std::size_t i = 0; i < experiments.size(); ++i) {
    ReadExperiment(reader, *experiments.get(i)->as_table(),
                   "experiment[" + std::to_string(i + 1) + "].", sources, setup);
    points += setup.experiments.back().FittedRows();
  }
  if (points <= setup.parameters.size())
    throw InputError::InFile(path, std::to_string(points) + " data points for " +
                                       std::to_string(setup.parameters.size()) +
                                       " free parameters: the fit needs more points than parameters");

  // The start must be a point the solver can evaluate, and its cost finite.
  double cost = 0.0;
  // Runs the starting material through all chains before the setup is handed out. A step that
  // fails here is reported as bad input together with the experiment's name, instead of surfacing
  // later inside the solver.
  for (const auto& chain : Chains(setup)) {
    std::vector<std::vector<double>> stress;
    std::string problem;
    if (const FitExperiment* failed = RunChain(setup.material, chain, stress, problem))
      throw InputError(problem + " (experiment " + VisibleText::Quoted(failed->name) + ", with the starting material " +
                       VisibleText::Path(setup.material_path) + ")");
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const FitExperiment& e = *chain[k];
      std::size_t worst = 0;
      for (std::size_t i = 0; i < e.measured.size(); ++i) {
        const double r = e.factor * (stress[k][i] - e.measured[i]);
        cost += r * r;
        if (std::fabs(stress[k][i] - e.measured[i]) > std::fabs(stress[k][worst] - e.measured[worst])) worst = i;
      }
      if (std::isfinite(cost)) continue;
      const double n = static_cast<double>(e.measured.size());
      const std::string factor = e.noise > 0.0
                                     ? "1 / (noise " + Number(e.noise) + " sqrt(" + Number(n) + "))"
                                     : "sqrt(weight " + Number(e.weight) + ") / (RMS " + Number(e.scale) + " sqrt(" +
                                           Number(n) + "))";
      throw InputError::InFile(
          setup.path, "experiment " + VisibleText::Quoted(e.name) +
                          ": the starting cost is not finite in double arithmetic, so the fit cannot start: the "
                          "starting material's stress " + Number(stress[k][worst]) + " against the measured " +
                          Number(e.measured[worst]) + " (" + VisibleText::Path(e.data) + ":" +
                          std::to_string(e.history.Line(worst)) + ") weighs " +
                          Number(e.factor * (stress[k][worst] - e.measured[worst])) + " with the residual factor " +
                          factor + " = " + Number(e.factor) + "; state " +
                          (e.noise > 0.0 ? "a larger noise" : "its noise") + " or start nearer the data");
    }
  }
  return setup;
}
