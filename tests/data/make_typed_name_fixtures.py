#!/usr/bin/python3
"""A DICOM series for the tests of names as users type them: axial CT
slices 2.5 mm apart, 0.6 x 0.8 mm pixels, named IM0001.dcm ... in one
folder, with random values.

usage: make_typed_name_fixtures.py FOLDER [SLICES]
writes FOLDER/study/ser/IM0001.dcm ... (6 slices unless given)."""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset
from pydicom.uid import generate_uid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dicom_fixture_file import write_dicom  # noqa: E402

ORIGIN = np.array([-20.0, 35.5, 7.0])
SPACING = (0.6, 0.8)  # between rows, between columns (mm)
STEP = 2.5


def make_series(folder, slices, rows, cols, rng):
    """The series in folder; its values (slice, row, column) in HU as
    pydicom's modality LUT gives them."""
    values = rng.integers(0, 4000, size=(slices, rows, cols)).astype(np.uint16)
    uid = generate_uid()
    for k in range(slices):
        ds = Dataset()
        ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
        ds.SOPInstanceUID = generate_uid()
        ds.Modality = 'CT'
        ds.PatientID = '1'
        ds.StudyInstanceUID = '1.2.826.0.1.3680043.162.1'
        ds.SeriesInstanceUID = uid
        ds.Rows, ds.Columns = rows, cols
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
        ds.PixelRepresentation = 0
        ds.PixelSpacing = list(SPACING)
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.ImagePositionPatient = [float(v) for v in ORIGIN + [0, 0, STEP * k]]
        ds.InstanceNumber = k + 1
        ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
        ds.PixelData = values[k].astype('<u2').tobytes()
        write_dicom(ds, os.path.join(folder, 'IM%04d.dcm' % (k + 1)))
    return values.astype(np.int32) - 1024


if __name__ == '__main__':
    make_series(os.path.join(sys.argv[1], 'study', 'ser'), int(sys.argv[2]) if len(sys.argv) > 2 else 6, 8, 10,
                np.random.default_rng(162))
