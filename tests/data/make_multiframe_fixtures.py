#!/usr/bin/python3
"""Multi-frame DICOM files of many fragments, for the whole-file load tests.

Frames start as numpy arrays written by pydicom; gdcm (gdcmconv) compresses
them with lossless JPEG (16-bit) and RLE (8-bit), and pydicom re-encapsulates
each frame's codestream in three fragments, with and without a basic offset
table. For each file NAME.dcm, NAME.expect holds every frame's values in
order, as the loader stores them: little-endian uint16 for 16-bit data,
uint8 for 8-bit. Also written: an enhanced MR file whose per-frame
functional groups place each frame (NAME.z lists the frames' z in mm), a
second RLE file of other values without an offset table, so that its
fragments lie elsewhere (rle_other.dcm), and a file announcing 5,000
frames of 5,000 empty fragments (empty_fragments.dcm).
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, RLELossless, generate_uid

from dicom_fixture_file import write_dicom

OUT = sys.argv[1]
FRAMES, ROWS, COLS = 24, 40, 48
rng = np.random.default_rng(11)


def path(name):
    return os.path.join(OUT, name)


def tool(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def base(bits, frames, modality='MR', sop='1.2.840.10008.5.1.4.1.1.4'):
    ds = Dataset()
    ds.SOPClassUID = sop
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    ds.PatientID = '1'
    ds.StudyInstanceUID = '1.2.3.4'
    ds.SeriesInstanceUID = '1.2.3.4.6'
    ds.Rows, ds.Columns = ROWS, COLS
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, bits, bits - 1
    ds.PixelRepresentation = 0
    ds.NumberOfFrames = frames
    return ds


def save(ds, name, syntax=ExplicitVRLittleEndian):
    write_dicom(ds, path(name), syntax)


def plain(values, name, modality='MR'):
    ds = base(values.dtype.itemsize * 8, len(values), modality)
    ds.PixelSpacing = [0.5, 0.5]
    ds.PixelData = values.tobytes()
    save(ds, name)


def refragment(source, name, bot):
    f = pydicom.dcmread(path(source))
    codestreams = list(generate_pixel_data_frame(f.PixelData, FRAMES))
    assert len(codestreams) == FRAMES and all(len(c) >= 6 for c in codestreams)
    f.PixelData = encapsulate(codestreams, fragments_per_frame=3, has_bot=bot)
    f.save_as(path(name))


def expect(name, values):
    values.astype('<u2' if values.dtype == np.uint16 else np.uint8).tofile(path(name + '.expect'))


# Detailed frames, so that every fragment holds part of a codestream.
ct = rng.integers(0, 4096, size=(FRAMES, ROWS, COLS)).astype(np.uint16)
plain(ct, 'src16.dcm', modality='CT')
tool('gdcmconv', '--jpeg', path('src16.dcm'), path('lossless_src.dcm'))
mr = rng.integers(0, 256, size=(FRAMES, ROWS, COLS)).astype(np.uint8)
plain(mr, 'src8.dcm')
tool('gdcmconv', '--rle', path('src8.dcm'), path('rle_src.dcm'))
other = rng.integers(0, 256, size=(FRAMES, ROWS, COLS)).astype(np.uint8)
plain(other, 'other8.dcm')
tool('gdcmconv', '--rle', path('other8.dcm'), path('other_src.dcm'))
for bot, suffix in ((True, '_bot'), (False, '_nobot')):
    refragment('lossless_src.dcm', f'lossless{suffix}.dcm', bot)
    expect(f'lossless{suffix}.dcm', ct)
    refragment('rle_src.dcm', f'rle{suffix}.dcm', bot)
    expect(f'rle{suffix}.dcm', mr)
refragment('other_src.dcm', 'rle_other.dcm', False)
expect('rle_other.dcm', other)
for name in ('src16.dcm', 'lossless_src.dcm', 'src8.dcm', 'rle_src.dcm', 'other8.dcm',
             'other_src.dcm'):
    os.remove(path(name))

# An enhanced MR file: spacing shared, each frame placed by its own group.
ds = base(16, FRAMES, sop='1.2.840.10008.5.1.4.1.1.4.1')
shared = Dataset()
measures = Dataset()
measures.PixelSpacing = [0.7, 0.7]
measures.SliceThickness = 2
shared.PixelMeasuresSequence = Sequence([measures])
orientation = Dataset()
orientation.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
shared.PlaneOrientationSequence = Sequence([orientation])
ds.SharedFunctionalGroupsSequence = Sequence([shared])
per_frame = []
z = 10 + 2.5 * np.arange(FRAMES)
for k in range(FRAMES):
    group = Dataset()
    position = Dataset()
    position.ImagePositionPatient = [-20, 30, float(z[k])]
    group.PlanePositionSequence = Sequence([position])
    per_frame.append(group)
ds.PerFrameFunctionalGroupsSequence = Sequence(per_frame)
enhanced = rng.integers(0, 4096, size=(FRAMES, ROWS, COLS)).astype(np.uint16)
ds.PixelData = enhanced.tobytes()
save(ds, 'enhanced.dcm')
expect('enhanced.dcm', enhanced)
with open(path('enhanced.dcm.z'), 'w') as f:
    f.write(' '.join(f'{v:g}' for v in z))

# 5,000 frames announced, each an empty fragment.
ds = base(8, 5000)
ds.Rows = ds.Columns = 16
ds.PixelSpacing = [0.5, 0.5]
ds.PixelData = b'\xfe\xff\x00\xe0\x00\x00\x00\x00' * 5001  # an empty offset table, then the fragments
ds['PixelData'].VR = 'OB'
ds['PixelData'].is_undefined_length = True
save(ds, 'empty_fragments.dcm', syntax=RLELossless)
