// quorvel._core: the material, the history runner and the fit of fnv, bound
// for Python. The package's Python layer (quorvel/__init__.py) checks the
// arguments' types and shapes and hands over float64 arrays; every row is
// checked here by the readers of fnv's files, so that arrays and files meet
// the same rules and messages.

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FitCommand.h"
#include "FitFile.h"
#include "FitReport.h"
#include "HistoryRunner.h"
#include "InputError.h"
#include "LoadingHistory.h"
#include "Material.h"
#include "MaterialFile.h"
#include "NumericTable.h"
#include "StepError.h"
#include "TestModes.h"

namespace py = pybind11;

namespace {

// Thrown from inside a computation when Python has an error pending (a
// signal handler raised, or a callback failed); the error is raised once
// the computation has unwound.
struct PythonErrorPending {};

// Every this many rows a drive looks for a pending Ctrl-C.
constexpr std::size_t kSignalRows = 4096;

void CheckSignals() {
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) throw PythonErrorPending{};
}

// Shortest text that reads back to the same double.
void AppendNumber(std::string& text, double value) {
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

// Columns of numbers as a table of fnv's text format: a header line of the
// names, then one line per row with every number in its shortest round-trip
// text. The file reader reads the same doubles back; a time step is then the
// exact decimal difference of the two times' shortest texts, as fnv drive
// forms it on a file that writes its times so.
struct ArrayTable {
  std::string source;
  std::vector<std::string> names;  // of the columns, for the header and messages
  std::string text;

  ArrayTable(std::string source, std::vector<std::string> names, const double* data, std::size_t rows)
      : source(std::move(source)), names(std::move(names)) {
    const std::size_t columns = this->names.size();
    text.reserve(rows * columns * 20 + 64);
    for (std::size_t c = 0; c < columns; ++c) text += (c ? "," : "") + this->names[c];
    text += '\n';
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        if (c) text += ',';
        AppendNumber(text, data[r * columns + c]);
      }
      text += '\n';
    }
  }

  NumericTable Parse(const NumericTable::Layout& layout) const { return NumericTable::Parse(source, text, layout); }

  // "SOURCE:LINE:COLUMN: what" at a place of this text as "LABEL: what",
  // the label naming the row (from 0) and the column; other messages as
  // they are.
  template <typename Label>
  std::string Relabel(const std::string& message, Label&& label) const {
    const std::string prefix = source + ":";
    if (message.compare(0, prefix.size(), prefix) != 0) return message;
    std::size_t line = 0, column = 0, end = 0;
    if (std::sscanf(message.c_str() + prefix.size(), "%zu:%zu: %zn", &line, &column, &end) < 2 || line < 2 ||
        end == 0)
      return message;
    std::size_t start = 0;
    for (std::size_t l = 1; l < line && start != std::string::npos; ++l) {
      start = text.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return message;
    std::size_t field = 0;
    for (std::size_t k = start; k < start + column - 1 && k < text.size(); ++k) field += text[k] == ',';
    return label(line - 2, field) + ": " + message.substr(prefix.size() + end);
  }
};

StressMeasure MeasureOf(const std::string& name) {
  if (const std::optional<StressMeasure> measure = TestModes::MeasureNamed(name)) return *measure;
  throw std::invalid_argument("unknown measure \"" + name + "\", expected " + TestModes::MeasureNames());
}

// One model object that successive drives carry on, as fnv drive runs its
// histories: each drive starts undeformed, the internal variable of the
// nonlinear viscosity and the Mullins maximum carry over. A drive that does
// not finish (bad input, Ctrl-C) leaves the specimen as it was. Drives of
// one specimen from several threads take their turns: each starts from the
// state the one before left.
class Specimen {
public:
  Specimen(const Material& material, const std::string& measure)
      : material(material), measure(MeasureOf(measure)), runner(material, this->measure) {}

  // A specimen of its own in the state this one has between drives.
  std::unique_ptr<Specimen> Copy() const {
    py::gil_scoped_release release;  // a drive under way needs the interpreter lock for its signal checks
    const std::lock_guard<std::mutex> turn(driving);
    return std::unique_ptr<Specimen>(new Specimen(material, measure, runner));
  }

