"""quorvel.fit against fnv fit on its example, and its inputs."""

import json
import os
import signal
import sys
import threading

import numpy as np
import pytest

import quorvel
from conftest import EXAMPLES, read_history, run

FIT = EXAMPLES / "fit-cyclic.toml"
START = EXAMPLES / "fit-cyclic-start.toml"
DATA = EXAMPLES / "fit-cyclic-data.csv"
PARAMETERS = ["equilibrium.c1", "equilibrium.c2", "viscous.c1", "viscosity.mu"]
THREADS = 3


def _fitted_material(folder):
    """fitted-material.toml without its comment on where it comes from."""
    lines = (folder / "fitted-material.toml").read_text().splitlines(keepends=True)
    return "".join(line for line in lines if not line.startswith("# fitted by"))


def _without_timings(report):
    report = dict(report, solver=dict(report["solver"]))
    for key in ("seconds", "summary"):
        report["solver"].pop(key)
    return report


@pytest.fixture(scope="module")
def fnv_fit(fnv, tmp_path_factory):
    folder = tmp_path_factory.mktemp("fnv-fit")
    result = run(fnv, "fit", FIT, "-o", folder, "--quiet", "--threads", THREADS)
    assert result.returncode == 0, result.stderr
    return folder


@pytest.fixture(scope="module")
def from_arrays():
    data = read_history(DATA)
    experiment = {"name": "cyclic", "measure": "pk1", "noise": 0.05,
                  "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]}
    return quorvel.fit(quorvel.Material(START), PARAMETERS, [experiment], threads=THREADS)


def test_the_fit_file_gives_fnv_fits_report(fnv_fit):
    result = quorvel.fit(fit_file=FIT, threads=THREADS)
    expected = _without_timings(json.loads((fnv_fit / "fit-report.json").read_text()))
    assert json.loads(result.to_json()) == expected
    assert result.material.to_toml() == _fitted_material(fnv_fit)
    assert result.experiments[0]["table"] == (fnv_fit / "cyclic.tsv").read_text()


def test_arrays_give_the_numbers_of_fnv_fit_bit_for_bit(fnv_fit, from_arrays):
    expected = _without_timings(json.loads((fnv_fit / "fit-report.json").read_text()))
    report = json.loads(from_arrays.to_json())
    # Only the names of the inputs differ: they were never files.
    assert (report.pop("fit_file"), report.pop("material_file")) == ("<fit>", "<material>")
    assert report["experiments"][0].pop("data") == "experiment-1"
    for key in ("fit_file", "material_file"):
        expected.pop(key)
    expected["experiments"][0].pop("data")
    assert report == expected
    assert from_arrays.material.to_toml() == _fitted_material(fnv_fit)
    table = (fnv_fit / "cyclic.tsv").read_text()
    assert from_arrays.experiments[0]["table"] == table.replace(f"data {DATA}", "data experiment-1")


def test_the_result_object_holds_the_report(fnv_fit, from_arrays):
    r = from_arrays
    report = json.loads((fnv_fit / "fit-report.json").read_text())
    assert r.converged and r.identifiable and r.parameters == PARAMETERS
    assert r.verdict == report["solver"]["verdict"]
    for entry in report["parameters"]:
        key = entry["key"]
        assert r.estimates[key] == entry["estimate"] == r.material[key]
        assert r.standard_errors[key] == entry["standard_error"]
        assert r.intervals[key] == tuple(entry["ci95"])
        assert r.corrected_standard_errors[key] == entry["corrected_standard_error"]
        assert r.corrected_intervals[key] == tuple(entry["corrected_ci95"])
    assert np.array_equal(r.correlation, np.array(report["correlation"]))
    # Independent residuals about the stated noise: the plain errors lead, nothing to warn of.
    assert r.headline_errors == report["statistics"]["headline_errors"] == "uncorrected"
    assert r.noise_check == report["noise_check"] and not r.noise_check["rejected"]
    assert r.warnings == [] and r.degenerate_optima == []
    assert r.material["viscous.c2"] == r.estimates["equilibrium.c2"]  # the one humphrey exponent
    e = r.experiments[0]
    data = read_history(DATA)
    assert np.array_equal(e["time"], data[:, 0]) and np.array_equal(e["controls"][:, 0], data[:, 1])
    assert np.array_equal(e["measured"], data[:, 2])
    assert np.array_equal(e["residual"], e["model"] - e["measured"])
    # The prediction is the model's: driving the fitted material gives it.
    assert np.array_equal(e["model"], quorvel.drive(r.material, data[:, 0], stretch=data[:, 1], measure="pk1"))
    for key in ("rms_error", "lag1_autocorrelation", "durbin_watson", "effective_points", "correlation_warning"):
        assert e[key] == report["experiments"][0][key]
    assert r.report.startswith("quorvel.fit: 4 free parameters, 1 experiment, 1981 points\n")
    assert "\ncyclic              1981    0.04902     0.002601  0.999861  -0.0228  2.04    1981     noise 0.05\n" in r.report


def test_the_example_script_prints_the_report(tmp_path):
    script = EXAMPLES / "python" / "fit_cyclic.py"
    result = run(sys.executable, script, tmp_path / "figure.png")
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("quorvel.fit: 4 free parameters, 1 experiment, 1981 points\n")
    assert 'law = "humphrey"\n' in result.stdout


def test_every_form_of_the_data_gives_the_same_fit(from_arrays):
    data = read_history(DATA)
    common = {"name": "cyclic", "measure": "pk1", "noise": 0.05}
    forms = [{"data": DATA}, {"data": data}, {"data": np.asfortranarray(data).astype(np.float64)}]
    try:
        import pandas
        forms.append({"data": pandas.DataFrame({"stress": data[:, 2], "t": data[:, 0], "stretch": data[:, 1]}),
                      "columns": ["t", "stretch", "stress"]})
    except ImportError:
        pass
    bounds = {"equilibrium.c1": None, "equilibrium.c2": (None, None), "viscous.c1": {}, "viscosity.mu": None}
    for form in forms:
        result = quorvel.fit(START, bounds, [dict(common, **form)], threads=1)
        assert result.estimates == from_arrays.estimates, form
        assert result.to_json().count("\n") == from_arrays.to_json().count("\n")


def test_force_and_displacement_with_rows_left_out(from_arrays):
    """The fit file's keys: force over area and displacement over gauge length give the stress and stretch of
    the arrays (the same fit to rounding), the raw columns come back, and rows left out count nowhere."""
    data = read_history(DATA)
    experiment = {"name": "cyclic", "noise": 0.05, "area": 2.0, "gauge_length": 10.0, "time": data[:, 0],
                  "displacement": (data[:, 1] - 1.0) * 10.0, "force": data[:, 2] * 2.0}
    result = quorvel.fit(START, PARAMETERS, [experiment], threads=THREADS, units={"stress": "MPa"})
    for key, value in from_arrays.estimates.items():
        assert result.estimates[key] == pytest.approx(value, rel=1e-7), key
    e = result.experiments[0]
    assert np.array_equal(e["raw"]["force"], data[:, 2] * 2.0)
    assert np.array_equal(e["measured"], data[:, 2])
    assert e["conversion"].startswith("stretch = 1 + displacement / 10 (gauge length); nominal stress N_11 = force / 2")
    assert e["fitted"].all()
    assert "RMS error [MPa]" in result.report

    left = quorvel.fit(START, PARAMETERS, [dict(experiment, leave_out_rows=[[1, 100], [1900, 1981]])], threads=THREADS)
    e = left.experiments[0]
    assert not e["fitted"][:100].any() and e["fitted"][100:1899].all() and not e["fitted"][1899:].any()
    assert left.statistics["points"] == 1981 - 182
    assert e["points"] == 1981 - 182
    assert len(e["model"]) == 1981  # driven through every row


BAD_FITS = [
    (dict(parameters=["viscosity.eta"]), "key 'parameter[1].key': the material of <material> has no parameter "
                                         "'viscosity.eta' (its parameters: equilibrium.c1,"),
    (dict(parameters=[{"key": "viscous.c1", "form": "cubic"}]),
     "key 'parameter[1].form': unknown form \"cubic\", expected \"log\" or \"linear\""),
    (dict(parameters={"viscous.c1": (1.0, 2.0)}),
     "key 'parameter[1].key': the starting value 0.5 (from <material>) lies outside the bounds [1, 2]"),
    (dict(experiment={"measure": "kirchhoff"}), "key 'experiment[1].measure': unknown measure \"kirchhoff\""),
    (dict(experiment={"mode": "triaxial"}), "key 'experiment[1].mode': unknown mode \"triaxial\""),
    (dict(experiment={"colour": "red"}), "key 'experiment[1].colour': unknown key (expected data, name,"),
    (dict(experiment={"noise": -1.0}), "key 'experiment[1].noise': must be positive"),
    (dict(stress_row=(5, np.nan)), "experiment-1 row 5, column 'stress': 'nan' is not a finite number"),
    (dict(stress_row=(7, "stretch", -1.0)), "experiment-1 row 7, column 'stretch': stretch -1 is not positive"),
    (dict(max_iterations=0), "key 'solver.max_iterations': must be a whole number from 1 to 100000"),
    (dict(jacobian="forward"), "key 'solver.jacobian': must be \"exact\" or \"central\""),
]


@pytest.mark.parametrize("change, message", BAD_FITS)
def test_bad_fits_raise_the_fit_files_message(change, message):
    data = read_history(DATA)[:40].copy()
    columns = {"time": 0, "stretch": 1, "stress": 2}
    if "stress_row" in change:
        row, *rest = change["stress_row"]
        column, value = (rest[0], rest[1]) if len(rest) == 2 else ("stress", rest[0])
        data[row, columns[column]] = value
    experiment = dict({"measure": "pk1", "noise": 0.05, "time": data[:, 0], "stretch": data[:, 1],
                       "stress": data[:, 2]}, **change.get("experiment", {}))
    with pytest.raises(ValueError) as error:
        quorvel.fit(START, change.get("parameters", PARAMETERS[:2]), [experiment],
                    max_iterations=change.get("max_iterations"), jacobian=change.get("jacobian"), threads=1)
    assert str(error.value).startswith(message), str(error.value)


def test_the_predictions_take_the_measure_asked_for():
    data = read_history(DATA)[:300]
    experiment = {"measure": "pk1", "noise": 0.05, "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]}
    default = quorvel.fit(START, PARAMETERS[:2], [experiment], threads=1)
    asked = quorvel.fit(START, PARAMETERS[:2], [experiment], threads=1, prediction_measure="cauchy")
    measures = [[p["measure"] for p in json.loads(r.to_json())["predictions"]] for r in (default, asked)]
    assert measures[0][:2] == ["pk1", "pk1"] and set(measures[0][2:]) == {"nominal"}
    assert set(measures[1]) == {"cauchy"}
    assert asked.estimates == default.estimates


def test_both_jacobians_reach_the_same_estimates():
    data = read_history(DATA)[:300]
    experiment = {"measure": "pk1", "noise": 0.05, "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]}
    exact = quorvel.fit(START, PARAMETERS[:2], [experiment], threads=1)
    central = quorvel.fit(START, PARAMETERS[:2], [experiment], jacobian="central", threads=1)
    solver = json.loads(exact.to_json())["solver"], json.loads(central.to_json())["solver"]
    assert [s["jacobian"] for s in solver] == ["exact", "central"]
    assert solver[0]["evaluations"]["difference_runs"] == 0 < solver[1]["evaluations"]["difference_runs"]
    for a, b, se in zip(exact.estimates.values(), central.estimates.values(), exact.standard_errors.values()):
        assert abs(a - b) <= 1e-6 * se


def test_progress_goes_to_the_callback_or_the_logger(caplog):
    data = read_history(DATA)[:200]
    experiment = {"measure": "pk1", "noise": 0.05, "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]}
    lines = []
    result = quorvel.fit(START, ["viscous.c1"], [experiment], threads=1, progress=lines.append)
    assert [line["iteration"] for line in lines] == list(range(result.iterations + 1))
    # The final cost is that of the last accepted step (a rejected one reports its trial's).
    accepted = [line for line in lines if line["accepted"]]
    assert accepted[-1]["cost"] == json.loads(result.to_json())["solver"]["final_cost"]
    with caplog.at_level("INFO", logger="quorvel"):
        quorvel.fit(START, ["viscous.c1"], [experiment], threads=1)
    assert len(caplog.records) == len(lines) and caplog.records[0].message.startswith("iteration 0: cost ")
    caplog.clear()
    quorvel.fit(START, ["viscous.c1"], [experiment], threads=1)
    assert caplog.records == []


def test_an_error_in_the_callback_stops_the_fit():
    data = read_history(DATA)[:200]
    experiment = {"measure": "pk1", "noise": 0.05, "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]}

    def fail(line):
        raise RuntimeError(f"stop at {line['iteration']}")

    with pytest.raises(RuntimeError, match="stop at 0"):
        quorvel.fit(START, ["viscous.c1"], [experiment], threads=1, progress=fail)


def test_ctrl_c_interrupts_a_long_fit():
    data = read_history(DATA)
    n = 150 * len(data)
    time = np.arange(n) * 0.1
    stretch = np.tile(data[:, 1], 150)
    experiment = {"measure": "pk1", "noise": 0.05, "time": time, "stretch": stretch, "stress": np.tile(data[:, 2], 150)}
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            quorvel.fit(START, PARAMETERS, [experiment], threads=2)
    finally:
        timer.cancel()


def test_profiles_are_those_of_fnv_fit_profile(fnv, tmp_path):
    fit_file = EXAMPLES / "fit-hyperelastic.toml"
    result = run(fnv, "fit", fit_file, "-o", tmp_path, "--quiet", "--no-figures", "--profile", "--threads", THREADS)
    assert result.returncode == 0, result.stderr
    expected = _without_timings(json.loads((tmp_path / "fit-report.json").read_text()))
    profiled = quorvel.fit(fit_file=fit_file, threads=THREADS, profile=True)
    assert json.loads(profiled.to_json()) == expected
    assert list(profiled.profiles) == ["equilibrium.c1", "equilibrium.c2"]
    assert profiled.profiles["equilibrium.c1"] == expected["profile"]["parameters"][0]
    assert "\nprofile intervals (95 %): " in profiled.report
    assert quorvel.fit(fit_file=fit_file, threads=THREADS).profiles is None
