"""Time per step of a 10^5-step drive from Python against the C++ history
runner's (FnvBench's BM_HundredThousandStepHistory, the same history): the
cyclic example's three cycles repeated, 0.1 s apart, on its material.

    /usr/bin/python3 bench/drive_from_python.py [BUILD]     (default build/release)

The Python time is the whole call: the arrays' conversion and the checks of
every row by the history reader, then the same steps. Seven interleaved
rounds.
"""

import json
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "release").resolve()
sys.path.insert(0, str(BUILD / "python"))

import numpy as np  # noqa: E402

import quorvel  # noqa: E402

ROWS = 100_000
ROUNDS = 7

material = quorvel.Material(ROOT / "examples" / "cyclic-loading.toml")
lines = (ROOT / "examples" / "cyclic-loading.csv").read_text().splitlines()
cycle = np.array([float(line.split(",")[1]) for line in lines if line[:1].isdigit()])
period = len(cycle) - 1  # the last row equals the first of the next round
stretch = cycle[np.arange(ROWS) % period]
times = np.round(np.arange(ROWS) * 0.1, 1)  # steps of exactly 0.1, as the C++ history's



def cpp_seconds():
    """One run of the C++ benchmark: its time for the 10^5 steps."""
    result = subprocess.run([str(BUILD / "bench" / "FnvBench"), "--benchmark_filter=BM_HundredThousandStepHistory",
                             "--benchmark_repetitions=1", "--benchmark_format=json"],
                            check=True, capture_output=True, text=True)
    runs = [b for b in json.loads(result.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(b["real_time"] for b in runs) / 1e3  # milliseconds


def python_seconds():
    start = time.perf_counter()
    quorvel.drive(material, times, stretch=stretch, measure="pk1")
    return time.perf_counter() - start


# Interleaved rounds, so that the load of a shared machine falls on both alike.
rounds = [(python_seconds(), cpp_seconds()) for _ in range(ROUNDS)]
ratios = sorted(p / c for p, c in rounds)
per_step_python = min(p for p, _ in rounds) / ROWS * 1e9
per_step_cpp = min(c for _, c in rounds) / ROWS * 1e9
print(f"C++ history runner   {per_step_cpp:8.1f} ns per step (best of {ROUNDS})")
print(f"quorvel.drive        {per_step_python:8.1f} ns per step (best of {ROUNDS})")
print(f"ratio                {per_step_python / per_step_cpp:8.3f} of the bests, {ratios[ROUNDS // 2]:.3f} median of the rounds")
