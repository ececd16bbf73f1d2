"""quorvel.drive on 10^7 rows: the memory it takes beyond its result array,
and the delay from a SIGINT 0.3 s into the call to the KeyboardInterrupt.

    /usr/bin/python3 bench/drive_interrupt.py [BUILD]     (default build/release)

Each measurement runs in a fresh interpreter: the peak resident memory
during a drive (VmHWM, reset before it) over the resident memory before it,
less the result's bytes; and a
timer thread that sends SIGINT to the process 0.3 s after the call starts.
"""

import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "release").resolve()

SETUP = f"""
import os, resource, signal, sys, threading, time
sys.path.insert(0, {str(BUILD / "python")!r})
import numpy as np
import quorvel
ROWS = 10_000_000
material = quorvel.Material({str(ROOT / "examples" / "cyclic-loading.toml")!r})
phase = (np.arange(ROWS) % 1320) / 660.0
stretch = 1.0 + 0.5323 * np.where(phase <= 1.0, phase, 2.0 - phase)
times = np.round(np.arange(ROWS) * 0.1, 1)
"""

MEMORY = SETUP + """
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024
del phase
before = status("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak (VmHWM) from here on
result = quorvel.drive(material, times, stretch=stretch)
after = status("VmHWM")
print(f"{(after - before - result.nbytes) / 2**20:.1f} MiB beyond the result array of {result.nbytes / 2**20:.1f} MiB")
"""

INTERRUPT = SETUP + """
sent = []
def interrupt():
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(0.3, interrupt).start()
start = time.perf_counter()
try:
    quorvel.drive(material, times, stretch=stretch)
    print("the drive was not interrupted")
except KeyboardInterrupt:
    print(f"KeyboardInterrupt {(time.perf_counter() - sent[0]) * 1e3:.1f} ms after the SIGINT")
"""

for name, code in (("memory", MEMORY), ("interrupt", INTERRUPT), ("interrupt", INTERRUPT), ("interrupt", INTERRUPT)):
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    print(f"{name:10s} {result.stdout.strip() or result.stderr.strip()}")
