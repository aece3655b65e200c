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
SP = 0.3
ROW = np.array([1.0, 0.0, 0.0])
COL = np.array([0.0, 1.0, 0.0])
NORMAL = np.cross(ROW, COL)


def save(ds, path):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fds = FileDataset(path, ds, file_meta=meta, preamble=b'\0' * 128)
    fds.is_little_endian, fds.is_implicit_VR = True, False
    fds.save_as(path, write_like_original=False)


def base(modality, sop_class, frame_of_reference):
    ds = Dataset()
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    ds.FrameOfReferenceUID = frame_of_reference
    ds.SeriesInstanceUID = generate_uid()
    return ds


def ds_text(values, decimals):
    # Decimal strings as a scanner writes them: rounded to what 16 characters
    # hold, or to as many decimals as the writer keeps.
    return ['%.*f' % (decimals, v) for v in values]


# A disc whose centre and radius change from slice to slice, and on every
# other slice a small square of its own.
yy, xx = np.mgrid[0:H, 0:W]
MASKS = []
for k in range(F):
    m = ((xx - 14 - k) ** 2 + (yy - 15) ** 2 <= (5 + k % 4) ** 2).astype(np.uint8)
    if k % 2:
        m[3:6, 30:34] = 1
    MASKS.append(m)


def variant(name, origin, dz, seg_decimals, off):
    """off: (slice, offset in mm) of the frames that lie off their slices."""
    out = os.path.join(OUT, name)
    for_uid = generate_uid()

    def slice_origin(k):
        return origin + dz * k * NORMAL

    series = generate_uid()
    for k in range(F):
        ds = base('CT', '1.2.840.10008.5.1.4.1.1.2', for_uid)
        ds.SeriesInstanceUID = series
        ds.Rows, ds.Columns = H, W
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        ds.PixelSpacing = [SP, SP]
        ds.SliceThickness = dz
        ds.ImagePositionPatient = ds_text(slice_origin(k), 6)
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.InstanceNumber = k + 1
        ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
        ds.PixelData = (np.arange(W * H) * 3 + k * 50).astype('<u2').tobytes()
        save(ds, os.path.join(out, 'series/ct%02d.dcm' % k))

    frames = [(k, np.zeros(3), MASKS[k]) for k in range(F)]
    frames += [(k, shift, MASKS[k]) for k, shift in off]

    ds = base('SEG', '1.2.840.10008.5.1.4.1.1.66.4', for_uid)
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
    measures.SliceThickness = dz
    shared.PixelMeasuresSequence = Sequence([measures])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    per = Sequence()
    for k, shift, _ in frames:
        g = Dataset()
        pos = Dataset()
        pos.ImagePositionPatient = ds_text(slice_origin(k) + shift, seg_decimals)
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
    save(ds, os.path.join(out, 'seg.dcm'))

    with open(os.path.join(out, 'expect.txt'), 'w') as f:
        for k in range(F):
            lab, n = ndimage.label(MASKS[k], structure=np.ones((3, 3)))
            sizes = sorted(int((lab == i).sum()) for i in range(1, n + 1))
            f.write('%d %s\n' % (k, ' '.join(map(str, sizes))))


variant('far', np.array([-231.45, -187.35, -1503.1]), 0.7, 6, [(4, 0.5 * SP * ROW)])
variant('near', np.array([-5.7612, -4.6809, -3.14159]), 0.62537, 3,
        [(4, 0.03 * NORMAL), (6, 0.03 * ROW)])
