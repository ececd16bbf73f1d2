"""quorvel.drive and quorvel.Specimen against fnv drive, and their inputs."""

import copy
import os
import pickle
import signal
import threading
import time as clock

import numpy as np
import pytest

import quorvel
from conftest import EXAMPLES, read_history, read_result, run

CYCLIC = EXAMPLES / "cyclic-loading.toml"
RELAXATION = EXAMPLES / "multiple-relaxation.toml"


@pytest.fixture(scope="module")
def cyclic():
    return quorvel.Material(CYCLIC)


@pytest.mark.parametrize("measure", ["cauchy", "pk1", "pk2", "nominal"])
def test_cyclic_example_equals_fnv_drive_bit_for_bit(fnv, tmp_path, cyclic, measure):
    result = run(fnv, "drive", CYCLIC, EXAMPLES / "cyclic-loading.csv", "--measure", measure, "-o", tmp_path)
    assert result.returncode == 0, result.stderr
    expected = read_result(tmp_path / "cyclic-loading.tsv")
    history = read_history(EXAMPLES / "cyclic-loading.csv")
    stress = quorvel.drive(cyclic, history[:, 0], stretch=history[:, 1], measure=measure)
    assert stress.dtype == np.float64 and stress.shape == (len(history),)
    assert np.array_equal(stress, expected[:, 2])


def test_relaxation_example_chains_through_one_specimen_as_fnv_drive(fnv, tmp_path):
    runs = [EXAMPLES / f"multiple-relaxation-{k}.csv" for k in (1, 2, 3)]
    result = run(fnv, "drive", RELAXATION, *runs, "-o", tmp_path)
    assert result.returncode == 0, result.stderr
    specimen = quorvel.Specimen(RELAXATION)
    for path in runs:
        history = read_history(path)
        stress = specimen.drive(history[:, 0], stretch=history[:, 1])
        assert np.array_equal(stress, read_result(tmp_path / (path.stem + ".tsv"))[:, 2])


def test_the_softening_maximum_carries_over_between_drives_as_between_fnv_histories(fnv, tmp_path, cyclic):
    history = read_history(EXAMPLES / "cyclic-loading.csv")[:700]
    rows = "".join(f"{t!r},{s!r}\n" for t, s in history)
    (tmp_path / "first.csv").write_text(rows)
    (tmp_path / "second.csv").write_text(rows)
    result = run(fnv, "drive", CYCLIC, tmp_path / "first.csv", tmp_path / "second.csv", "-o", tmp_path)
    assert result.returncode == 0, result.stderr
    specimen = quorvel.Specimen(cyclic)
    first = specimen.drive(history[:, 0], stretch=history[:, 1])
    second = specimen.drive(history[:, 0], stretch=history[:, 1])
    assert np.array_equal(first, read_result(tmp_path / "first.tsv")[:, 2])
    assert np.array_equal(second, read_result(tmp_path / "second.tsv")[:, 2])
    assert not np.array_equal(first, second)


def _ramp(n=400):
    time = np.round(np.arange(n) * 0.05, 10)
    up = 1.0 + 0.4 * np.sin(np.linspace(0.0, 2.5, n)) ** 2
    return time, up


def _general_F(n=400):
    _, up = _ramp(n)
    gamma = 0.3 * np.sin(np.linspace(0.0, 3.0, n))
    F = np.zeros((n, 3, 3))
    F[:, 0, 0], F[:, 1, 1], F[:, 0, 1] = up, 1.0 / up, gamma
    F[:, 2, 2] = 1.0
    return F


# Each mode and response against fnv drive on the same rows written as files.
MODE_CASES = [
    ("equibiaxial", "full", "pk1", None),
    ("pure-shear", "full", "nominal", None),
    ("biaxial", "full", "cauchy", None),
    ("simple-shear", "full", "cauchy", None),
    ("general", "full", "pk2", 3),
    ("general", "full", "cauchy", None),
    ("uniaxial", "equilibrium", "cauchy", None),
    ("biaxial", "instantaneous", "pk1", None),
]


