#!/usr/bin/python3
"""nv_tool convert on the folders of make_series_decision_fixtures.py, each
opened as the folder and by one file: the volume written holds exactly the
expected images (told by their ids, read back by nibabel), a refusal writes
nothing and names the file at fault, and of several series the tool says
which it wrote and lists the others.

usage: check_series_convert.py NV_TOOL [--report]
--report prints each case's outcome instead of checking it."""
import os
import subprocess
import sys
import tempfile

import nibabel
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
tool = sys.argv[1]
report = '--report' in sys.argv
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as root:
    fixtures = os.path.join(root, 'f')
    os.mkdir(fixtures)
    subprocess.run(['/usr/bin/python3', os.path.join(HERE, 'make_series_decision_fixtures.py'), fixtures],
                   check=True)
    for n, line in enumerate(open(os.path.join(fixtures, 'cases.txt')).read().splitlines()):
        opened, ids, warning_file, *words = line.split('|') + ['']
        out = os.path.join(root, 'out%d.nii' % n)
        r = subprocess.run([tool, 'convert', os.path.join(fixtures, opened), out], capture_output=True, text=True,
                           timeout=300)
        got = []
        if r.returncode == 0 and os.path.exists(out):
            data = np.asanyarray(nibabel.load(out).dataobj)
            data = data.reshape(data.shape[0], data.shape[1], -1)
            # The id sits in a corner of each slice, whichever way the writer turns it.
            for z in range(data.shape[2]):
                corners = [data[0, 0, z], data[0, -1, z], data[-1, 0, z], data[-1, -1, z]]
                got.append(int(min(corners)))
        if report:
            print('%-22s exit %d, %d slices %s%s' % (opened, r.returncode, len(got), sorted(got),
                                                  ('; ' + r.stderr.strip().splitlines()[0][:150]) if r.stderr.strip() else ''))
            continue
        if ids == '-':
            check(r.returncode == 1 and not os.path.exists(out), f'{opened}: exit {r.returncode}, not refused')
        else:
            want = sorted(int(i) for i in ids.split(','))
            check(r.returncode == 0 and sorted(got) == want,
                  f'{opened}: exit {r.returncode}, ids {sorted(got)} where {want}: {r.stderr}')
        if warning_file:
            said = os.path.join(fixtures, warning_file) + ': '
            check(said in r.stderr and words[0] in r.stderr, f'{opened}: no warning "{said}{words[0]}": {r.stderr}')
        else:
            check('Warning' not in r.stderr, f'{opened}: warning {r.stderr}')

    if not report:
        # Several series: the tool names the one it wrote and the others.
        out = os.path.join(root, 'beside.nii')
        r = subprocess.run([tool, 'convert', os.path.join(fixtures, 'scout_beside'), out], capture_output=True,
                           text=True, timeout=300)
        lines = r.stdout.splitlines()
        check(r.returncode == 0 and len(lines) == 6 and
              lines[0].startswith('Wrote the series: DICOM series of 5 frames, size 8 x 8.') and
              lines[1] == 'Not written, also found:' and
              any("DICOM image '0_scout.dcm', size 10 x 12." in l for l in lines[2:]),
              f'scout_beside: stdout {r.stdout!r}')

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
