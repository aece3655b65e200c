#!/usr/bin/python3
"""End-to-end check of `nv_tool convert` on series whose slice positions are
written as scanners write them, rounded to 0.1 mm: a 20-slice oblique series
of about 7 mm slices (with Window Center 0 and Window Width 0, as the same
scanner writes) and a 3.333 mm series. Both convert, with the voxel values of
the arrays they were made from and the spacing of the regular grid that fits
the written positions best (least squares, worked out here with numpy). The
same series with a slice missing, a slice repeated or one slice a tenth of a
spacing out of place are refused as unevenly spaced, naming the first slice
that breaks the spacing. The files are written by pydicom; nibabel reads the
results back.

usage: check_scanner_positions.py NV_TOOL
"""
import os
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

TOOL = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)


def written(value):
    """A coordinate as the scanner writes it: to 0.1 mm."""
    return float('%.1f' % value)


def make_series(folder, vol, row, col, positions, window=None):
    os.makedirs(folder)
    uid = generate_uid()
    for k, pos in enumerate(positions):
        ds = Dataset()
        ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
        ds.SOPInstanceUID = generate_uid()
        ds.Modality = 'MR'
        ds.SeriesInstanceUID = uid
        ds.InstanceNumber = k + 1
        ds.Rows, ds.Columns = vol.shape[1], vol.shape[2]
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
        ds.PixelRepresentation = 0
        ds.PixelSpacing = [0.9375, 0.9375]
        ds.ImagePositionPatient = [written(v) for v in pos]
        ds.ImageOrientationPatient = ['%.6f' % v for v in list(row) + list(col)]
        if window:
            ds.WindowCenter, ds.WindowWidth = window
        ds.PixelData = vol[k].astype('<u2').tobytes()
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = ds.SOPClassUID
        meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        f = FileDataset(folder, ds, file_meta=meta, preamble=b'\0' * 128)
        f.is_little_endian, f.is_implicit_VR = True, False
        f.save_as(os.path.join(folder, 'I%03d.dcm' % (k + 1)), write_like_original=False)


def fitted_spacing(positions, normal):
    """The slope of the least-squares line through the written places along
    the normal, by slice number."""
    z = np.array([np.dot([written(v) for v in p], normal) for p in positions])
    return abs(np.polyfit(np.arange(len(z)), z, 1)[0])


rng = np.random.default_rng(162)
with tempfile.TemporaryDirectory() as tmp:
    tilt = np.radians(12.0)
    oblique = ([1.0, 0.0, 0.0], [0.0, np.cos(tilt), -np.sin(tilt)])
    axial = ([1.0, 0.0, 0.0], [0.0, 1.0, 0.0])
    series = {
        # name: orientation, first position, step along the normal, slices
        'ge': (oblique, (-118.27, -131.04, -41.33), 7.0149, 20),
        'thirds': (axial, (-120.0, -120.0, 12.35), 3.33333, 20),
    }
    for name, (orientation, start, step, n) in series.items():
        row, col = orientation
        normal = np.cross(row, col)
        exact = [np.array(start) + k * step * normal for k in range(n)]
        vol = rng.integers(0, 4096, size=(n + 1, 6, 5)).astype(np.uint16)
        window = ('0', '0') if name == 'ge' else None
        cases = [
            # what, positions, expected first uneven slice (None: converts)
            ('as written', exact, None),
            ('a slice missing', exact[:9] + exact[10:], 9),
            ('a slice repeated', exact[:12] + [exact[11]] + exact[12:], 12),
            ('a slice a tenth of a spacing off',
             exact[:5] + [exact[5] + 0.1 * step * normal] + exact[6:], 5),
        ]
        for what, positions, uneven in cases:
            label = f'{name}, {what}'
            folder = os.path.join(tmp, name + '_' + what.replace(' ', '_'))
            make_series(folder, vol, row, col, positions, window)
            out = folder + '.nii'
            r = subprocess.run([TOOL, 'convert', folder, out], capture_output=True, text=True)
            if uneven is not None:
                check(r.returncode != 0 and not os.path.exists(out), f'{label}: exit {r.returncode}')
                check('not evenly spaced, starting from frame %d of %d' % (uneven, len(positions)) in r.stderr
                      and 'Only regular data arrays' in r.stderr, f'{label}: {r.stderr}')
                continue
            check(r.returncode == 0 and os.path.exists(out), f'{label}: exit {r.returncode}: {r.stderr}')
            if not os.path.exists(out):
                continue
            check('not evenly spaced' not in r.stderr, f'{label}: warned: {r.stderr}')
            img = nib.load(out)
            values = np.transpose(img.get_fdata(), (2, 1, 0))
            # The slices in either order along the normal, each exactly as made.
            made = vol[:n].astype(float)
            check(values.shape == made.shape and (np.array_equal(values, made)
                                                  or np.array_equal(values, made[::-1])),
                  f'{label}: voxel values differ')
            want = fitted_spacing(positions, normal)
            got = float(img.header['pixdim'][3])
            check(abs(got - want) < 1e-4, f'{label}: spacing {got}, the fitted grid gives {want}')
            check(abs(got - step) < 0.01, f'{label}: spacing {got}, the series was made {step} apart')
            # Window Center 0 and Width 0 are no window: the default of a
            # file without one (centre 1000, width 2000), not 0 to 0.
            cal = (float(img.header['cal_min']), float(img.header['cal_max']))
            check(cal == (0.0, 2000.0), f'{label}: window {cal[0]} to {cal[1]}, not 0 to 2000')

print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
