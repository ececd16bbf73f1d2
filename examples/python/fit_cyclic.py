"""The fit of examples/fit-cyclic.toml from arrays: the four parameters of the
cyclic-loading material from its noisy first Piola-Kirchhoff stress.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/python/fit_cyclic.py [figure.png]

Prints fnv fit's report; with matplotlib installed, draws the measured and the
fitted stress against the stretch (to the file named, else on screen).
"""

import pathlib
import sys

import numpy as np

import quorvel

EXAMPLES = pathlib.Path(__file__).resolve().parents[1]

data = np.loadtxt(EXAMPLES / "fit-cyclic-data.csv", delimiter=",", skiprows=3)
start = quorvel.Material(EXAMPLES / "fit-cyclic-start.toml")
result = quorvel.fit(
    start,
    ["equilibrium.c1", "equilibrium.c2", "viscous.c1", "viscosity.mu"],
    [{"name": "cyclic", "measure": "pk1", "noise": 0.05,
      "time": data[:, 0], "stretch": data[:, 1], "stress": data[:, 2]}],
)
print(result.report)
print(result.material.to_toml())

try:
    import matplotlib
    if len(sys.argv) > 1:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    sys.exit(0)
record = result.experiments[0]
plt.plot(record["controls"][:, 0], record["measured"], ".", markersize=2, label="measured")
plt.plot(record["controls"][:, 0], record["model"], "-", label="fitted model")
plt.xlabel("stretch")
plt.ylabel("P_11 [stress]")
plt.legend()
if len(sys.argv) > 1:
    plt.savefig(sys.argv[1])
else:
    plt.show()
