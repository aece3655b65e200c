#!/usr/bin/python3
"""nv_tool convert on the folders of make_series_decision_fixtures.py (or of
the generator --fixtures names), each opened as the folder and by one file:
the volume written holds exactly the expected images (told by their ids,
read back by nibabel), a refusal writes nothing and names the file at fault,
and of several series the tool says which it wrote and lists the others,
and writes another when --series names it.

usage: check_series_convert.py NV_TOOL [--fixtures GENERATOR] [--report]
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
generator = sys.argv[sys.argv.index('--fixtures') + 1] if '--fixtures' in sys.argv else 'make_series_decision_fixtures.py'
failures = []


def ids_of(out):
    """The ids of the slices written, from a corner of each slice, whichever
    way the writer turns it."""
    data = np.asanyarray(nibabel.load(out).dataobj)
    data = data.reshape(data.shape[0], data.shape[1], -1)
    return [int(min(data[0, 0, z], data[0, -1, z], data[-1, 0, z], data[-1, -1, z])) for z in range(data.shape[2])]


def same_values(out, files):
    """'' when the volume written holds the files' pixel values exactly, slice
    by slice in the order of their places, whichever way the writer turns
    and orders them; else what differs."""
    import pydicom
    slices = sorted((pydicom.dcmread(f) for f in files), key=lambda d: float(d.ImagePositionPatient[2]))
    want = np.stack([d.pixel_array for d in slices])
    data = np.asanyarray(nibabel.load(out).dataobj)
    if data.ndim != 3 or data.shape[2] != len(slices):
        return 'shape %s for %d files' % (data.shape, len(slices))
    got = np.moveaxis(data, 2, 0)
    for planes in (got, np.swapaxes(got, 1, 2)):
        for order in (planes, planes[::-1]):
            for flip in ((), (1,), (2,), (1, 2)):
                turned = np.flip(order, flip) if flip else order
                if turned.shape == want.shape and np.array_equal(turned, want):
                    return ''
    return 'values differ from the files\''


def check(ok, what):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as root:
    fixtures = os.path.join(root, 'f')
    os.mkdir(fixtures)
    subprocess.run(['/usr/bin/python3', os.path.join(HERE, generator), fixtures],
                   check=True)
    for n, line in enumerate(open(os.path.join(fixtures, 'cases.txt')).read().splitlines()):
        opened, ids, warning_file, *words = line.split('|') + ['']
        out = os.path.join(root, 'out%d.nii' % n)
        r = subprocess.run([tool, 'convert', os.path.join(fixtures, opened), out], capture_output=True, text=True,
                           timeout=300)
        got = []
        if r.returncode == 0 and os.path.exists(out):
            got = ids_of(out)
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

    if not report and os.path.isdir(os.path.join(fixtures, 'session')):
        # A session whose largest series is a time series: the tool writes the
        # anatomical series, lists the time series saying why it was passed
        # over, and writes another series when --series names it.
        out = os.path.join(root, 'session.nii')
        r = subprocess.run([tool, 'convert', os.path.join(fixtures, 'session'), out], capture_output=True, text=True,
                           timeout=300)
        check(r.returncode == 0 and r.stdout.startswith('Wrote the series: DICOM series of 5 frames') and
              "  --series 4: DICOM series of 12 frames, size 8 x 8 (3 images at each of 4 places, a time series: "
              "not one volume). In 'session', file 'T0001'." in r.stdout.splitlines(),
              f'session: exit {r.returncode}, stdout {r.stdout!r}')
        r = subprocess.run([tool, 'convert', '--series', '2', os.path.join(fixtures, 'session'), out],
                           capture_output=True, text=True, timeout=300)
        got = []
        if r.returncode == 0:
            got = sorted(ids_of(out))
        check(r.returncode == 0 and got == [111, 112, 113] and
              r.stdout.startswith("Wrote the series: DICOM series of 3 frames, size 8 x 8. In 'session', file "
                                  "'B0001'."),
              f'session --series 2: exit {r.returncode}, ids {got}, stdout {r.stdout!r}, stderr {r.stderr!r}')
        if os.path.exists(out):
            os.remove(out)
        r = subprocess.run([tool, 'convert', '--series', '5', os.path.join(fixtures, 'session'), out],
                           capture_output=True, text=True, timeout=300)
        check(r.returncode == 1 and not os.path.exists(out) and 'there is no series 5' in r.stderr and
              '--series 4: DICOM series of 12 frames' in r.stderr,
              f'session --series 5: exit {r.returncode}, stderr {r.stderr!r}')
    if not report and generator == 'make_series_decision_fixtures.py':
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

    if not report and generator == 'make_folder_scope_fixtures.py':
        # The series a user came for cannot load (a slice cut short) beside
        # smaller series that can: the tool writes nothing by default, naming
        # the cut slice and listing the series that load each with its
        # --series N; --series N writes that series whole, value for value
        # as the fixture maker wrote its files.
        folder = os.path.join(fixtures, 'refused')
        out = os.path.join(root, 'refused.nii')
        lines = {1: "DICOM series of 4 frames, size 8 x 8. In 'refused', file 'G0001'.",
                 2: "DICOM series of 3 frames, size 8 x 8. In 'refused', file 'H0001'."}
        cut = os.path.join(folder, 'R0005') + ': this file of the series cannot be read, so the series is not loaded'
        # 4294967297 is 1 past 2^32: a number that wraps round would name series 1.
        for series, prefix, code, written in ((None, None, 1, False), ('1', 'G', 0, True), ('2', 'H', 0, True),
                                              ('3', None, 1, False), ('4294967297', None, 1, False)):
            if os.path.exists(out):
                os.remove(out)
            args = [tool, 'convert'] + (['--series', series] if series else []) + [folder, out]
            r = subprocess.run(args, capture_output=True, text=True, timeout=300)
            what = 'refused beside smaller series, --series %s' % series
            check(r.returncode == code and os.path.exists(out) == written,
                  f'{what}: exit {r.returncode}, written {os.path.exists(out)}: {r.stderr}')
            if series is None:
                check(cut in r.stderr and all(f'  --series {n}: {l}' in r.stderr.splitlines() for n, l in lines.items()),
                      f'{what}: the refusal or the series that load not told: {r.stderr!r}')
            elif written:
                check(r.stdout.startswith('Wrote the series: ' + lines[int(series)]),
                      f'{what}: stdout {r.stdout!r}')
                if os.path.exists(out):
                    want = same_values(out, sorted(os.path.join(folder, n) for n in os.listdir(folder)
                                                   if n.startswith(prefix)))
                    check(want == '', f'{what}: {want}')
            else:
                check(f'there is no series {series};' in r.stderr and
                      '  --series 2: ' + lines[2] in r.stderr.splitlines(),
                      f'{what}: stderr {r.stderr!r}')
        # Beside one smaller series only, --series 1 writes it and lists no
        # other (an empty "Not written, also found:" list said there was one).
        out = os.path.join(root, 'refused_one.nii')
        r = subprocess.run([tool, 'convert', '--series', '1', os.path.join(fixtures, 'refused_one'), out],
                           capture_output=True, text=True, timeout=300)
        check(r.returncode == 0 and os.path.exists(out) and sorted(ids_of(out)) == list(range(511, 515)) and
              r.stdout == "Wrote the series: DICOM series of 4 frames, size 8 x 8. In 'refused_one', file 'G0001'.\n",
              f'refused beside one series, --series 1: exit {r.returncode}, stdout {r.stdout!r}')

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
