"""quorvel.Material: the material file's rules and messages from Python."""

import copy
import math
import pickle
import random

import numpy as np
import pytest

import quorvel
from conftest import EXAMPLES

CYCLIC = EXAMPLES / "cyclic-loading.toml"


def test_every_source_gives_the_same_material():
    from_file = quorvel.Material(CYCLIC)
    assert quorvel.Material(str(CYCLIC)) == from_file
    assert quorvel.Material(CYCLIC.read_text()) == from_file
    assert quorvel.Material(from_file.to_toml()) == from_file
    assert quorvel.Material(from_file.as_dict()) == from_file
    nested = {"law": "humphrey", "viscosity": {"form": "panda"}}
    for key in from_file.keys():
        table, name = key.split(".")
        nested.setdefault(table, {})[name] = from_file[key]
    assert quorvel.Material(nested) == from_file
    assert from_file.keys()[:3] == ["equilibrium.c1", "equilibrium.c2", "viscous.c1"]
    assert (from_file.law, from_file.viscosity, from_file.mullins) == ("humphrey", "panda", True)


def test_keyword_arguments_and_hyperelastic_material():
    m = quorvel.Material(law="yeoh", equilibrium={"c1": 0.5, "c2": 0.01})
    assert m.viscosity == "none" and m.keys() == ["equilibrium.c1", "equilibrium.c2"]
    assert m.to_toml().startswith('law = "yeoh"\n\n[equilibrium]\nc1 = 0.5  #')


def test_get_and_set_keep_the_rules():
    m = quorvel.Material(CYCLIC)
    m["viscosity.mu"] = 40.0
    assert m["viscosity.mu"] == 40.0
    # The humphrey law's one exponent: setting either sets both.
    m["viscous.c2"] = 9.5
    assert m["equilibrium.c2"] == 9.5
    with pytest.raises(ValueError, match=r"^key 'viscosity.tau_q': must be positive$"):
        m["viscosity.tau_q"] = 0.0
    assert m["viscosity.tau_q"] == 304.505
    with pytest.raises(KeyError, match="this material has no parameter 'viscosity.eta' "
                                        r"\(its parameters: equilibrium.c1, equilibrium.c2,"):
        m["viscosity.eta"]
    with pytest.raises(KeyError, match="no parameter 'nope'"):
        m["nope"] = 1.0


def test_to_toml_reads_back_to_the_same_doubles():
    m = quorvel.Material(CYCLIC)
    m["viscous.c1"] = 0.1 + 0.2  # 0.30000000000000004
    assert quorvel.Material(m.to_toml())["viscous.c1"] == 0.1 + 0.2


def test_numbers_given_reach_the_material_exactly():
    # Doubles that fifteen significant digits do not give back: each key
    # holds the very double given, as does the material read from its text.
    rng = random.Random(7)
    values = [0.1 + 0.2, 1 / 3, math.nextafter(1.0, 2.0), math.nextafter(0.5, 0.0), 2.0 ** -40 * 3]
    values += [rng.uniform(0.01, 100.0) for _ in range(200)]
    keys = ("equilibrium.c1", "viscous.c1", "viscosity.eta")
    for start in range(0, len(values) - 2, 3):
        given = dict(zip(keys, values[start:start + 3]))
        for number in (float, np.float64):
            m = quorvel.Material({"law": "neo-hookean", "viscosity.form": "constant",
                                  **{key: number(value) for key, value in given.items()}})
            assert {key: m[key] for key in keys} == given
            assert quorvel.Material(m.to_toml()) == m


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, lambda m: pickle.loads(pickle.dumps(m))])
def test_copies_and_pickles_are_the_same_material_and_independent(duplicate):
    m = quorvel.Material(CYCLIC)
    m["viscous.c1"] = 0.1 + 0.2  # a double whose shortest text has seventeen digits
    twin = duplicate(m)
    assert type(twin) is quorvel.Material and twin == m and twin["viscous.c1"] == 0.1 + 0.2
    twin["viscosity.mu"] = 1.0
    assert m["viscosity.mu"] == 41.19078


@pytest.mark.parametrize("keys, message", [
    ({"law": "mooney"}, "key 'law': unknown law \"mooney\", expected \"neo-hookean\", \"humphrey\" or \"yeoh\""),
    ({"law": "yeoh", "equilibrium": {"c1": 1.0}}, "key 'equilibrium.c2': missing (needed by the yeoh law)"),
    ({"law": "neo-hookean", "equilibrium": {"c1": 1.0, "c3": 2.0}},
     "key 'equilibrium.c3': unknown key (the neo-hookean law uses c1)"),
    ({"law": "neo-hookean", "equilibrium": {"c1": math.nan}}, "key 'equilibrium.c1': must be a finite number"),
    ({"law": "neo-hookean", "equilibrium": {"c1": True}}, "key 'equilibrium.c1': must be a number, not a boolean"),
    ({"law": "neo-hookean", "equilibrium": {"c1": 1.0}, "viscosity": {"form": "constant", "eta": 1.0}},
     "key 'viscous': missing table (the viscous branch's coefficients; a hyperelastic material has neither "
     "[viscous] nor [viscosity])"),
    ({"law": "neo-hookean", "colour": "red", "equilibrium": {"c1": 1.0}}, "key 'colour': unknown key"),
])
def test_bad_keys_raise_the_file_readers_message(keys, message):
    with pytest.raises(ValueError) as error:
        quorvel.Material(keys)
    assert str(error.value) == message


def test_a_file_keeps_its_place_in_messages(tmp_path):
    path = tmp_path / "bad.toml"
    path.write_text('law = "neo-hookean"\n[equilibrium]\nc1 = -1.0\n')
    with pytest.raises(ValueError) as error:
        quorvel.Material(path)
    assert str(error.value).startswith(f"{path}:3:6: key 'equilibrium.c1': rejected by the neo-hookean law:")
    with pytest.raises(ValueError, match=r"missing.toml: cannot open: No such file or directory"):
        quorvel.Material(tmp_path / "missing.toml")


def test_help_is_useful():
    for thing in (quorvel, quorvel.Material, quorvel.drive, quorvel.Specimen, quorvel.fit, quorvel.FitResult):
        assert thing.__doc__ and len(thing.__doc__) > 200
