#!/usr/bin/python3
"""Exports of several files killed at every step of their save, as kill -9
or a power cut would stop them: the save of other data over an existing set
runs under a preloaded library that kills `nv_tool` just before its N-th call
of fchmod, fsync, link, rename or unlink, for N = 1, 2, ... until the save
runs to its end. After each kill the next open of the set gives the old data
or the new exactly, never a mix, and leaves no journal or temporary beside it.

- A detached NRRD export (out.nhdr and its data file out.raw.gz): the next
  open of the header (`nv_tool convert out.nhdr check.nii`, read back by
  nibabel) gives the old series or the new one, never the old header with the
  new data.
- Frames exported as numbered images (img0000.png ...), which an open of one
  of them reads as one run: after that open the images are all the old ones
  or all the new ones, byte for byte.

usage: check_interrupted_exports.py NV_TOOL KILL_AT_CALL.so
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

TOOL, SHIM = sys.argv[1], os.path.abspath(sys.argv[2])
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)


def make_series(folder, vol, origin):
    os.makedirs(folder)
    uid = generate_uid()
    for k in range(len(vol)):
        ds = Dataset()
        ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
        ds.SOPInstanceUID = generate_uid()
        ds.Modality = 'MR'
        ds.SeriesInstanceUID = uid
        ds.Rows, ds.Columns = vol.shape[1], vol.shape[2]
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
        ds.PixelRepresentation = 0
        ds.PixelSpacing = [0.5, 0.8]
        ds.ImagePositionPatient = [origin[0], origin[1], origin[2] + 2.0 * k]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelData = vol[k].astype('<u2').tobytes()
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = ds.SOPClassUID
        meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        f = FileDataset(folder, ds, file_meta=meta, preamble=b'\0' * 128)
        f.is_little_endian, f.is_implicit_VR = True, False
        f.save_as(os.path.join(folder, 'im%02d.dcm' % k), write_like_original=False)


def convert(src, out):
    return subprocess.run([TOOL, 'convert', src, out], capture_output=True, text=True)


def opened(header, check_dir):
    """What the next open of the header gives: its voxel values (slices
    first) and where it places them, or None when it does not open."""
    out = os.path.join(check_dir, 'check.nii')
    if os.path.exists(out):
        os.remove(out)
    r = convert(header, out)
    if r.returncode != 0:
        return None, r.stderr
    img = nib.load(out)
    return (np.transpose(img.get_fdata(), (2, 1, 0)), img.affine), r.stderr



def killed_saves(label, put_old, save_new, reopen, files):
    """Kills save_new(env) at each step over the set put_old() makes; after
    each, reopen() gives 'old', 'new' or a description of what else it
    found, and the folder holds exactly `files`."""
    seen = {'old': 0, 'new': 0}
    steps = []
    log = os.path.join(tmp, 'calls.log')
    for n in range(1, 300):
        folder = put_old()
        if os.path.exists(log):
            os.remove(log)
        r = save_new(dict(os.environ, LD_PRELOAD=SHIM, NV_KILL_AT=str(n), NV_KILL_LOG=log))
        calls = open(log).read().split() if os.path.exists(log) else []
        if len(calls) < n:
            check(r.returncode == 0, f'{label}: the save without a kill: exit {r.returncode}: {r.stderr}')
            break
        check(r.returncode == -signal.SIGKILL, f'{label}: not killed at call {n}: exit {r.returncode}')
        step = '%d (%s)' % (n, calls[n - 1])
        steps.append(step)
        state = reopen()
        check(state in seen, f'{label}: killed at call {step}: the next open gives {state}')
        if state in seen:
            seen[state] += 1
        left = sorted(os.listdir(folder))
        check(left == files, f'{label}: killed at call {step}: left beside the files after the open: {left}')
    print(f'{label}: killed at', ', '.join(steps))
    check(len(steps) >= 8 and any('rename' in s for s in steps), f'{label}: too few steps killed: {steps}')
    check(seen['old'] > 0 and seen['new'] > 0, f'{label}: reopened as: {seen}')


def write_recording(stem, frames, width, height, seed):
    """A native recording of 8-bit frames, as RECORDING.md describes it."""
    name = os.path.basename(stem)
    text = (f"RES_BUF_FRAMES {frames}\nRES_BUF_WIDTH {width}\nRES_BUF_HEIGHT {height}\nRES_POS_REC true\n"
            f"RES_END_HEADER\nRES_VERSION 7.27\nRES_BIN_IM_FILENAME {name}.qzi\n")
    text += "".join(f"IM {1000 + k} 0 0 {0.1 * k} 0 0 0\n" for k in range(frames))
    with open(stem + ".hm", "w") as f:
        f.write(text)
    with open(stem + ".qzi", "wb") as f:
        f.write(bytes((k * seed + i * 11 + seed) & 0xFF for k in range(frames) for i in range(width * height)))


rng = np.random.default_rng(164)
with tempfile.TemporaryDirectory() as tmp:
    check_dir = os.path.join(tmp, 'check')
    os.makedirs(check_dir)

    # ---- a detached NRRD pair ----
    old_vol = rng.integers(0, 4000, size=(4, 6, 5)).astype(np.uint16)
    new_vol = rng.integers(0, 4000, size=(4, 6, 5)).astype(np.uint16)
    make_series(os.path.join(tmp, 'old'), old_vol, (-30.0, 12.0, 5.0))
    make_series(os.path.join(tmp, 'new'), new_vol, (40.0, -8.0, -25.0))
    pair = os.path.join(tmp, 'pair')
    header = os.path.join(pair, 'out.nhdr')

    def put_old_pair():
        shutil.rmtree(pair, ignore_errors=True)
        os.makedirs(pair)
        r = convert(os.path.join(tmp, 'old'), header)
        assert r.returncode == 0, r.stderr
        return pair

    # The two states a reopen may give: each series as saved whole.
    put_old_pair()
    old, _ = opened(header, check_dir)
    r = convert(os.path.join(tmp, 'new'), header)
    assert r.returncode == 0, r.stderr
    new, _ = opened(header, check_dir)
    assert old is not None and new is not None
    check(np.array_equal(old[0], old_vol) and np.array_equal(new[0], new_vol), 'the whole pairs read back wrong')
    check(not np.allclose(old[1], new[1]), 'the two series are placed alike')

    def reopen_pair():
        got, messages = opened(header, check_dir)
        if got is None:
            return 'no data: ' + messages
        values, placed = got
        old_values, new_values = np.array_equal(values, old_vol), np.array_equal(values, new_vol)
        old_place, new_place = np.allclose(placed, old[1], atol=1e-6), np.allclose(placed, new[1], atol=1e-6)
        if old_values and old_place:
            return 'old'
        if new_values and new_place:
            return 'new'
        return (f'the {"old" if old_values else "new" if new_values else "other"} values placed as '
                f'{"the old" if old_place else "the new" if new_place else "neither"}')

    killed_saves('detached NRRD', put_old_pair,
                 lambda env: subprocess.run([TOOL, 'convert', os.path.join(tmp, 'new'), header],
                                            capture_output=True, text=True, env=env),
                 reopen_pair, ['out.nhdr', 'out.raw.gz'])

    # ---- exported frames, a numbered run of images ----
    write_recording(os.path.join(tmp, 'rec_old'), 4, 6, 5, 37)
    write_recording(os.path.join(tmp, 'rec_new'), 4, 6, 5, 91)
    images = os.path.join(tmp, 'images')
    names = ['img%04d.png' % k for k in range(4)]

    def export(recording, env=None):
        return subprocess.run([TOOL, 'export-frames', os.path.join(tmp, recording), '0:3', 'png',
                               os.path.join(images, 'img')], capture_output=True, text=True, env=env)

    def image_bytes():
        return [open(os.path.join(images, n), 'rb').read() if os.path.exists(os.path.join(images, n)) else None
                for n in names]

    def put_old_images():
        shutil.rmtree(images, ignore_errors=True)
        os.makedirs(images)
        r = export('rec_old.hm')
        assert r.returncode == 0, r.stderr
        return images

    put_old_images()
    old_images = image_bytes()
    assert export('rec_new.hm').returncode == 0
    new_images = image_bytes()
    check(all(a != b for a, b in zip(old_images, new_images)), 'the old and new images do not differ')

    def reopen_images():
        # The images do not form a volume (no positions); the open itself
        # is what settles the run.
        convert(os.path.join(images, names[0]), os.path.join(check_dir, 'images.nii'))
        now = image_bytes()
        if now == old_images:
            return 'old'
        if now == new_images:
            return 'new'
        return 'images ' + ', '.join(n for n, a, b in zip(names, now, old_images) if a != b) + ' not the old ones'

    killed_saves('exported frames', put_old_images, lambda env: export('rec_new.hm', env), reopen_images, names)

print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
