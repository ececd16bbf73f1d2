"""Quorvel from Python: the finite-strain viscoelastic model of fnv.

    >>> import numpy as np, quorvel
    >>> m = quorvel.Material("examples/cyclic-loading.toml")
    >>> t = np.arange(0.0, 10.0, 0.1)
    >>> stress = quorvel.drive(m, t, stretch=1.0 + 0.01 * t, measure="pk1")

Material    a material, from a TOML file or text, or from its file's keys
drive       the model through one history; numpy arrays in and out
Specimen    one model object whose successive drives chain as fnv drive's
            histories do
fit         parameters identified from records, as fnv fit does; FitResult

The numbers are those of the fnv program, bit for bit: the same library
computes them. Every input the readers of fnv's files reject raises
ValueError with their message (or a message naming the argument). The
interpreter lock is released while the model runs, and Ctrl-C interrupts
a drive or a fit with KeyboardInterrupt. Progress of a fit goes to a
callback or to the logger "quorvel" (silent unless configured).
"""

import json
import logging
import math
import os
import re

import numpy as np

from . import _core

__all__ = ["Material", "Specimen", "drive", "fit", "FitResult", "MODES", "RESPONSES", "MEASURES"]

MODES = tuple(_core.modes())
RESPONSES = ("full", "equilibrium", "instantaneous")
MEASURES = ("cauchy", "pk1", "pk2", "nominal")

_log = logging.getLogger("quorvel")
_log.addHandler(logging.NullHandler())

# The place "SOURCE:LINE:COLUMN: " of a message about text made here, which
# the user never saw: the key that follows names the defect.
_GENERATED_PLACE = re.compile(r"^<(material|fit)>(:\d+:\d+)?: ")


def _without_generated_place(error):
    return ValueError(_GENERATED_PLACE.sub("", str(error)))


def _read_text(path):
    """A whole input file; ValueError as the file readers word it."""
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError as error:
        raise ValueError(f"{path}: cannot open: {error.strerror}") from None