@pytest.mark.parametrize("mode, response, measure, face", MODE_CASES)
def test_modes_and_responses_equal_fnv_drive(fnv, tmp_path, cyclic, mode, response, measure, face):
    time, up = _ramp()
    controls = {"biaxial": {"stretch_1": up, "stretch_2": up[::-1]}, "simple-shear": {"shear": up - 1.0},
                "general": {"F": _general_F()}}.get(mode, {"stretch": up})
    columns = np.column_stack([c.reshape(len(up), -1) for c in controls.values()])
    if response == "full":
        columns = np.column_stack([time, columns])
    path = tmp_path / "rows.csv"
    path.write_text("".join(",".join(repr(float(x)) for x in row) + "\n" for row in columns))
    args = ["--mode", mode, "--response", response, "--measure", measure, "--all-components"]
    result = run(fnv, "drive", CYCLIC, path, *args, *(["--free-face", face] if face else []), "-o", tmp_path)
    assert result.returncode == 0, result.stderr
    expected = read_result(tmp_path / "rows.tsv")[:, -9:].reshape(-1, 3, 3)
    given_time = time if response == "full" else None
    every = quorvel.drive(cyclic, given_time, mode=mode, response=response, measure=measure, free_face=face,
                          all_components=True, **controls)
    assert every.shape == (len(up), 3, 3) and np.array_equal(every, expected)
    recorded = quorvel.drive(cyclic, given_time, mode=mode, response=response, measure=measure, free_face=face,
                             **controls)
    wanted = {"biaxial": expected[:, [0, 1], [0, 1]], "simple-shear": expected[:, 0, 1]}.get(mode, expected[:, 0, 0])
    assert np.array_equal(recorded, wanted)


# Displacements over the undeformed lengths, as fnv drive reads them with
# --gauge-length and --thickness: the same stresses bit for bit, over more
# rows than one block of the drive's loop.
@pytest.mark.parametrize("mode, lengths", [("uniaxial", (20.0,)), ("biaxial", (30.0, 7.0)),
                                           ("biaxial", (12.5,)), ("simple-shear", (3.0,))])
def test_displacements_drive_as_fnv_drive_with_gauge_lengths(fnv, tmp_path, cyclic, mode, lengths):
    time, up = _ramp(9000)
    u = (up - 1.0) * 11.0
    given = {"displacement_1": u, "displacement_2": u[::-1] * 0.5} if mode == "biaxial" else {"displacement": u}
    path = tmp_path / "rows.csv"
    columns = np.column_stack([time, *given.values()])
    path.write_text("".join(",".join(repr(float(x)) for x in row) + "\n" for row in columns))
    option = ["--thickness", "3"] if mode == "simple-shear" else ["--gauge-length", ",".join(map(repr, lengths))]
    result = run(fnv, "drive", CYCLIC, path, "--mode", mode, *option, "--all-components", "-o", tmp_path)
    assert result.returncode == 0, result.stderr
    expected = read_result(tmp_path / "rows.tsv")[:, -9:].reshape(-1, 3, 3)
    length = {"thickness": lengths[0]} if mode == "simple-shear" else \
        {"gauge_length": lengths[0] if len(lengths) == 1 else lengths}
    every = quorvel.drive(cyclic, time, all_components=True, **length, **given)
    assert np.array_equal(every, expected)


def test_any_array_like_of_reals(cyclic):
    time, up = _ramp()
    reference = quorvel.drive(cyclic, time, stretch=up)
    assert np.array_equal(quorvel.drive(cyclic, list(time), stretch=up.tolist()), reference)
    # Non-contiguous views.
    wide = np.column_stack([time, np.zeros_like(time), up])
    assert np.array_equal(quorvel.drive(cyclic, wide[:, 0], stretch=wide[:, 2]), reference)
    doubled = np.repeat(up, 2)
    assert np.array_equal(quorvel.drive(cyclic, time, stretch=doubled[::2]), reference)
    # float32 values are the doubles they hold.
    up32 = up.astype(np.float32)
    assert np.array_equal(quorvel.drive(cyclic, time, stretch=up32),
                          quorvel.drive(cyclic, time, stretch=up32.astype(np.float64)))
    # Integers are exact.
    assert np.array_equal(quorvel.drive(cyclic, [0, 1, 2], stretch=[1, 1, 1]),
                          quorvel.drive(cyclic, [0.0, 1.0, 2.0], stretch=[1.0, 1.0, 1.0]))


def _nan_at(values, index):
    values = np.array(values, dtype=float)
    values[index] = np.nan
    return values


T = [0.0, 0.1, 0.2, 0.3]
S = [1.0, 1.01, 1.02, 1.03]