  // controls: (n, width) of the mode; time: (n,) or None for a quasi-static
  // response. names: of the arguments for messages (time first). lengths:
  // empty, or one undeformed length per control, the controls then
  // displacements over them (TestModes::FromDisplacement, as fnv drive's
  // --gauge-length and --thickness).
  py::array_t<double> Drive(const std::optional<py::array_t<double, py::array::c_style>>& time,
                            const py::array_t<double, py::array::c_style>& controls, const std::string& modeName,
                            const std::string& responseName, int freeFace, bool allComponents,
                            const std::vector<std::string>& names, const std::vector<double>& lengths) {
    const std::optional<TestMode> mode = TestModes::ModeNamed(modeName);
    if (!mode) throw std::invalid_argument("unknown mode \"" + modeName + "\", expected " + TestModes::ModeNames());
    const std::optional<Response> response = TestModes::ResponseNamed(responseName);
    if (!response)
      throw std::invalid_argument("unknown response \"" + responseName + "\", expected " +
                                  TestModes::ResponseNames());
    const bool timed = *response == Response::Full;
    const std::size_t width = TestModes::Controls(*mode);
    const std::size_t rows = static_cast<std::size_t>(controls.shape(0));
    if (controls.ndim() != 2 || static_cast<std::size_t>(controls.shape(1)) != width)
      throw std::invalid_argument("controls of a " + std::string(TestModes::Name(*mode)) + " drive need " +
                                  std::to_string(width) + " columns");
    if (!lengths.empty() && lengths.size() != width)
      throw std::invalid_argument("a " + std::string(TestModes::Name(*mode)) + " drive of displacements needs " +
                                  std::to_string(width) + " undeformed length" + (width == 1 ? "" : "s"));
    for (double length : lengths)
      if (!(length > 0.0 && std::isfinite(length)))
        throw std::invalid_argument("an undeformed length must be a positive number, not " + std::to_string(length));

    const double* t = timed && time ? time->data() : nullptr;
    const double* c = controls.data();
    std::vector<Component> written;
    if (allComponents) {
      for (int k = 0; k < 9; ++k) written.push_back({k / 3, k % 3});
    } else {
      written = TestModes::Recorded(*mode);
      if (written.empty()) written = {{0, 0}};
    }
    py::array_t<double> out = allComponents ? py::array_t<double>({rows, std::size_t(3), std::size_t(3)})
                              : written.size() == 1 ? py::array_t<double>(rows)
                                                    : py::array_t<double>({rows, written.size()});
    double* o = out.mutable_data();
    const LoadingHistory::Loading loading{*mode, *response, *mode == TestMode::General ? freeFace : -1};
    try {
      // From here on nothing touches Python objects but the signal check,
      // made every kSignalRows rows of each pass. The rows are checked and
      // converted block by block, so that memory beyond the result is one
      // block's: first every time is checked finite, then every row as
      // LoadingHistory::FromValues checks it, so a defect is the one the
      // whole history shows first; then each block is converted again and
      // run.
      // The interpreter lock is released before the specimen's: a drive
      // holding the specimen takes the interpreter lock for its checks.
      py::gil_scoped_release release;
      const std::lock_guard<std::mutex> turn(driving);
      HistoryRunner work = runner;  // committed to the specimen once the history is through
      if (t && rows < 2) Checked(loading, t, c, 0, rows, names, lengths);
      for (std::size_t start = 0; t && start < rows; start += kSignalRows) {
        CheckSignals();
        for (std::size_t r = start; r < std::min(start + kSignalRows, rows); ++r)
          if (!std::isfinite(t[r])) Checked(loading, t, c, r, r == 0 ? 2 : r + 1, names, lengths);
      }
      for (std::size_t start = 0; start < rows || start == 0; start += kSignalRows) {
        CheckSignals();
        Checked(loading, t, c, start, std::min(start + kSignalRows, rows), names, lengths);
      }
      work.Start(loading);
      for (std::size_t start = 0; start < rows; start += kSignalRows) {
        CheckSignals();
        const std::size_t end = std::min(start + kSignalRows, rows);
        const LoadingHistory block = Checked(loading, t, c, start, end, names, lengths);
        const std::size_t first = block.Size() - (end - start);  // the row before the block, when taken
        for (std::size_t row = start; row < end; ++row) {
          const std::size_t b = first + row - start;
          const std::string problem = work.Step(block.Deformation(b), block.Step(b));
          // The row the model cannot compute, named as the arguments name it.
          if (!problem.empty()) throw InputError(Place(names, width, timed, row, -1) + ": " + problem);
          const Tensor3& stress = work.Stress();
          double* values = o + row * written.size();
          for (std::size_t k = 0; k < written.size(); ++k) values[k] = stress[written[k].i][written[k].j];
        }
      }
      runner = std::move(work);
    } catch (const PythonErrorPending&) {
      throw py::error_already_set();
    }
    return out;
  }

