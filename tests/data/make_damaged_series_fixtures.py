#!/usr/bin/python3
"""Series of five 16 x 12 CT slices (S00.dcm .. S04.dcm, 2 mm apart, one
Series Instance UID per folder) with one file damaged or different, for the
tests of what opening such a folder gives; and a DICOM file whose preamble
starts as an Analyze header does.

Damaged (each folder holds the five slices and a slice of another series,
X.dcm, 16 x 12, in the same folder):
  raw_cut_first/, raw_cut_last/          uncompressed; S00 or S04 truncated
                                         to two thirds of its bytes
  lossless_cut_first/, lossless_cut_last/  lossless JPEG (dcmcjpeg +e1) of
                                         64 x 64 slices; S00 or S04 truncated
                                         to two thirds
  rows_first/, rows_middle/, rows_last/  S00, S02 or S04 has 10 rows
  spacing_last/                          S04 has a pixel spacing of 0.6 mm
  no_position_middle/, no_position_first/  S02 or S00 without Image
                                         Position (Patient)
  duplicate/                             S05.dcm is a copy of S02.dcm (loads
                                         the five slices)
  lost_uid_cut/                          S04 lacks a Series Instance UID, lies
                                         on the series' line and is truncated
Good (each loads the five slices):
  good/                                  the five slices and X.dcm
  other_cut/                             X.dcm (another series) truncated
  other_rows/                            X.dcm (another series) of 10 rows
  other_cut_off_line/                    X.dcm without a Series Instance UID,
                                         off the series' line, truncated
  notes/                                 the five slices, a text file and a
                                         file cut to 100 bytes of zeros
values.u16 holds the five slices' stored values of the good series,
slice after slice (the same in every folder).

analyze_preamble.dcm: a 12 x 10 CT slice whose preamble begins with the
little-endian int32 348 (the size field of an Analyze header);
analyze_preamble.u16 its stored values.
"""
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

from dicom_fixture_file import write_dicom

OUT = sys.argv[1]
rng = np.random.default_rng(133)
ROWS, COLS = 12, 16
VALUES = [rng.integers(0, 3000, size=(ROWS, COLS)).astype('<u2') for _ in range(5)]
OTHER = rng.integers(0, 3000, size=(ROWS, COLS)).astype('<u2')
# Larger slices for the compressed series, so that two thirds of a file end
# inside its compressed pixel data, as they do in a real CT.
LARGE = [rng.integers(0, 3000, size=(64, 64)).astype('<u2') for _ in range(5)]
np.stack(VALUES).tofile(os.path.join(OUT, 'values.u16'))


def path(*names):
    return os.path.join(OUT, *names)


def ct(name, values, series, z, position=True, spacing=(0.5, 0.5), xy=(-4.0, -3.0)):
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = 'CT'
    ds.PatientID = '1'
    ds.StudyInstanceUID = '1.2.3.4'
    if series is not None:
        ds.SeriesInstanceUID = series
    ds.Rows, ds.Columns = values.shape
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelSpacing = list(spacing)
    if position:
        ds.ImagePositionPatient = [xy[0], xy[1], z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.PixelData = values.tobytes()
    write_dicom(ds, name)


def cut(name):
    with open(name, 'rb') as f:
        data = f.read()
    with open(name, 'wb') as f:
        f.write(data[:len(data) * 2 // 3])


def lossless(name):
    tmp = name + '.tmp'
    subprocess.run(['dcmcjpeg', '+e1', name, tmp], check=True)
    os.replace(tmp, name)


FOLDERS = []


def folder(name, change=None, compress=False, other=None, values=VALUES):
    """The five slices of series 1.2.3.133.<folder>; change(k, uid) may write
    slice k itself and return True. other: what X.dcm is."""
    FOLDERS.append(name)
    uid = '1.2.3.133.%d' % len(FOLDERS)
    os.makedirs(path(name), exist_ok=True)
    for k in range(5):
        f = path(name, 'S%02d.dcm' % k)
        if change and change(k, f, uid):
            continue
        ct(f, values[k], uid, 2.0 * k)
        if compress:
            lossless(f)
    x = path(name, 'X.dcm')
    if other == 'rows':
        ct(x, OTHER[:10], '1.2.3.999', 0.0)
    elif other == 'cut':
        ct(x, OTHER, '1.2.3.999', 0.0)
        cut(x)
    elif other == 'off_line':
        ct(x, OTHER, None, 0.0, xy=(20.0, -3.0))
        cut(x)
    else:
        ct(x, OTHER, '1.2.3.999', 0.0)
    return uid


def cut_at(n, compress=False, values=VALUES):
    def change(k, f, uid):
        if k != n:
            return False
        ct(f, values[k], uid, 2.0 * k)
        if compress:
            lossless(f)
        cut(f)
        return True
    return change


def rows_at(n):
    def change(k, f, uid):
        if k != n:
            return False
        ct(f, VALUES[k][:10], uid, 2.0 * k)
        return True
    return change


folder('raw_cut_first', cut_at(0))
folder('raw_cut_last', cut_at(4))
folder('lossless_cut_first', cut_at(0, True, LARGE), compress=True, values=LARGE)
folder('lossless_cut_last', cut_at(4, True, LARGE), compress=True, values=LARGE)
folder('rows_first', rows_at(0))
folder('rows_middle', rows_at(2))
folder('rows_last', rows_at(4))


def written_at(n, **changes):
    def change(k, f, uid):
        if k != n:
            return False
        ct(f, VALUES[k], uid, 2.0 * k, **changes)
        return True
    return change


folder('spacing_last', written_at(4, spacing=(0.6, 0.6)))
folder('no_position_middle', written_at(2, position=False))
folder('no_position_first', written_at(0, position=False))
folder('duplicate')
shutil.copyfile(path('duplicate', 'S02.dcm'), path('duplicate', 'S05.dcm'))


def lost_uid(k, f, uid):
    if k != 4:
        return False
    ct(f, VALUES[k], None, 8.0)
    cut(f)
    return True


folder('lost_uid_cut', lost_uid)
folder('good')
folder('other_cut', other='cut')
folder('other_rows', other='rows')
folder('other_cut_off_line', other='off_line')
folder('notes')
os.remove(path('notes', 'X.dcm'))
with open(path('notes', 'readme.txt'), 'w') as f:
    f.write('not an image\n')
with open(path('notes', 'zeros.bin'), 'wb') as f:
    f.write(b'\0' * 100)

# A DICOM file whose preamble begins as an Analyze header: int32 348.
small = rng.integers(0, 3000, size=(10, 12)).astype('<u2')
name = path('analyze_preamble.dcm')
ct(name, small, '1.2.3.133.348', 0.0)
with open(name, 'rb') as f:
    data = bytearray(f.read())
data[0:4] = struct.pack('<i', 348)
with open(name, 'wb') as f:
    f.write(bytes(data))
small.tofile(path('analyze_preamble.u16'))
