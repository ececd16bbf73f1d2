"""Shared by the Python tests: the fnv program and the examples.

QUORVEL_FNV names the fnv program to compare with; QUORVEL_SOURCE_DIR the
source tree (for examples/). CTest sets both.
"""

import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("QUORVEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"


@pytest.fixture(scope="session")
def fnv():
    program = os.environ.get("QUORVEL_FNV")
    if not program:
        pytest.fail("QUORVEL_FNV must name the fnv program")
    return program


def read_history(path):
    """The columns of an fnv history or data file, as the file reader parses them."""
    lines = [line.split("#")[0].strip() for line in pathlib.Path(path).read_text().splitlines()]
    rows = [line for line in lines if line and line[0] in "0123456789+-."]
    return np.array([[float(x) for x in row.split(",")] for row in rows])


def read_result(path):
    """An fnv result table: its '#' lines skipped, every number parsed from fnv's shortest text."""
    return np.array([[float(x) for x in line.split("\t")]
                     for line in pathlib.Path(path).read_text().splitlines() if line and not line.startswith("#")])


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, check=False)