  const Material& GetMaterial() const { return material; }
  std::string Measure() const { return TestModes::Name(measure); }

private:
  Specimen(const Material& material, StressMeasure measure, const HistoryRunner& runner)
      : material(material), measure(measure), runner(runner) {}

  // Rows start to end as a history, with the history reader's checks and its
  // messages; a defect names the argument and the row (time first in names,
  // then one name for each control or one for all nine). A timed block after
  // the first starts one row early, at the row whose time its first step
  // starts from (that row was checked with the block before). The first
  // block (start 0) of a history of fewer than two rows gives the defects of
  // the history as a whole. Displacements (lengths not empty) are converted
  // to controls block by block.
  LoadingHistory Checked(const LoadingHistory::Loading& loading, const double* time, const double* controls,
                         std::size_t start, std::size_t end, const std::vector<std::string>& names,
                         const std::vector<double>& lengths) const {
    const std::size_t width = TestModes::Controls(loading.mode);
    const std::size_t from = time && start > 0 ? start - 1 : start;
    const double* values = controls + from * width;
    std::vector<double> converted;
    if (!lengths.empty()) {
      converted.resize((end - from) * width);
      for (std::size_t r = from; r < end; ++r)
        for (std::size_t k = 0; k < width; ++k)
          converted[(r - from) * width + k] =
              TestModes::FromDisplacement(loading.mode, controls[r * width + k], lengths[k]);
      values = converted.data();
    }
    const bool timed = loading.response == Response::Full;
    auto place = [&names, width, timed, from](std::size_t row, int field) {
      return Place(names, width, timed, row == LoadingHistory::kWhole ? row : from + row, field);
    };
    return LoadingHistory::FromValues(loading, "arrays", time ? time + from : nullptr, values,
                                      end - from, place);
  }

  // The argument and row of a defect (time first in names, then one name for
  // each control or one for all nine). A defect of a whole row (field < 0)
  // is time's in a timed drive and the controls' in a quasi-static one,
  // which has no time.
  static std::string Place(const std::vector<std::string>& names, std::size_t width, bool timed, std::size_t row,
                           int field) {
    const auto at = [&](std::size_t argument) {
      const std::string& name = names.at(std::min(argument, names.size() - 1));
      return row == LoadingHistory::kWhole ? name : name + "[" + std::to_string(row) + "]";
    };
    if (field >= 0) return at(1 + (width == 2 ? static_cast<std::size_t>(field) : 0));
    if (timed) return at(0);
    return width == 2 ? at(1) + " and " + at(2) : at(1);
  }

  Material material;
  StressMeasure measure;
  HistoryRunner runner;
  mutable std::mutex driving;  // held by a drive from its copy of the runner to its commit
};

// A key of the material, or KeyError naming the keys it has.
void CheckKey(const Material& material, const std::string& key) {
  if (material.Has(key)) return;
  std::string keys;
  for (const std::string& k : material.Keys()) keys += (keys.empty() ? "" : ", ") + k;
  throw py::key_error("this material has no parameter '" + key + "' (its parameters: " + keys + ")");
}

