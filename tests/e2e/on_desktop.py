#!/usr/bin/env python3
"""Runs one program on a desktop of its own (Xvfb and a D-Bus session, see display.Desktop) and exits
with its status.

    on_desktop.py PROGRAM [ARGS...]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display import Desktop  # noqa: E402


def main(argv):
    desk = Desktop()
    try:
        return subprocess.call(argv, env=desk.env())
    finally:
        desk.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
