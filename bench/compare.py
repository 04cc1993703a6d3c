#!/usr/bin/env python3
"""Runs every workload of bench/workloads in Merok, Lua 5.4 and Python 3 and
prints a table of median times, their ratios and median peak memory.

Each workload is NAME.mrk with its twins NAME.lua and NAME.py, which do the
same work and print the same result. The three outputs are compared first (a
workload whose outputs differ fails the run); then the rounds run interleaved,
every workload's three programs one after another in each round, so that a
change of load on the machine touches all three alike.

usage: compare.py MEROK [--rounds N] [WORKLOAD ...]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WORKLOADS = Path(__file__).resolve().parent / "workloads"
ANSI = re.compile(rb"\x1b\[[0-9;]*m")
# Start-up is a few milliseconds: each round runs the empty script this many
# times so that its median is not one process's noise.
STARTUP_REPEATS = 20
TIME = "/usr/bin/time"
# The system's Python 3 (Debian builds it with profile-guided optimisation) is
# the peer; the one running this script only when there is none.
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def run_timed(command):
    """Wall time of one run, in seconds."""
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_memory(command):
    """Peak resident memory of one run, in KB.

    The kernel counts a child's peak from before its exec, so a child of this
    (large) Python process would report at least Python's own size: the run
    is started through /usr/bin/time, whose own size is about 1 MB.
    """
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([TIME, "-f", "%M", "-o", report.name] + command, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def commands(merok, lua, name):
    return {
        "merok": [merok, str(WORKLOADS / f"{name}.mrk")],
        "lua": [lua, str(WORKLOADS / f"{name}.lua")],
        "python": [PYTHON, str(WORKLOADS / f"{name}.py")],
    }


def check_outputs(merok, lua, names):
    """True when every workload prints the same in all three languages."""
    good = True
    for name in names:
        outputs = {}
        for peer, command in commands(merok, lua, name).items():
            result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
            if result.returncode != 0 or result.stderr:
                print(f"{name}: {peer} exited with status {result.returncode}: "
                      f"{result.stderr[:200]!r}", file=sys.stderr)
                good = False
            outputs[peer] = ANSI.sub(b"", result.stdout)
        if not (outputs["merok"] == outputs["lua"] == outputs["python"]):
            print(f"{name}: the outputs differ:", file=sys.stderr)
            for peer, output in outputs.items():
                print(f"  {peer}: {output[:120]!r}", file=sys.stderr)
            good = False
    return good


def measure(merok, lua, names, rounds):
    """Each program's times, and Merok's and Lua's peak memory once a round:
    a peak moves by some per cent between runs of one executable (which of
    its pages the system maps), so one run is not a figure."""
    times = {name: {peer: [] for peer in ("merok", "lua", "python")} for name in names}
    memory = {name: {"merok": [], "lua": []} for name in names}
    for round_number in range(rounds):
        for name in names:
            repeats = STARTUP_REPEATS if name == "empty" else 1
            peers = list(commands(merok, lua, name).items())
            # Rotate who goes first, so no language always runs on a cold cache.
            shift = round_number % len(peers)
            for peer, command in peers[shift:] + peers[:shift]:
                for _ in range(repeats):
                    times[name][peer].append(run_timed(command))
                if peer in memory[name]:
                    memory[name][peer].append(peak_memory(command))
    return times, memory


def print_table(names, times, memory):
    header = (f"{'workload':<10} {'merok ms':>9} {'lua ms':>8} {'python ms':>9} "
              f"{'M/Lua':>6} {'M/Py':>6} {'merok KB':>9} {'lua KB':>7} {'mem M/Lua':>9}")
    print(header)
    print("-" * len(header))
    for name in names:
        median = {peer: statistics.median(values) * 1000 for peer, values in times[name].items()}
        peak = {peer: statistics.median(values) for peer, values in memory[name].items()}
        print(f"{name:<10} {median['merok']:>9.1f} {median['lua']:>8.1f} {median['python']:>9.1f} "
              f"{median['merok'] / median['lua']:>6.2f} {median['merok'] / median['python']:>6.2f} "
              f"{peak['merok']:>9.0f} {peak['lua']:>7.0f} {peak['merok'] / peak['lua']:>9.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("merok", help="the merok executable")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds (default 5)")
    parser.add_argument("workloads", nargs="*", help="names to run (default: all)")
    args = parser.parse_intermixed_args()

    lua = shutil.which("lua5.4")
    if not lua or not os.access(TIME, os.X_OK):
        sys.exit("lua5.4 and /usr/bin/time are needed (make bench installs them)")
    names = args.workloads or sorted(path.stem for path in WORKLOADS.glob("*.mrk"))
    for name in names:
        if not (WORKLOADS / f"{name}.mrk").exists():
            sys.exit(f"no workload named {name}")

    if not check_outputs(args.merok, lua, names):
        sys.exit(1)
    times, memory = measure(args.merok, lua, names, max(1, args.rounds))
    print(f"peers: {lua}, {PYTHON}; medians of {max(1, args.rounds)} interleaved rounds "
          f"(empty: {STARTUP_REPEATS} runs a round)")
    print_table(names, times, memory)


if __name__ == "__main__":
    main()
