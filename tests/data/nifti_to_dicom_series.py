#!/usr/bin/python3
"""Writes a signed 16-bit NIfTI volume of diagonal affine (as make_tube_phantom.py
writes it) as a folder of slices (secondary captures of modality CT), one file a slice, at the same patient
coordinates as the program places the volume's voxels: the centre of voxel
(i, j, k) at (-(i + 0.5) dx, -(j + 0.5) dy, k dz) mm.

usage: nifti_to_dicom_series.py IN.nii OUT_DIR [shuffled]
shuffled names the files in an order that is not the slices' (as a scanner
numbering by acquisition does); else they are named in slice order."""
import os
import sys

import nibabel
import numpy as np
from pydicom.uid import generate_uid

from dicom_fixture_file import secondary_capture, write_dicom

image = nibabel.load(sys.argv[1])
out = sys.argv[2]
data = np.asanyarray(image.dataobj)
dx, dy, dz = (float(image.affine[a, a]) for a in range(3))
slices = data.shape[2]
names = list(range(slices))
if len(sys.argv) > 3 and sys.argv[3] == 'shuffled':
    np.random.default_rng(3).shuffle(names)
series = generate_uid()
os.makedirs(out, exist_ok=True)
for k in range(slices):
    ds = secondary_capture(data.shape[1], data.shape[0], 16, 1, 'MONOCHROME2', series, modality='CT')
    ds.PixelRepresentation = 1
    ds.PixelSpacing = [dy, dx]
    ds.SliceThickness = dz
    ds.ImagePositionPatient = [0.0, 0.0, k * dz]
    ds.ImageOrientationPatient = [-1, 0, 0, 0, -1, 0]
    ds.PixelData = np.ascontiguousarray(data[:, :, k].T).astype('<i2').tobytes()
    write_dicom(ds, os.path.join(out, 'IM%04d.dcm' % (names[k] + 1)))