def _toml_string(text):
    """A str as a TOML basic string: UTF-8 as it is, escaped only where TOML
    asks (quote, backslash, control characters). JSON's escapes would write a
    character beyond U+FFFF as two surrogate escapes, which TOML forbids."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"{text!r} cannot be written as UTF-8: it holds a lone surrogate") from None
    out = []
    for char in text:
        if char in '"\\':
            out.append("\\" + char)
        elif char == "\t":
            out.append(char)
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append(f"\\u{ord(char):04X}")
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def _toml_value(value):
    """A Python value as TOML: numbers in their shortest round-trip text."""
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        value = float(value)
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return repr(value)
    if isinstance(value, str):
        return _toml_string(value)
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    raise TypeError(f"{value!r} ({type(value).__name__}) cannot be a value of a TOML file")


def _toml_tables(keys):
    """Nested or dotted keys ({"viscosity": {"mu": 1}}, {"viscosity.mu": 1}) as TOML text."""
    top, tables = {}, {}
    for key, value in keys.items():
        if isinstance(value, dict):
            tables.setdefault(key, {}).update(value)
        elif "." in key:
            table, name = key.split(".", 1)
            tables.setdefault(table, {})[name] = value
        else:
            top[key] = value
    lines = [f"{_toml_key(k)} = {_toml_value(v)}" for k, v in top.items()]
    for table, entries in tables.items():
        lines.append(f"[{_toml_key(table)}]")
        lines += [f"{_toml_key(k)} = {_toml_value(v)}" for k, v in entries.items()]
    return "\n".join(lines) + "\n"


def _toml_key(key):
    return key if re.fullmatch(r"[A-Za-z0-9_-]+", key) else _toml_string(key)


class Material(_core.Material):
    """A material of the model, as the material file describes it.

    Material(path)           a TOML material file (an os.PathLike, or a str
                             that names an existing file or holds neither
                             '=' nor a line break)
    Material(text)           TOML text of a material file (any other str)
    Material(dict, **keys)   the file's keys: law="humphrey",
                             equilibrium={"c1": 1e-4, "c2": 10.4}, ... or
                             dotted, {"viscosity.mu": 41.2}; keyword
                             arguments add to the dictionary

    The rules and messages are those of the material file: every key the
    law, viscosity and softening need, no other; a violation raises
    ValueError. m["viscosity.mu"] reads and sets a parameter (a value the
    law rejects raises ValueError and leaves the material unchanged; the
    humphrey law's one exponent sets both c2 keys); m.keys() lists them;
    m.to_toml() gives the file's text, which reads back to the same doubles.
    Materials pickle and copy (copy.copy, copy.deepcopy) through that text.
    """

    def __init__(self, source=None, /, **keys):
        if isinstance(source, _core.Material):
            text, name = source.to_toml(), "<material>"
        elif isinstance(source, os.PathLike) or (isinstance(source, str) and (
                os.path.isfile(source) or ("=" not in source and "\n" not in source))):
            name = os.fspath(source)
            text = _read_text(name)
        elif isinstance(source, str):
            text, name = source, "<toml>"
        elif source is None or isinstance(source, dict):
            merged = dict(source or {})
            merged.update(keys)
            keys = {}
            text, name = _toml_tables(merged), "<material>"
        else:
            raise TypeError(f"Material() takes a path, TOML text, a dict or a Material, not {type(source).__name__}")
        if keys:
            raise TypeError("keyword arguments go with a dict or nothing, not with a file or TOML text")
        try:
            super().__init__(text, name)
        except ValueError as error:
            raise _without_generated_place(error) from None

    def copy(self):
        """An independent copy."""
        return Material(self)

    def __reduce__(self):
        return _material_of_toml, (self.to_toml(),)

    def __getitem__(self, key):
        return super().__getitem__(_parameter_key(key))

    def __setitem__(self, key, value):
        super().__setitem__(_parameter_key(key), _parameter_value(key, value))

    def __contains__(self, key):
        return isinstance(key, str) and super().__contains__(key)

    def as_dict(self):
        """{"law": ..., "viscosity.form": ..., key: value, ...}: Material(m.as_dict()) equals m."""
        out = {"law": self.law}
        if self.viscosity != "none":
            out["viscosity.form"] = self.viscosity
        out.update((key, self[key]) for key in self.keys())
        return out

    def __iter__(self):
        return iter(self.keys())

    def __len__(self):
        return len(self.keys())

    def __eq__(self, other):
        return isinstance(other, _core.Material) and self.to_toml() == other.to_toml()

    def __repr__(self):
        values = ", ".join(f"{key!r}: {self[key]!r}" for key in self.keys())
        mullins = ", mullins" if self.mullins else ""
        return f"<quorvel.Material {self.law}, viscosity {self.viscosity}{mullins}: {{{values}}}>"


def _material_of_toml(text):
    """The material of a material file's text (what a pickled Material holds)."""
    return Material(_core.Material(text, "<material>"))


def _parameter_key(key):
    if not isinstance(key, str):
        raise TypeError(f"a parameter key is a str such as 'viscosity.mu', not {type(key).__name__} {key!r}")
    return key


def _parameter_value(key, value):
    """A parameter's new value as a float; TypeError naming the key for a value that is no real number."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"key '{key}': must be a number, not a boolean")
    if not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"key '{key}': must be a number, not {type(value).__name__} {value!r}")
    return float(value)


# The controls of each mode as drive() takes them.
_CONTROLS = {
    "uniaxial": ("stretch",),
    "equibiaxial": ("stretch",),
    "pure-shear": ("stretch",),
    "biaxial": ("stretch_1", "stretch_2"),
    "simple-shear": ("shear",),
    "general": ("F",),
}
# The displacements that stand for them with gauge_length= (thickness= for
# simple shear), as fnv drive's --gauge-length and --thickness.
_DISPLACEMENTS = {"stretch": "displacement", "stretch_1": "displacement_1", "stretch_2": "displacement_2",
                  "shear": "displacement"}


def _real_array(name, value, dims):
    """value as a C-contiguous float64 array of dims dimensions; TypeError or ValueError naming it.
    A masked array with masked values is refused: its mask would be lost."""
    if np.ma.is_masked(value):
        where = np.flatnonzero(np.ma.getmaskarray(value))
        raise ValueError(f"{name} has masked values (flat index {', '.join(map(str, where[:5]))}"
                         f"{', ...' if len(where) > 5 else ''}): give the rows to drive or fit, without a mask")
    array = np.asarray(value)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype} values")
    if array.ndim != len(dims) or any(d is not None and d != s for d, s in zip(dims, array.shape)):
        wanted = "(" + ", ".join("n" if d is None else str(d) for d in dims) + ("," if len(dims) == 1 else "") + ")"
        raise ValueError(f"{name} must have the shape {wanted}, not {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _count(name, value, low, high):
    """A whole number from low to high (a bool is no count); ValueError naming it."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)) or not low <= value <= high:
        raise ValueError(f"{name} must be a whole number from {low} to {high}, not {value!r}")
    return int(value)


def _choose(name, value, allowed):
    if value not in allowed:
        raise ValueError(f"unknown {name} {value!r}, expected one of {', '.join(allowed)}")
    return value


class Specimen:
    """One model object driven through successive histories, as fnv drive runs
    its history files: each drive starts from the undeformed state, while the
    internal variable of the nonlinear viscosity and the Mullins maximum carry
    over. Specimen(material, measure="cauchy"); .drive(...) takes the
    arguments of quorvel.drive() after the material. A drive that fails or is
    interrupted leaves the specimen as it was. Drives of one specimen from
    several threads take turns, each from the state the one before left.
    copy.copy and copy.deepcopy give an independent specimen in the same
    state (model, internal variable, Mullins maximum); a specimen does not
    pickle."""

    def __init__(self, material, measure="cauchy"):
        if not isinstance(material, _core.Material):
            material = Material(material)
        self._specimen = _core.Specimen(material, _choose("measure", measure, MEASURES))

    def __copy__(self):
        copied = object.__new__(Specimen)
        copied._specimen = self._specimen.copy()
        return copied

    def __deepcopy__(self, memo):
        return self.__copy__()

    def __reduce_ex__(self, protocol):
        raise TypeError("a quorvel.Specimen does not pickle: its state lives in the compiled model "
                        "(copy.copy gives an independent specimen in the same state)")

    @property
    def material(self):
        return Material(self._specimen.material)

    @property
    def measure(self):
        return self._specimen.measure

    def drive(self, time=None, *, stretch=None, stretch_1=None, stretch_2=None, shear=None, F=None,
              displacement=None, displacement_1=None, displacement_2=None, gauge_length=None, thickness=None,
              mode=None, response="full", free_face=None, all_components=False):
        """The stress along one history; see quorvel.drive()."""
        given = {name: value for name, value in
                 (("stretch", stretch), ("stretch_1", stretch_1), ("stretch_2", stretch_2), ("shear", shear), ("F", F),
                  ("displacement", displacement), ("displacement_1", displacement_1),
                  ("displacement_2", displacement_2))
                 if value is not None}
        if mode is None:
            mode = {"stretch": "uniaxial", "stretch_1": "biaxial", "stretch_2": "biaxial", "shear": "simple-shear",
                    "F": "general", "displacement": "simple-shear" if thickness is not None else "uniaxial",
                    "displacement_1": "biaxial", "displacement_2": "biaxial"}.get(next(iter(given), None))
            if mode is None:
                raise ValueError("drive needs the controls of a test: stretch, stretch_1 and stretch_2, shear or F, "
                                 "or displacements with gauge_length or thickness")
        _choose("mode", mode, MODES)
        _choose("response", response, RESPONSES)
        lengths = []
        if gauge_length is not None or thickness is not None:
            wanted = "thickness" if mode == "simple-shear" else "gauge_length"
            length_name = "thickness" if thickness is not None else "gauge_length"
            if mode == "general" or (gauge_length is not None and thickness is not None) or length_name != wanted:
                raise ValueError("gauge_length is for uniaxial, equibiaxial, biaxial and pure-shear drives, "
                                 f"thickness for simple shear; a {mode} drive takes "
                                 + ("neither" if mode == "general" else wanted))
            value = gauge_length if thickness is None else thickness
            lengths = [float(v) for v in _real_array(length_name, value, (None,) if np.ndim(value) else ()).reshape(-1)]
            if len(_CONTROLS[mode]) == 2 and len(lengths) == 1:
                lengths *= 2  # one length for both arms
            if len(lengths) != len(_CONTROLS[mode]):
                raise ValueError(f"{length_name} of a {mode} drive is {len(_CONTROLS[mode])} length"
                                 f"{'s' if len(_CONTROLS[mode]) > 1 else ''}, not {len(lengths)}")
            if not all(np.isfinite(length) and length > 0 for length in lengths):
                raise ValueError(f"{length_name} must be positive, not {value!r}")
            names = tuple(_DISPLACEMENTS[name] for name in _CONTROLS[mode])
        else:
            names = _CONTROLS[mode]
        if set(given) != set(names):
            needs = "thickness" if mode == "simple-shear" else "gauge_length"
            raw = any(n.startswith("displacement") for n in given) and not lengths
            raise ValueError(f"a {mode} drive takes {' and '.join(names)}{f' with {needs}' if lengths else ''}, "
                             f"not {' and '.join(given) or 'nothing'}{f': displacements need {needs}' if raw else ''}")
        if free_face is not None and mode != "general":
            raise ValueError(f"free_face is for general drives; a {mode} drive's traction-free face is given by its mode")
        if free_face is not None:
            free_face = _count("free_face", free_face, 1, 3)
        if mode == "general":
            controls = _real_array("F", F, (None, 3, 3)).reshape(-1, 9)
        else:
            columns = [_real_array(name, given[name], (None,)) for name in names]
            if len(columns) == 2 and len(columns[0]) != len(columns[1]):
                raise ValueError(f"{names[0]} has {len(columns[0])} values and {names[1]} {len(columns[1])}")
            # One column is passed as it is (a view), two are interleaved.
            controls = columns[0].reshape(-1, 1) if len(columns) == 1 else np.stack(columns, axis=1)
        if len(controls) == 0:
            raise ValueError(f"{names[0]} has no values: a history needs rows")
        if response == "full":
            if time is None:
                raise ValueError("a drive with the full response needs time")
            time = _real_array("time", time, (None,))
            if len(time) != len(controls):
                raise ValueError(f"time has {len(time)} values and {names[0]} {len(controls)}")
        elif time is not None:
            raise ValueError(f"a drive with the {response} response takes no time: its rows are states")
        return self._specimen.drive(time, controls, mode, response, (free_face or 0) - 1, bool(all_components),
                                    ["time", *names], lengths)

    def __repr__(self):
        return f"<quorvel.Specimen {self.measure}: {self.material!r}>"


def drive(material, time=None, *, stretch=None, stretch_1=None, stretch_2=None, shear=None, F=None,
          displacement=None, displacement_1=None, displacement_2=None, gauge_length=None, thickness=None, mode=None,
          response="full", measure="cauchy", free_face=None, all_components=False):
    """The model on one loading history, from the undeformed state, as fnv drive.

    material    a Material (or what Material() takes)
    time        (n,) increasing times; none for a quasi-static response. Each
                row is reached in one step from the one before, the step the
                exact difference of the two times' shortest decimal texts
                (0.3 - 0.2 gives exactly 0.1); the first row in a step as long
                as the second's
    stretch     (n,) the stretch of a uniaxial (default), equibiaxial or
                pure-shear test (mode=)
    stretch_1, stretch_2   (n,) each, the stretches of a biaxial test
    shear       (n,) the amount of shear of a simple-shear test
    F           (n, 3, 3) deformation gradients of a general test
                (|det F - 1| <= 1e-6)
    displacement, displacement_1, displacement_2   (n,) each, in place of
                the stretches or the shear: the measured displacements, as
                fnv drive reads them with --gauge-length and --thickness
    gauge_length   the undeformed gauge length L (biaxial: one per arm,
                (L1, L2), or one for both), in the displacements' unit: the
                stretch is 1 + u / L
    thickness   simple shear: the undeformed thickness h, the shear u / h
    mode        "uniaxial", "equibiaxial", "biaxial", "pure-shear",
                "simple-shear" or "general"; default by the controls given
    response    "full", "equilibrium" (infinitely slow) or "instantaneous"
                (infinitely fast)
    measure     "cauchy", "pk1", "pk2" or "nominal"
    free_face   general test: the face (1, 2, 3) whose normal stress is zero
    all_components  all nine stress components, (n, 3, 3)

    Returns the recorded stress as fnv drive writes it: (n,) of component 11
    (simple shear: 12), or (n, 2) of 11 and 22 for a biaxial test, or
    (n, 3, 3) with all_components. Any array-like of real numbers is taken
    (lists, views, float32); a wrong shape or dtype raises ValueError or
    TypeError naming the argument, a bad row ValueError naming it and its
    index with the history reader's message.
    """
    return Specimen(material, measure).drive(time, stretch=stretch, stretch_1=stretch_1, stretch_2=stretch_2,
                                             shear=shear, F=F, displacement=displacement,
                                             displacement_1=displacement_1, displacement_2=displacement_2,
                                             gauge_length=gauge_length, thickness=thickness, mode=mode,
                                             response=response, free_face=free_face, all_components=all_components)


class FitResult:
    """The outcome of fit(): the numbers of fnv fit's report and files.

    converged, verdict        the solver's verdict and its reason
    identifiable, identifiability   the identifiability verdict and its reason
    estimates                 {key: value} of the free parameters
    standard_errors, intervals  {key: value} and {key: (lower, upper)}; None
                              where fnv fit reports none (no convergence or
                              not identifiable)
    corrected_standard_errors, corrected_intervals  the same corrected for
                              correlated residuals (fnv fit's corr. s.e.)
    headline_errors           "corrected" when strongly correlated residuals
                              put the corrected ones first, "uncorrected",
                              or None without error bars
    warnings                  the report's warnings on the residuals and
                              the optimum: the correlation summaries, the
                              stated-noise check, the degenerate optima
    noise_check               fit-report.json's "noise_check" (dict), or None
    degenerate_optima         fit-report.json's "degenerate_optima" (list)
    correlation               (p, p) array, or None
    statistics                the report's "statistics" entry (dict)
    experiments               per record a dict: name, time, controls,
                              control_names, measured, model (the
                              prediction), residual (model - measured),
                              rms_error, nrmse, r2, lag1_autocorrelation,
                              durbin_watson, effective_points,
                              correlation_warning, table (fnv fit's NAME.tsv),
                              fitted (bool per row: False for a row
                              driven but left out of the fit), raw
                              ({name: array} of a record of force and
                              displacement), conversion
    material                  the fitted Material
    profiles                  with profile=True {key: the entry of
                              fit-report.json's "profile" (interval, lower,
                              upper, refits, curve, ...)}, else None
    report                    fnv fit's text report
    to_json()                 fit-report.json without its timing fields
    """

    _TIMING = ("seconds", "summary")

    def __init__(self, raw):
        self._report = json.loads(raw["json"])
        # fnv fit's text, less the files it did not write and the name of a
        # fit file that the arguments were.
        report = raw["text"].split("\nfiles in ")[0] + "\n"
        self.report = report.replace("fnv fit <fit>: ", "quorvel.fit: ", 1)
        self.material = Material(raw["fitted"])
        solver, statistics = self._report["solver"], self._report["statistics"]
        self.converged = solver["converged"]
        self.verdict = solver["verdict"]
        self.iterations = solver["iterations"]
        self.statistics = statistics
        self.identifiable = statistics["identifiable"]
        self.identifiability = statistics["identifiability"]
        parameters = self._report["parameters"]
        self.parameters = [p["key"] for p in parameters]
        self.estimates = {p["key"]: p["estimate"] for p in parameters}
        self.standard_errors = {p["key"]: p["standard_error"] for p in parameters}
        self.intervals = {p["key"]: (tuple(p["ci95"]) if p["ci95"] is not None else None) for p in parameters}
        self.corrected_standard_errors = {p["key"]: p["corrected_standard_error"] for p in parameters}
        self.corrected_intervals = {
            p["key"]: (tuple(p["corrected_ci95"]) if p["corrected_ci95"] is not None else None) for p in parameters
        }
        self.headline_errors = statistics.get("headline_errors")
        self.noise_check = self._report.get("noise_check")
        self.degenerate_optima = self._report.get("degenerate_optima", [])
        self.warnings = list(statistics.get("correlation_warnings", []))
        if self.noise_check is not None and self.noise_check["warning"] is not None:
            self.warnings.append(self.noise_check["warning"])
        self.warnings += [d["warning"] for d in self.degenerate_optima]
        profile = self._report.get("profile")
        self.profiles = None if profile is None else {p["key"]: p for p in profile["parameters"]}
        correlation = self._report["correlation"]
        self.correlation = None if correlation is None else np.array(correlation, dtype=float)
        self.experiments = []
        for entry, summary in zip(raw["experiments"], self._report["experiments"]):
            record = dict(entry)
            record.update((k, summary[k]) for k in ("rms_error", "nrmse", "r2", "points", "residual_factor", "lag1_autocorrelation",
                                                    "durbin_watson", "effective_points", "correlation_warning"))
            self.experiments.append(record)

    def to_json(self):
        """fnv fit's fit-report.json of the same problem, less the solver's timings."""
        report = json.loads(json.dumps(self._report))
        for key in self._TIMING:
            report["solver"].pop(key, None)
        return json.dumps(report, indent=2)

    def __repr__(self):
        state = "converged" if self.converged else "not converged"
        return f"<quorvel.FitResult {state}, {len(self.parameters)} parameters: {self.estimates}>"


def _parameter_entries(parameters):
    if isinstance(parameters, dict):
        entries = []
        for key, spec in parameters.items():
            if spec is None:
                entries.append({"key": key})
            elif isinstance(spec, dict):
                entries.append({"key": key, **spec})
            elif isinstance(spec, (tuple, list)) and len(spec) == 2:
                entries.append({"key": key, **{k: v for k, v in zip(("lower", "upper"), spec) if v is not None}})
            else:
                raise TypeError(f"parameter {key!r}: give None, (lower, upper) or a dict of lower, upper, form")
        return entries
    return [{"key": p} if isinstance(p, str) else dict(p) for p in parameters]


def _data_table(index, entry):
    """The data of one experiment as (column names, (n, k) array), or its path."""
    data = entry.pop("data", None)
    # In the order of the record's fields (force and displacement in place of
    # the stress and the controls, with "area").
    separate = {k: entry.pop(k) for k in ("time", "stretch", "stretch_1", "stretch_2", "shear", "displacement",
                                          "displacement_1", "displacement_2", "stress", "stress_11", "stress_22",
                                          "force", "force_1", "force_2") if k in entry}
    where = f"experiments[{index}]"
    if data is not None and separate:
        raise ValueError(f"{where}: give data or the columns ({', '.join(separate)}), not both")
    if data is None:
        if not separate:
            raise ValueError(f"{where}: needs data (a file, an array or a DataFrame) or the columns as arrays")
        arrays = [_real_array(f"{where}.{k}", v, (None,)) for k, v in separate.items()]
        if len({len(a) for a in arrays}) != 1:
            raise ValueError(f"{where}: the columns {', '.join(separate)} differ in length")
        entry.setdefault("columns", list(separate))
        return list(separate), np.stack(arrays, axis=1)
    if isinstance(data, (str, os.PathLike)):
        return os.fspath(data)
    if hasattr(data, "columns") and hasattr(data, "to_numpy"):  # a pandas DataFrame
        names = [str(c) for c in data.columns]
        return names, _real_array(f"{where}.data", data.to_numpy(), (None, len(names)))
    array = _real_array(f"{where}.data", data, (None, None))
    return [f"column_{k + 1}" for k in range(array.shape[1])], array


def fit(material=None, parameters=None, experiments=None, *, fit_file=None, max_iterations=None, jacobian=None,
        threads=None, progress=None, profile=False, prediction_measure=None, units=None):
    """Identifies free parameters of a material from records, as fnv fit does.

    fit(fit_file="examples/fit-cyclic.toml")    a fit file and the files it names
    fit(material, parameters, experiments, max_iterations=100)

    material     the start: a Material or what Material() takes
    parameters   keys ["viscous.c1", ...], or dicts {"key": ..., "lower":
                 ..., "upper": ..., "form": "log" | "linear"}, or a dict
                 {key: None | (lower, upper) | {"lower": ...}}
    experiments  dicts of the fit file's [[experiment]] keys (measure, mode,
                 response, component, free_face, noise or weight, chain,
                 name, columns, header_lines, repeated_times, area,
                 gauge_length, thickness, leave_out_rows, leave_out_times,
                 leave_out_below, leave_out_column), with data a file, an
                 (n, k) array or a pandas DataFrame (columns may then name
                 its columns), or the columns as arrays: time, stretch
                 (stretch_1, stretch_2, shear) and stress (stress_11,
                 stress_22), or with area displacement (displacement_1,
                 displacement_2) and force (force_1, force_2)
    units        {"stress": "kPa", "time": "s", "length": "mm"}: the fit
                 file's [units], shown with every value, never applied
    jacobian     "exact" (default: the model's sensitivities) or "central"
                 (central differences), as the fit file's [solver] jacobian
    prediction_measure  the measure of every standard mode's prediction, as
                 the fit file's [predictions] measure (default: each mode's
                 records' measure, else nominal)
    threads      threads of the solve (default: as fnv fit chooses them, by
                 the rows of the experiments, at most the machine's cores); the
                 numbers do not depend on it
    progress     called with a dict per solver iteration; without it the
                 lines go to the logger "quorvel" at INFO
    profile      also the profile of every free parameter and its 95 %
                 profile interval, as fnv fit --profile (FitResult.profiles)

    Returns a FitResult. Ctrl-C interrupts the solve with KeyboardInterrupt.
    """
    # None: 0, fnv fit's default, which follows the size of the fit.
    threads = 0 if threads is None else _count("threads", threads, 1, 1024)
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be a callable taking a dict per solver iteration, not "
                        f"{type(progress).__name__} {progress!r}")
    if progress is None:
        def progress(line):
            if _log.isEnabledFor(logging.INFO):
                _log.info("iteration %d: cost %.6e, relative decrease %+.6e%s", line["iteration"], line["cost"],
                          line["relative_decrease"], "" if line["accepted"] or not line["iteration"] else " (rejected)")
    if fit_file is not None:
        if (material is not None or parameters is not None or experiments is not None or max_iterations is not None
                or jacobian is not None or units is not None):
            raise ValueError("fit_file= takes the material, parameters, experiments and options from the file")
        path = os.fspath(fit_file)
        return FitResult(_core.fit(path, _read_text(path), None, {}, threads, progress, bool(profile)))

    if material is None or parameters is None or experiments is None:
        raise ValueError("fit needs a material, parameters and experiments (or fit_file=)")
    if not isinstance(material, _core.Material):
        material = Material(material)
    keys = {"material": "<material>"}
    solver = {key: value for key, value in (("max_iterations", max_iterations), ("jacobian", jacobian))
              if value is not None}
    if solver:
        keys["solver"] = solver
    if prediction_measure is not None:
        keys["predictions"] = {"measure": prediction_measure}
    if units:
        keys["units"] = dict(units)
    text = _toml_tables(keys)
    for entry in _parameter_entries(parameters):
        text += "\n[[parameter]]\n" + "".join(f"{_toml_key(k)} = {_toml_value(v)}\n" for k, v in entry.items())
    tables = {}
    for index, experiment in enumerate(experiments):
        entry = dict(experiment)
        data = _data_table(index, entry)
        if isinstance(data, str):
            entry["data"] = data
        else:
            name = f"experiment-{index + 1}"
            tables[name] = data
            entry["data"] = name
        text += "\n[[experiment]]\n" + "".join(f"{_toml_key(k)} = {_toml_value(v)}\n" for k, v in entry.items())
    try:
        return FitResult(_core.fit("<fit>", text, material, tables, threads, progress, bool(profile)))
    except ValueError as error:
        raise _without_generated_place(error) from None