BAD_INPUTS = [
    # (arguments, error type, exact message or its start)
    (dict(time=T, stretch=[S]), ValueError, "stretch must have the shape (n,), not (1, 4)"),
    (dict(time=[T], stretch=S), ValueError, "time must have the shape (n,), not (1, 4)"),
    (dict(time=T, stretch=S[:3]), ValueError, "time has 4 values and stretch 3"),
    (dict(time=T, F=np.eye(3)), ValueError, "F must have the shape (n, 3, 3), not (3, 3)"),
    (dict(time=T[:2], stretch_1=S[:2], stretch_2=S), ValueError, "stretch_1 has 2 values and stretch_2 4"),
    (dict(time=T, stretch=["1", "2", "3", "4"]), TypeError, "stretch must hold real numbers, not <U1 values"),
    (dict(time=T, stretch=np.array(S) + 0j), TypeError, "stretch must hold real numbers, not complex128 values"),
    (dict(time=T, stretch=[]), ValueError, "stretch has no values: a history needs rows"),
    (dict(time=[], stretch=[]), ValueError, "stretch has no values: a history needs rows"),
    (dict(time=T, stretch=_nan_at(S, 2)), ValueError, "stretch[2]: nan is not a finite number"),
    (dict(time=_nan_at(T, 1), stretch=S), ValueError, "time[1]: nan is not a finite number"),
    (dict(time=T, stretch=[1.0, 1.0, -0.5, 1.0]), ValueError, "stretch[2]: stretch -0.5 is not positive"),
    (dict(time=[0.0, 0.1, 0.1, 0.2], stretch=S), ValueError,
     "time[2]: time 0.1 does not increase (previous row: 0.1)"),
    (dict(time=[0.0, 0.1], stretch_1=[1.0, 1.0], stretch_2=[1.0, 0.0]), ValueError,
     "stretch_2[1]: stretch_2 0 is not positive"),
    (dict(time=T[:1], stretch=S[:1]), ValueError, "time: the history has one row; it needs two or more"),
    (dict(time=T[:2], F=[np.eye(3), 2 * np.eye(3)]), ValueError,
     "F[1]: det F = 8 differs from 1 by more than 1e-06 (the material is incompressible)"),
    (dict(time=T, stretch=S, mode="triaxial"), ValueError, "unknown mode 'triaxial', expected one of uniaxial,"),
    (dict(time=T, stretch=S, response="slow"), ValueError, "unknown response 'slow', expected one of full,"),
    (dict(time=T, stretch=S, measure="kirchhoff"), ValueError, "unknown measure 'kirchhoff', expected one of"),
    (dict(time=T, stretch=S, mode="biaxial"), ValueError, "a biaxial drive takes stretch_1 and stretch_2, not stretch"),
    (dict(time=T, shear=S, stretch=S), ValueError, "a uniaxial drive takes stretch, not stretch and shear"),
    (dict(time=T), ValueError, "drive needs the controls of a test"),
    (dict(stretch=S), ValueError, "a drive with the full response needs time"),
    (dict(time=T, stretch=S, response="equilibrium"), ValueError,
     "a drive with the equilibrium response takes no time: its rows are states"),
    (dict(time=T, stretch=S, free_face=3), ValueError, "free_face is for general drives"),
    (dict(time=T, displacement=S), ValueError,
     "a uniaxial drive takes stretch, not displacement: displacements need gauge_length"),
    (dict(time=T, stretch=S, gauge_length=20.0), ValueError,
     "a uniaxial drive takes displacement with gauge_length, not stretch"),
    (dict(time=T, displacement=S, gauge_length=0.0), ValueError, "gauge_length must be positive, not 0.0"),
    (dict(time=T, displacement=S, gauge_length=(1.0, 2.0)), ValueError,
     "gauge_length of a uniaxial drive is 1 length, not 2"),
    (dict(time=T, displacement=S, gauge_length=2.0, mode="simple-shear"), ValueError,
     "gauge_length is for uniaxial, equibiaxial, biaxial and pure-shear drives, thickness for simple shear; "
     "a simple-shear drive takes thickness"),
    (dict(time=T, displacement=[0.0, 1.0, -25.0, 1.0], gauge_length=20.0), ValueError,
     "displacement[2]: stretch -0.25 is not positive"),
    # A step too long for the nonlinear viscosity: fnv drive's step check.
    (dict(time=[0.0, 100.0, 200.0], stretch=[1.0, 1.5, 1.0]), ValueError, "time[1]: the step to this row is too long for the material's viscosity: dt (1/tau_q + zeta |D|) = "),
]


@pytest.mark.parametrize("arguments, kind, message", BAD_INPUTS)
def test_bad_inputs_raise_naming_the_argument(cyclic, arguments, kind, message):
    with pytest.raises(kind) as error:
        quorvel.drive(cyclic, **arguments)
    assert str(error.value).startswith(message), str(error.value)