// A parameter set to a value, with its tied key (the one Humphrey exponent);
// a value the material rejects leaves it unchanged.
void SetParameter(Material& material, const std::string& key, double value) {
  CheckKey(material, key);
  Material changed = material;
  changed.Set(key, value);
  const std::string tied = changed.TiedKey(key);
  if (!tied.empty()) changed.Set(tied, value);
  if (const std::optional<Material::Violation> violation = changed.FirstViolation())
    throw std::invalid_argument("key '" + violation->key + "': " + violation->what);
  material = changed;
}

// The fit of a fit file's text. material: the starting material when in
// memory (else the file the text names); tables: data in memory by the names
// the text gives them, each (column names, (n, k) array).
py::dict Fit(const std::string& path, const std::string& text, const std::optional<Material>& material,
             const std::map<std::string, std::pair<std::vector<std::string>, py::array_t<double, py::array::c_style>>>& tables,
             int threads, const std::function<void(py::dict)>& progress, bool profile) {
  std::map<std::string, ArrayTable> texts;
  for (const auto& [name, table] : tables) {
    const auto& [columns, values] = table;
    if (values.ndim() != 2 || static_cast<std::size_t>(values.shape(1)) != columns.size())
      throw std::invalid_argument(name + ": the data need one name for each of its columns");
    texts.emplace(name, ArrayTable(name, columns, values.data(), static_cast<std::size_t>(values.shape(0))));
  }
  FitSources sources;
  if (material) sources.material = [&material](const std::string&) { return *material; };
  sources.data = [&texts](const std::string& name, const NumericTable::Layout& layout) {
    const auto place = texts.find(name);
    return place == texts.end() ? NumericTable::Read(name, layout) : place->second.Parse(layout);
  };
  FitSetup setup;
  try {
    setup = FitFile::Parse(path, text, sources);
  } catch (const InputError& error) {
    std::string message = error.what();
    // Not a structured binding: C++17 lets no lambda capture one.
    for (const auto& entry : texts) {
      const std::string& name = entry.first;
      const ArrayTable& table = entry.second;
      message = table.Relabel(message, [&name, &table](std::size_t row, std::size_t field) {
        return name + " row " + std::to_string(row) + ", column '" + table.names.at(field) + "'";
      });
    }
    throw std::invalid_argument(message);
  }

  std::function<void(const LeastSquares::Progress&)> report;
  report = [&progress](const LeastSquares::Progress& line) {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw PythonErrorPending{};
    if (!progress) return;
    try {
      py::dict entry;
      entry["iteration"] = line.iteration;
      entry["cost"] = line.cost;
      entry["relative_decrease"] = line.relative_decrease;
      entry["step_quality"] = line.step_quality;
      entry["accepted"] = line.accepted;
      entry["step_norm"] = line.step_norm;
      entry["trust_region_radius"] = line.trust_region_radius;
      entry["seconds"] = line.seconds;
      progress(entry);
    } catch (py::error_already_set& error) {
      error.restore();
      throw PythonErrorPending{};
    }
  };
  // Ctrl-C between the profiles' refits and during them.
  const auto interrupted = [] {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw PythonErrorPending{};
  };
  FitOutcome outcome;
  try {
    py::gil_scoped_release release;
    outcome = FitCommand::Fit(setup, threads > 0 ? threads : FitCommand::DefaultThreads(setup), report);
    if (profile)
      FitCommand::Profile(outcome, [&](const LeastSquares::ProfileStep&) { interrupted(); },
                          [&](const LeastSquares::Progress&) { interrupted(); });
  } catch (const PythonErrorPending&) {
    throw py::error_already_set();
  }

  py::dict result;
  result["json"] = FitReport::Json(setup, outcome);
  result["text"] = FitReport::Text(setup, outcome, "", {});
  result["fitted"] = MaterialFile::ToToml(outcome.fitted);
  py::list experiments;
  for (std::size_t k = 0; k < setup.experiments.size(); ++k) {
    const FitExperiment& e = setup.experiments[k];
    const ExperimentFit& f = outcome.experiments[k];
    const std::size_t n = e.measured.size(), width = e.history.Width();
    py::dict entry;
    entry["name"] = e.name;
    entry["control_names"] = TestModes::ControlNames(e.history.Mode());
    py::array_t<double> controls({n, width});
    double* c = controls.mutable_data();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < width; ++j) c[i * width + j] = e.history.Deformation(i)[j];
    entry["controls"] = controls;
    if (e.history.Timed()) {
      py::array_t<double> time(n);
      for (std::size_t i = 0; i < n; ++i) time.mutable_data()[i] = e.history.Time(i);
      entry["time"] = time;
    } else {
      entry["time"] = py::none();
    }
    entry["measured"] = py::array_t<double>(n, e.measured.data());
    if (f.model.size() == n) {
      py::array_t<double> model(n, f.model.data()), residual(n);
      for (std::size_t i = 0; i < n; ++i) residual.mutable_data()[i] = f.model[i] - e.measured[i];
      entry["model"] = model;
      entry["residual"] = residual;
    } else {
      entry["model"] = py::none();
      entry["residual"] = py::none();
    }
    entry["table"] = f.model.size() == n ? py::object(py::str(FitReport::Table(e, f, setup.units))) : py::object(py::none());
    py::array_t<bool> fitted(n);
    for (std::size_t i = 0; i < n; ++i) fitted.mutable_data()[i] = e.Fitted(i);
    entry["fitted"] = fitted;
    py::dict raw;
    for (const FitExperiment::RawColumn& column : e.raw) raw[py::str(column.name)] = py::array_t<double>(n, column.values.data());
    entry["raw"] = raw;
    entry["conversion"] = e.conversion.empty() ? py::object(py::none()) : py::object(py::str(e.conversion));
    experiments.append(entry);
  }
  result["experiments"] = experiments;
  return result;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of quorvel: fnv's material, history runner and fit.";
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  py::class_<Material>(m, "Material", "A material of the model (see quorvel.Material).")
      .def(py::init([](const std::string& text, const std::string& source) {
             return MaterialFile::Parse(source, text);
           }),
           py::arg("text"), py::arg("source"))
      .def_static("read", &MaterialFile::Read, py::arg("path"), "The material of a TOML material file.")
      .def("keys", &Material::Keys, "The parameter keys of this law, viscosity and softening, in file order.")
      .def("__contains__", &Material::Has)
      .def("__getitem__",
           [](const Material& self, const std::string& key) {
             CheckKey(self, key);
             return self.Get(key);
           })
      .def("__setitem__", &SetParameter)
      .def("to_toml", &MaterialFile::ToToml,
           "The material file's text: reads back to the same law, forms and numbers.")
      .def_property_readonly("law", [](const Material& self) { return Material::LawName(self.law); })
      .def_property_readonly("viscosity",
                             [](const Material& self) { return Material::ViscosityName(self.viscosity); })
      .def_property_readonly("mullins", [](const Material& self) { return self.mullins; })
      .def_static("meaning", &Material::Meaning, py::arg("key"), "What a parameter is, and its unit.");

  py::class_<Specimen>(m, "Specimen")
      .def(py::init<const Material&, const std::string&>(), py::arg("material"), py::arg("measure"))
      .def("drive", &Specimen::Drive, py::arg("time"), py::arg("controls"), py::arg("mode"),
           py::arg("response"), py::arg("free_face"), py::arg("all_components"), py::arg("names"),
           py::arg("lengths") = std::vector<double>())
      .def("copy", &Specimen::Copy, "An independent specimen in this one's state (model, q, Mullins maximum).")
      .def_property_readonly("material", &Specimen::GetMaterial)
      .def_property_readonly("measure", &Specimen::Measure);

  m.def("fit", &Fit, py::arg("path"), py::arg("text"), py::arg("material"), py::arg("tables"),
        py::arg("threads"), py::arg("progress"), py::arg("profile") = false);
  m.def("modes", [] {
    std::vector<std::string> names;
    for (TestMode mode : TestModes::All()) names.push_back(TestModes::Name(mode));
    return names;
  });
  m.def("control_names", [](const std::string& mode) {
    const std::optional<TestMode> m = TestModes::ModeNamed(mode);
    if (!m) throw std::invalid_argument("unknown mode \"" + mode + "\", expected " + TestModes::ModeNames());
    return TestModes::ControlNames(*m);
  });
}
