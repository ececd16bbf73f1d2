"""How the module takes inputs of the wrong kind or of an unusual form: each
case a call and either the error it raises (type, start of the message) or
a check of what it gives."""

import shutil

import numpy as np
import pytest

import quorvel
from conftest import EXAMPLES, read_history

CYCLIC = EXAMPLES / "cyclic-loading.toml"
START = EXAMPLES / "fit-cyclic-start.toml"
DATA = EXAMPLES / "fit-cyclic-data.csv"
T = [0.0, 0.1, 0.2, 0.3]
S = [1.0, 1.01, 1.02, 1.03]
NEO_HOOKEAN = {"law": "neo-hookean", "equilibrium": {"c1": 1.0}}


def _record(**change):
    data = read_history(DATA)[:40]
    return dict({"measure": "pk1", "noise": 0.05, "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]},
                **change)


def _fit(*experiments, **options):
    return quorvel.fit(START, ["equilibrium.c1"], list(experiments or [_record()]), **dict({"threads": 1}, **options))


def _set(key, value):
    material = quorvel.Material(CYCLIC)
    material[key] = value
    return material


def _file_named_like_text(folder):
    shutil.copy(CYCLIC, folder / "a=b.toml")
    return quorvel.Material("a=b.toml")


def _astral_names(folder):
    # A data file and a record named beyond U+FFFF, as fnv fit takes them.
    path = folder / "r\N{MATHEMATICAL ITALIC SMALL SIGMA}\N{GRINNING FACE}.csv"
    shutil.copy(DATA, path)
    return _fit({"data": path, "name": "\N{GRINNING FACE} \"1\"", "measure": "pk1", "noise": 0.05,
                 "columns": ["time", "stretch", "stress"]})


def case(name, call, outcome):
    return pytest.param(call, outcome, id=name)


CASES = [
    # A quasi-static drive has no time: a row the model cannot reach is its controls'.
    case("quasi-static row", lambda _: quorvel.drive(CYCLIC, stretch=[1.0, 1e200], response="equilibrium"),
         (ValueError, "stretch[1]: the deformation of this row is out of the range of double arithmetic")),
    case("quasi-static biaxial row",
         lambda _: quorvel.drive(CYCLIC, stretch_1=[1.0, 1e200], stretch_2=[1.0, 1.0], response="instantaneous"),
         (ValueError, "stretch_1[1] and stretch_2[1]: the deformation of this row is out of the range")),
    case("timed row", lambda _: quorvel.drive(CYCLIC, [0.0, 1.0], stretch=[1.0, 1e200]),
         (ValueError, "time[1]: the deformation of this row is out of the range")),
    # Wrong types name the argument in a sentence.
    case("progress not callable", lambda _: _fit(progress=42),
         (TypeError, "progress must be a callable taking a dict per solver iteration, not int 42")),
    case("parameter a string", lambda _: _set("equilibrium.c1", "0.4"),
         (TypeError, "key 'equilibrium.c1': must be a number, not str '0.4'")),
    case("parameter a bool", lambda _: _set("equilibrium.c1", True),
         (TypeError, "key 'equilibrium.c1': must be a number, not a boolean")),
    case("key not a string", lambda _: quorvel.Material(CYCLIC)[3],
         (TypeError, "a parameter key is a str such as 'viscosity.mu', not int 3")),
    case("parameter a float32", lambda _: _set("equilibrium.c1", np.float32(0.5))["equilibrium.c1"],
         lambda value: value == 0.5),
    # A mask is refused, not dropped (the masked row would be driven or fitted).
    case("masked drive", lambda _: quorvel.drive(CYCLIC, T, stretch=np.ma.masked_array(S, mask=[0, 0, 1, 0])),
         (ValueError, "stretch has masked values (flat index 2): give the rows")),
    case("masked fit", lambda _: _fit(_record(stress=np.ma.masked_greater(_record()["stress"], 0.0))),
         (ValueError, "experiments[0].stress has masked values (flat index 2, 3, 4, 5, 6, ...)")),
    case("mask of nothing", lambda _: quorvel.drive(CYCLIC, T, stretch=np.ma.masked_array(S)),
         lambda stress: np.array_equal(stress, quorvel.drive(CYCLIC, T, stretch=S))),
    # A bool is no count.
    case("threads a bool", lambda _: _fit(threads=True),
         (ValueError, "threads must be a whole number from 1 to 1024, not True")),
    case("free face a bool", lambda _: quorvel.drive(CYCLIC, T, F=np.tile(np.eye(3), (4, 1, 1)), free_face=True),
         (ValueError, "free_face must be a whole number from 1 to 3, not True")),
    case("threads a numpy integer", lambda _: _fit(threads=np.int64(2)).estimates,
         lambda estimates: estimates == _fit().estimates),
    # An existing file is read as the file, whatever its name.
    case("file named like text", _file_named_like_text, lambda material: material == quorvel.Material(CYCLIC)),
    # Characters beyond U+FFFF in keys, paths and names, written as UTF-8.
    case("astral key",
         lambda _: quorvel.Material(dict(NEO_HOOKEAN, equilibrium={"c1": 1.0, "c\N{GRINNING FACE}": 2.0})),
         (ValueError, "key 'equilibrium.c\N{GRINNING FACE}': unknown key")),
    case("astral path and name", _astral_names,
         lambda result: result.experiments[0]["name"] == "\N{GRINNING FACE} \"1\""
         and "\n\N{GRINNING FACE} \"1\" " in result.report),
    case("control characters", lambda _: quorvel.Material(dict(NEO_HOOKEAN, note="tab\there, bell\a, del\x7f")),
         (ValueError, "key 'note': unknown key")),
]


@pytest.mark.parametrize("call, outcome", CASES)
def test_inputs(tmp_path, monkeypatch, call, outcome):
    monkeypatch.chdir(tmp_path)
    if isinstance(outcome, tuple):
        kind, message = outcome
        with pytest.raises(kind) as error:
            call(tmp_path)
        assert str(error.value).startswith(message), str(error.value)
    else:
        assert outcome(call(tmp_path))
