#!/usr/bin/env python3
"""Start-up time of the real kelvra: from launch to the page's first native
command, under a private Xvfb. Prints each run, the median, and the median as a
ratio of the 1 s target. Usage: bench/startup.py [path/to/kelvra] [runs]"""
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from display import Desktop  # noqa: E402


def one(desk, kelvra):
    env = desk.env(KELVRA_STARTUP_TRACE="1")
    t0 = time.monotonic()
    p = subprocess.Popen([kelvra], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    inside = None
    try:
        deadline = t0 + 30
        for line in p.stderr:
            if "first command" in line:
                inside = int(line.split()[-4])
                break
            if time.monotonic() > deadline:
                break
        wall = (time.monotonic() - t0) * 1000
    finally:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
    if inside is None:
        raise RuntimeError("kelvra never answered a command")
    return wall, inside


def main():
    kelvra = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "src", "app", "kelvra"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    desk = Desktop()
    try:
        walls = []
        for i in range(runs):
            wall, inside = one(desk, kelvra)
            label = "cold" if i == 0 else "warm"
            print("run %d (%s): %.0f ms launch to first command (%d ms inside the process)" % (i + 1, label, wall, inside))
            if i > 0:
                walls.append(wall)
        med = statistics.median(walls) if walls else float("nan")
        print("median warm: %.0f ms; ratio to the 1 s target: %.2f" % (med, med / 1000.0))
    finally:
        desk.close()


if __name__ == "__main__":
    main()
