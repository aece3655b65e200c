#!/usr/bin/env python3
"""Writes the fan recordings of the valley-cut tests into FOLDER, as users'
recordings are written (RECORDING.md): speckled.hm, the speckled fan of
check_speckled_fan.py with the program's default settings, and sample/, the
README's sample set (scripts/sample_data.py), whose fan_sweep.hm holds a
dark ellipsoid in coarser speckle.

Usage: make_valley_fans.py FOLDER
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_speckled_fan  # noqa: E402


def main():
    folder = sys.argv[1]
    frames, _, turns = check_speckled_fan.fan()
    check_speckled_fan.write_recording(os.path.join(folder, "speckled"), frames, turns, "")
    sample = os.path.join(folder, "sample")
    os.makedirs(sample, exist_ok=True)
    script = os.path.join(HERE, "..", "..", "scripts", "sample_data.py")
    subprocess.run([sys.executable, script, sample], check=True, stdout=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
