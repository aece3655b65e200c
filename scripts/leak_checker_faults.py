#!/usr/bin/env python3
"""Reads a ctest log (Testing/Temporary/LastTest.log) and tells whether every
test that failed failed only because the leak checker itself broke down
while stopping the program's threads ("Tracer caught signal ..."), a fault
of the sanitizer runtime that a loaded machine now and then provokes at
process exit. Exit 0 when that holds for every failed test (those may run
again), 1 when any failure shows anything else, 2 when nothing failed or
the log cannot be read. The failed tests' names go to standard output.

A failure counts as the leak checker's only when its output holds the
checker's fatal-error line and no report of a leak, a memory fault or
undefined behaviour.
"""
import re
import sys

FATAL = "LeakSanitizer has encountered a fatal error"
REPORTS = (
    "ERROR: LeakSanitizer: detected memory leaks",
    "ERROR: AddressSanitizer",
    "runtime error:",
)


def results(text):
    """(name, passed, output) for each test in the log."""
    out = []
    header = re.compile(r"^\d+/\d+ Test: (.+)$", re.M)
    starts = [(m.start(), m.group(1).strip()) for m in header.finditer(text)]
    for i, (start, name) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else len(text)
        block = text[start:end]
        begin = block.find("Output:")
        stop = block.find("<end of output>")
        output = block[begin:stop] if begin >= 0 and stop >= 0 else block
        out.append((name, "\nTest Passed." in block, output))
    return out


def main():
    if len(sys.argv) != 2:
        print("usage: leak_checker_faults.py LastTest.log", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as e:
        print(f"cannot read {sys.argv[1]}: {e}", file=sys.stderr)
        return 2
    failed = [(name, output) for name, passed, output in results(text) if not passed]
    if not failed:
        return 2
    only_checker = True
    for name, output in failed:
        print(name)
        if FATAL not in output or any(r in output for r in REPORTS):
            only_checker = False
    return 0 if only_checker else 1


if __name__ == "__main__":
    sys.exit(main())
