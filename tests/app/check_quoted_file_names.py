#!/usr/bin/python3
"""File and folder names quoted by nv_tool's messages carry their control
characters escaped as \\xNN: a DICOM folder with two copies of one image, an
Analyze header whose data file is missing, a NIfTI export, a segmentation
and a surface save into a folder that is not there, each once with a name
holding ESC, BEL and a C1 character and once with a plain name, which the
message quotes byte for byte.

usage: check_quoted_file_names.py NV_TOOL
"""
import os
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np
from pydicom.uid import generate_uid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'data'))
from dicom_fixture_file import secondary_capture, write_dicom  # noqa: E402

TOOL = sys.argv[1]
failures = []

# ESC starting a colour change, BEL, and CSI (U+009B, a C1 control) in UTF-8.
NAMES = ['plain', 'n\x1b[31m\x07\u009bx']


def shown(text):
    """The text as a message must quote it: C0, DEL and C1 as \\xNN."""
    return ''.join('\\x%02x' % ord(c) if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f else c for c in text)


def raw_controls(text):
    return [hex(ord(c)) for c in text if c != '\n' and (ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f)]


def run(*args):
    r = subprocess.run([TOOL, *args], capture_output=True, env=dict(os.environ, LC_ALL='C.UTF-8'))
    return r.returncode, r.stderr.decode('utf-8', 'replace') + r.stdout.decode('utf-8', 'replace')


def write_recording(stem):
    """Two 40 x 30 frames 1 mm apart, a bright disc on each."""
    w, h = 40, 30
    frames = bytearray()
    for _ in range(2):
        for y in range(h):
            for x in range(w):
                inside = (x + 0.5 - 18) ** 2 + (y + 0.5 - 14) ** 2 <= 64
                frames.append(200 if inside else 20)
    with open(stem + '.qzi', 'wb') as f:
        f.write(frames)
    with open(stem + '.hm', 'w', encoding='utf-8') as f:
        f.write(f'RES_BUF_FRAMES 2\nRES_BUF_WIDTH {w}\nRES_BUF_HEIGHT {h}\nRES_POS_REC true\n'
                f'RES_END_HEADER\nRES_VERSION 7.27\nRES_BIN_IM_FILENAME {os.path.basename(stem)}.qzi\n'
                'IM 1000 0 0 0 0 0 0\nIM 1001 0 0 0.1 0 0 0\nRES_XSCALE 0.05\nRES_YSCALE 0.05\n'
                'RES_CMAP_GREY_LO 100\nRES_CMAP_GREY_HI 255\nRES_SEGMENT_FRAME 0\nRES_JUMP_THRESH 0\n'
                'RES_SIMPLIFY_THRESH 0\n')


def case(root, name):
    """(what, exit code wanted or None, text the output must hold, output)."""
    base = os.path.join(root, name)
    os.makedirs(base)
    rows = []

    # A DICOM folder holding the same image twice: the copy is left out,
    # naming the file it repeats.
    # Two placed slices and a copy of the first: a copy is reported where it
    # would double a slice of a series.
    folder = os.path.join(base, 'dicom ' + name)
    series = generate_uid()
    for k, stem in enumerate(['a ' + name, 'c']):
        ds = secondary_capture(8, 8, 16, 1, 'MONOCHROME2', series)
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.ImagePositionPatient = [0, 0, float(k)]
        ds.PixelData = np.arange(64, dtype='<u2').tobytes()
        write_dicom(ds, os.path.join(folder, stem + '.dcm'))
        if k == 0:
            write_dicom(ds, os.path.join(folder, 'b.dcm'))
    code, out = run('convert', folder, os.path.join(base, 'dicom.nii'))
    rows.append(('dicom folder', None,
                 "this file holds the same image as '" + shown(os.path.join(folder, 'a ' + name + '.dcm')) + "'",
                 out))

    # An Analyze header whose data file is gone.
    img = nib.AnalyzeImage(np.zeros((4, 4, 3), np.int16), np.eye(4))
    header = os.path.join(base, 'head ' + name + '.hdr')
    nib.save(img, header)
    os.remove(header[:-4] + '.img')
    code, out = run('convert', header, os.path.join(base, 'head.nii'))
    rows.append(('analyze', 1, "The detached NIfTI or Analyze data file '" + shown(header[:-4] + '.img') +
                 "' does not exist or is not openable.", out))

    # A volume exported into a folder that is not there.
    volume = os.path.join(base, 'volume.nii')
    nib.save(nib.Nifti1Image(np.arange(48, dtype=np.int16).reshape(4, 4, 3), np.eye(4)), volume)
    target = os.path.join(base, 'gone ' + name, 'out.nii')
    code, out = run('convert', volume, target)
    rows.append(('export', 1, shown(os.path.join(base, 'gone ' + name)), out))

    # A segmentation of a frame the recording does not have.
    stem = os.path.join(base, 'rec ' + name)
    write_recording(stem)
    code, out = run('segment', stem + '.hm', '9', '18', '14', os.path.join(base, 'seg.hm'))
    rows.append(('segment', 2, 'Frame 9 is outside the frames 0 to 1 of "' + shown(stem + '.hm') +
                 '"; nothing was written.', out))

    # A surface saved into a folder that is not there, from the disc
    # segmented on both frames.
    half = os.path.join(base, 'half.hm')
    segmented = os.path.join(base, 'segmented.hm')
    code, out = run('segment', stem + '.hm', '0', '18', '14', half)
    if code == 0:
        code, out = run('segment', half, '1', '18', '14', segmented)
    if code != 0:
        failures.append(f'{name!r}: segment gave {code}: {out}')
    else:
        surface = os.path.join(base, 'gone ' + name, 's.ply')
        code, out = run('surface', segmented, '0', surface)
        rows.append(('surface', 1, 'The surface could not be written to "' + shown(surface) + '".', out))
    return rows


with tempfile.TemporaryDirectory() as root:
    for name in NAMES:
        for what, want_code, text, out in case(root, name):
            label = f'{what} {name!r}'
            if text not in out:
                failures.append(f'{label}: {text!r} not in {out!r}')
            if raw_controls(out):
                failures.append(f'{label}: raw control characters {raw_controls(out)} in {out!r}')

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
