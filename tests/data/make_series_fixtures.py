#!/usr/bin/python3
"""Series of small DICOM files for the data-set loading tests.

Every image is 4 x 3 pixels, 16-bit unsigned; pixel k of the file numbered n
(frame f of a multi-frame file) holds n * 100 + f * 20 + k.

  run/IM0001.dcm .. IM0010.dcm  one numbered run; slice z = 2.5 * position[n],
                                a shuffled order; IM0004 and IM0007 belong to
                                another series
  two/a1.dcm .. a3.dcm          series 1.2.3.7 of three files
  two/scout.dcm                 a single image of another size (5 x 5)
  two/notes.txt                 not an image
  ctl/c1.dcm, c2.dcm, scout.dcm a series whose description holds control
                                characters, and a single image
  one/b1.dcm, b2.dcm, notes.txt one series and a file that is not DICOM
  mf/MF1.dcm, MF2.dcm, MF4.dcm  single-frame files; MF3.dcm holds 4 frames
  other/MV6.dcm                 4 frames of 5 x 4 pixels, series 1.2.3.6,
                                pixel spacing 0.7 x 0.3; nothing in common
                                with the numbered run
"""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

OUT = sys.argv[1]
SHUFFLE = [5, 2, 9, 0, 7, 3, 8, 1, 6, 4]


def write(rel, number, z, series='1.2.3.5', rows=3, cols=4, frames=1, spacing=(0.5, 0.8), description=None):
    path = os.path.join(OUT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = 'MR'
    ds.SeriesInstanceUID = series
    ds.SeriesDescription = description if description is not None else 'test ' + series
    ds.ContentTime = '1200%02d' % (number % 60)
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelSpacing = list(spacing)
    ds.ImagePositionPatient = [0, 0, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.SliceThickness = 2.5
    if frames > 1:
        ds.NumberOfFrames = frames
        ds.GridFrameOffsetVector = [2.5 * f for f in range(frames)]
    pix = np.concatenate([number * 100 + f * 20 + np.arange(rows * cols) for f in range(frames)])
    ds.PixelData = pix.astype('<u2').tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    fds = FileDataset(path, ds, file_meta=meta, preamble=b'\0' * 128)
    fds.is_little_endian, fds.is_implicit_VR = True, False
    fds.save_as(path, write_like_original=False)


for n in range(1, 11):
    write('run/IM%04d.dcm' % n, n, 2.5 * SHUFFLE[n - 1], series='1.2.3.9' if n in (4, 7) else '1.2.3.5')
for n in range(1, 4):
    write('two/a%d.dcm' % n, n, 2.5 * n, series='1.2.3.7')
write('two/scout.dcm', 50, 0, series='1.2.3.8', rows=5, cols=5)
# A description holding a terminal's title and clear-screen sequences.
for n in (1, 2):
    write('ctl/c%d.dcm' % n, n, 2.5 * n, series='1.2.3.10', description='\x1b]0;T\x07\x1b[2J')
write('ctl/scout.dcm', 51, 0, series='1.2.3.11', rows=5, cols=5)
with open(os.path.join(OUT, 'two/notes.txt'), 'w') as f:
    f.write('not an image\n')
for n in (1, 2):
    write('one/b%d.dcm' % n, n, 2.5 * n, series='1.2.3.12')
with open(os.path.join(OUT, 'one/notes.txt'), 'w') as f:
    f.write('not an image\n')
for n in (1, 2, 4):
    write('mf/MF%d.dcm' % n, n, 0, series='1.2.3.13')
write('mf/MF3.dcm', 3, 0, series='1.2.3.13', frames=4)
write('other/MV6.dcm', 6, 0, series='1.2.3.6', rows=4, cols=5, frames=4, spacing=(0.7, 0.3))