def test_a_failed_or_interrupted_drive_leaves_the_specimen_as_it_was(cyclic):
    time, up = _ramp()
    fresh = quorvel.Specimen(cyclic).drive(time, stretch=up)
    specimen = quorvel.Specimen(cyclic)
    with pytest.raises(ValueError):
        specimen.drive(time, stretch=np.where(np.arange(len(up)) == 300, -1.0, up))
    assert np.array_equal(specimen.drive(time, stretch=up), fresh)
    assert not np.array_equal(specimen.drive(time, stretch=up), fresh)  # the first drive carried over


def _hump(n, peak):
    time = np.arange(n) * 0.01
    return time, 1.0 + (peak - 1.0) * np.sin(np.pi * np.arange(n) / n) ** 2


def test_drives_of_one_specimen_from_two_threads_take_turns(cyclic):
    # Two drives started together on one specimen: each runs from the state
    # the other left, in one order or the other, so the specimen keeps the
    # Mullins maximum of the stretch-2 drive and the internal variable of
    # both. A lost drive leaves a probe's stress as after one drive alone.
    histories = {"high": _hump(60_000, 2.0), "low": _hump(60_000, 1.5)}
    probe = _hump(2_000, 1.8)
    sequential = {}
    for order in (("high", "low"), ("low", "high")):
        specimen = quorvel.Specimen(cyclic)
        drives = {name: specimen.drive(histories[name][0], stretch=histories[name][1]) for name in order}
        sequential[order] = drives, specimen.drive(probe[0], stretch=probe[1])
    for trial in range(4):
        specimen = quorvel.Specimen(cyclic)
        start, results = threading.Barrier(2), {}

        def drive(name):
            start.wait()
            results[name] = specimen.drive(histories[name][0], stretch=histories[name][1])

        workers = [threading.Thread(target=drive, args=(name,)) for name in histories]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        after = specimen.drive(probe[0], stretch=probe[1])
        matches = [order for order, (drives, probed) in sequential.items()
                   if np.array_equal(after, probed) and all(np.array_equal(results[k], drives[k]) for k in drives)]
        assert matches, f"trial {trial}: the two drives did not run one after the other"


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
def test_a_copied_specimen_carries_the_whole_state_on_its_own(cyclic, duplicate):
    # Driven once (Mullins maximum 2 and the internal variable set), then
    # copied: the copy and the original each drive on from that state, and
    # driving one leaves the other untouched.
    first, probe = _hump(4_000, 2.0), _hump(2_000, 1.8)
    specimen = quorvel.Specimen(cyclic, "pk1")
    specimen.drive(first[0], stretch=first[1])
    twin = duplicate(specimen)
    assert twin.measure == "pk1" and twin.material == specimen.material
    reference = quorvel.Specimen(cyclic, "pk1")
    reference.drive(first[0], stretch=first[1])
    expected = reference.drive(probe[0], stretch=probe[1])
    assert np.array_equal(twin.drive(probe[0], stretch=probe[1]), expected)
    assert np.array_equal(specimen.drive(probe[0], stretch=probe[1]), expected)
    with pytest.raises(TypeError, match="a quorvel.Specimen does not pickle: its state lives in the compiled model"):
        pickle.dumps(specimen)


def _long_history(n):
    time = np.arange(n) * 0.01
    return time, 1.0 + 0.3 * np.abs(np.sin(time / 7.0))


def test_ctrl_c_interrupts_a_long_drive(cyclic):
    time, up = _long_history(1_500_000)
    specimen = quorvel.Specimen(cyclic)
    short = quorvel.drive(cyclic, time[:1000], stretch=up[:1000])
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            specimen.drive(time, stretch=up)
    finally:
        timer.cancel()
    assert np.array_equal(specimen.drive(time[:1000], stretch=up[:1000]), short)


def test_a_drive_lets_other_threads_run(cyclic):
    # The main thread keeps running Python while another thread drives: a
    # drive holding the interpreter lock would stop it for the whole
    # computation, so its longest pause would be about the drive's length.
    time, up = _long_history(200_000)
    reference = quorvel.drive(cyclic, time, stretch=up)
    results, span = [], []

    def drive():
        start = clock.perf_counter()
        results.append(quorvel.drive(cyclic, time, stretch=up))
        span.append(clock.perf_counter() - start)

    worker = threading.Thread(target=drive)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(clock.perf_counter())
    worker.join()
    pause = max(np.diff(stamps)) if len(stamps) > 1 else span[0]
    assert pause < 0.5 * span[0], f"the main thread stood still {pause:.3f} s of a {span[0]:.3f} s drive"
    assert np.array_equal(results[0], reference)
