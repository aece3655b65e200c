#!/usr/bin/python3
"""An axial CT series far from the patient origin, with a segmentation of
every slice, for the segmentation import test.

series/ct00.dcm .. ct09.dcm: 40 x 32 pixels of 0.3 mm, slices 0.7 mm apart,
pixel (0, 0) of slice k at (-231.45, -187.35, -1503.1 + 0.7 k) mm. Positions
this large lose digits when they are held as single-precision floats.

seg.dcm: one binary frame per slice, each on its slice's own position, and a
last frame half a pixel off slice 4 along the rows (which must not be placed).

expect.txt, one line per slice: FRAME COUNT ..., the pixel counts of that
slice's 8-connected regions, computed here with numpy and scipy.
"""
import os
import sys

import numpy as np
from pydicom.dataelem import DataElement
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
from scipy import ndimage

OUT = sys.argv[1]
W, H, F = 40, 32, 10
SP, DZ = 0.3, 0.7
ORIGIN = np.array([-231.45, -187.35, -1503.1])
ROW = np.array([1.0, 0.0, 0.0])
COL = np.array([0.0, 1.0, 0.0])
FOR_UID = generate_uid()


def slice_origin(k):
    return ORIGIN + np.array([0.0, 0.0, DZ * k])


def save(ds, name):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fds = FileDataset(path, ds, file_meta=meta, preamble=b'\0' * 128)
    fds.is_little_endian, fds.is_implicit_VR = True, False
    fds.save_as(path, write_like_original=False)


def base(modality, sop_class):
    ds = Dataset()
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    ds.FrameOfReferenceUID = FOR_UID
    ds.SeriesInstanceUID = generate_uid()
    return ds


def ds_text(values):
    # Decimal strings as a scanner writes them: rounded to what 16 characters hold.
    return ['%.6f' % v for v in values]


SERIES = generate_uid()
for k in range(F):
    ds = base('CT', '1.2.840.10008.5.1.4.1.1.2')
    ds.SeriesInstanceUID = SERIES
    ds.Rows, ds.Columns = H, W
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelSpacing = [SP, SP]
    ds.SliceThickness = DZ
    ds.ImagePositionPatient = ds_text(slice_origin(k))
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.InstanceNumber = k + 1
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.PixelData = (np.arange(W * H) * 3 + k * 50).astype('<u2').tobytes()
    save(ds, 'series/ct%02d.dcm' % k)

# A disc whose centre and radius change from slice to slice, and on every
# other slice a small square of its own.
yy, xx = np.mgrid[0:H, 0:W]
masks = []
for k in range(F):
    m = ((xx - 14 - k) ** 2 + (yy - 15) ** 2 <= (5 + k % 4) ** 2).astype(np.uint8)
    if k % 2:
        m[3:6, 30:34] = 1
    masks.append(m)
frames = [(k, 0.0, masks[k]) for k in range(F)] + [(4, 0.5, masks[4])]

ds = base('SEG', '1.2.840.10008.5.1.4.1.1.66.4')
ds.Rows, ds.Columns = H, W
ds.NumberOfFrames = len(frames)
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 1, 1, 0, 0
ds.SegmentationType = 'BINARY'
seg = Dataset()
seg.SegmentNumber = 1
seg.SegmentLabel = 'Lesion'
seg.SegmentAlgorithmType = 'MANUAL'
ds.SegmentSequence = Sequence([seg])
shared = Dataset()
orient = Dataset()
orient.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
shared.PlaneOrientationSequence = Sequence([orient])
measures = Dataset()
measures.PixelSpacing = [SP, SP]
measures.SliceThickness = DZ
shared.PixelMeasuresSequence = Sequence([measures])
ds.SharedFunctionalGroupsSequence = Sequence([shared])
per = Sequence()
for k, shift, _ in frames:
    g = Dataset()
    pos = Dataset()
    pos.ImagePositionPatient = ds_text(slice_origin(k) + shift * SP * ROW)
    g.PlanePositionSequence = Sequence([pos])
    ident = Dataset()
    ident.ReferencedSegmentNumber = 1
    g.SegmentIdentificationSequence = Sequence([ident])
    per.append(g)
ds.PerFrameFunctionalGroupsSequence = per
data = np.packbits(np.concatenate([m.ravel() for _, _, m in frames]), bitorder='little').tobytes()
if len(data) % 2:
    data += b'\0'
ds.add(DataElement(0x7FE00010, 'OB', data))
save(ds, 'seg.dcm')

with open(os.path.join(OUT, 'expect.txt'), 'w') as out:
    for k in range(F):
        lab, n = ndimage.label(masks[k], structure=np.ones((3, 3)))
        sizes = sorted(int((lab == i).sum()) for i in range(1, n + 1))
        out.write('%d %s\n' % (k, ' '.join(map(str, sizes))))
