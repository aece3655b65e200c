#!/usr/bin/python3
"""DICOM files that are read with a note or refused, each for a cause the
message must name: JPEG 2000 codestreams whose signedness differs from Pixel
Representation, a frame whose RLE fragments are empty, frames in Deflated
Image Frame Compression, and Float and Double Float Pixel Data.

Written by pydicom; gdcmconv and dcmcrle compress. For a file that is read,
NAME.expect holds the expected stored values (little-endian uint16, signed
samples offset by 32768).

usage: make_cause_fixtures.py OUT
"""
import os
import subprocess
import sys
import zlib

import numpy as np
import pydicom
from pydicom.dataset import Dataset
from pydicom.dataelem import DataElement
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

from dicom_fixture_file import write_dicom

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
rng = np.random.default_rng(5)


def path(name):
    return os.path.join(OUT, name)


def base(rows, cols, bits, signed=False, modality='CT', frames=1):
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    ds.SeriesInstanceUID = '1.2.3.4.5'
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, bits, bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.PixelSpacing = [0.5, 0.8]
    ds.ImagePositionPatient = [-10, 20, 30]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    return ds


def save(ds, name, syntax=ExplicitVRLittleEndian):
    write_dicom(ds, path(name), syntax)


def tool(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def expect(name, stored):
    np.asarray(stored).astype('<u2').tofile(path(name + '.expect'))


# JPEG 2000 through gdcm, whose codestream's signedness follows Pixel
# Representation; the element is then changed, as some writers leave it.
def j2k(name, values, signed, representation):
    ds = base(32, 32, 16, signed=signed)
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.PixelData = values.astype('<i2' if signed else '<u2').tobytes()
    save(ds, 'src.dcm')
    tool('gdcmconv', '--j2k', path('src.dcm'), path(name))
    os.remove(path('src.dcm'))
    f = pydicom.dcmread(path(name))
    f.PixelRepresentation = representation
    f.save_as(path(name))


# Signed codestream of values 0 .. 3000 in a file that says unsigned: the
# values fit unsigned samples as they are.
fit = rng.integers(0, 3001, size=(32, 32))
fit[0, 0], fit[0, 1] = 0, 3000
j2k('j2k_signed_as_unsigned.dcm', fit, True, 0)
expect('j2k_signed_as_unsigned.dcm', fit)
# Unsigned codestream of values 0 .. 4095 in a file that says signed: they
# fit signed samples, stored offset by 32768.
fit12 = rng.integers(0, 4096, size=(32, 32))
fit12[0, 0] = 4095
j2k('j2k_unsigned_as_signed.dcm', fit12, False, 1)
expect('j2k_unsigned_as_signed.dcm', fit12 + 32768)
# Signed codestream with negative values in a file that says unsigned.
neg = rng.integers(-2000, 2000, size=(32, 32))
neg[0, 0], neg[0, 1] = -2000, 1999
j2k('j2k_negative_as_unsigned.dcm', neg, True, 0)

def encapsulate_as_is(frames):
    """One item a frame, empty ones too, after an offset table."""
    items, offsets, at = b'', [], 0
    for f in frames:
        offsets.append(at)
        items += b'\xfe\xff\x00\xe0' + len(f).to_bytes(4, 'little') + f
        at += 8 + len(f)
    table = b''.join(o.to_bytes(4, 'little') for o in offsets)
    return b'\xfe\xff\x00\xe0' + len(table).to_bytes(4, 'little') + table + items


# Three 8-bit frames compressed by dcmcrle; frame 1's fragment then emptied.
mr3 = rng.integers(0, 256, size=(3, 16, 16)).astype(np.uint8)
ds = base(16, 16, 8, modality='MR', frames=3)
ds.PixelData = mr3.tobytes()
save(ds, 'src8.dcm')
tool('dcmcrle', path('src8.dcm'), path('rle_src.dcm'))
f = pydicom.dcmread(path('rle_src.dcm'))
frames = list(generate_pixel_data_frame(f.PixelData, 3))
f.PixelData = encapsulate_as_is([frames[0], b'', frames[2]])
f.save_as(path('rle_empty_frame.dcm'))
np.asarray(mr3[0]).tofile(path('rle_empty_frame.dcm.expect'))
# A single frame whose one fragment is empty.
f = pydicom.dcmread(path('rle_src.dcm'))
del f.NumberOfFrames
f.PixelData = encapsulate_as_is([b''])
f.save_as(path('rle_empty.dcm'))
for name in ('src8.dcm', 'rle_src.dcm'):
    os.remove(path(name))

# Deflated Image Frame Compression: each frame deflated, encapsulated.
# (Newer than this pydicom's list of transfer syntaxes, so added to it.)
DEFLATED_FRAMES = '1.2.840.10008.1.2.8.1'
from pydicom._uid_dict import UID_dictionary
UID_dictionary.setdefault(DEFLATED_FRAMES, ('Deflated Image Frame Compression', 'Transfer Syntax', '', '',
                                            'DeflatedImageFrameCompression'))


def deflated(frame_bytes):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(frame_bytes) + c.flush()


ds = base(16, 16, 8, modality='MR')
el = DataElement(0x7FE00010, 'OB', encapsulate([deflated(mr3[0].tobytes())], has_bot=True))
el.is_undefined_length = True
ds.add(el)
save(ds, 'deflated_frames.dcm', syntax=DEFLATED_FRAMES)

# A parametric map of double-float pixels, and one of float pixels.
for name, tag, vr, dtype in (('double_float.dcm', 0x7FE00009, 'OD', '<f8'),
                             ('float_pixels.dcm', 0x7FE00008, 'OF', '<f4')):
    ds = base(4, 5, 64 if vr == 'OD' else 32, modality='MR')
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.30'
    del ds.BitsStored, ds.HighBit, ds.PixelRepresentation
    ds.add(DataElement(tag, vr, (np.arange(20) * 0.25 - 1).astype(dtype).tobytes()))
    save(ds, name)
