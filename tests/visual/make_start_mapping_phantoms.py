#!/usr/bin/env python3
"""Phantoms for what the Volume page shows at start-up, made the way users'
files are made: nibabel for NIfTI, pydicom for a DICOM series.

  make_start_mapping_phantoms.py ct OUT_DIR
    The same CT body twice: OUT_DIR/ct_body.nii (signed 32-bit Hounsfield
    units, no display window: the reader's automatic one, -1000..3000 HU) and
    OUT_DIR/ct_body_dicom/ (a CT series of signed 16-bit files, rescale
    intercept 0, no window: the reader's 0..2000 HU).
    256 x 256 pixels of 1 mm, 64 slices 2.5 mm apart. Air (-1000 HU) around
    an elliptic body (semi-axes 110 x 90 pixels) in slices 2 to 61 (150 mm
    along z): a 10-pixel rim of fat (-100 HU) around soft tissue (40 HU).
    A bone plate (1400 HU) of 40 x 40 pixels about the middle, x and y 108
    to 147, fills slices 30 to 33 (10 mm along z). Everything is symmetric
    about the middle in x, y and z, so the readers' choice of row and slice
    order does not move it.

  make_start_mapping_phantoms.py echo OUT.nii
    An 8-bit ultrasound-like volume, 256 x 256 pixels of 1 mm, 48 slices of
    1 mm: speckle everywhere (Rayleigh, sigma 30 grey levels: mean 38, 0.6 %
    of the voxels above 96) and a bright reflector, 200 plus Rayleigh speckle
    of sigma 15 (clipped at 255), 60 x 60 pixels about the middle (x and y 98
    to 157) in slices 21 to 26 (6 mm along z). Seeded, so every run writes
    the same file.
"""
import os
import sys

import nibabel as nib
import numpy as np

CT_SIZE, CT_SLICES, CT_PIXEL_MM, CT_SLICE_MM = 256, 64, 1.0, 2.5
ECHO_SIZE, ECHO_SLICES = 256, 48


def ct_volume():
    """The body as (x, y, z) Hounsfield units."""
    i = np.arange(CT_SIZE) - (CT_SIZE - 1) / 2.0
    x, y = np.meshgrid(i, i, indexing="ij")
    outer = (x / 110.0) ** 2 + (y / 90.0) ** 2 <= 1.0
    inner = (x / 100.0) ** 2 + (y / 80.0) ** 2 <= 1.0
    plane = np.full((CT_SIZE, CT_SIZE), -1000, dtype=np.int32)
    plane[outer] = -100
    plane[inner] = 40
    volume = np.full((CT_SIZE, CT_SIZE, CT_SLICES), -1000, dtype=np.int32)
    volume[:, :, 2:CT_SLICES - 2] = plane[:, :, None]
    volume[108:148, 108:148, 30:34] = 1400
    return volume


def write_ct_dicom(volume, folder):
    from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
    from pydicom.uid import CTImageStorage, ExplicitVRLittleEndian, generate_uid

    os.makedirs(folder, exist_ok=True)
    study, series = generate_uid(), generate_uid()
    for k in range(volume.shape[2]):
        ds = Dataset()
        ds.SOPClassUID = CTImageStorage
        ds.SOPInstanceUID = generate_uid()
        ds.Modality = "CT"
        ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
        ds.InstanceNumber = k + 1
        ds.Rows = ds.Columns = CT_SIZE
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
        ds.PixelSpacing = [CT_PIXEL_MM, CT_PIXEL_MM]
        ds.SliceThickness = CT_SLICE_MM
        ds.ImagePositionPatient = [0.0, 0.0, k * CT_SLICE_MM]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.RescaleIntercept, ds.RescaleSlope = 0, 1
        ds.PixelData = volume[:, :, k].T.astype("<i2").tobytes()  # rows of y, columns of x
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = ds.SOPClassUID
        meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        path = os.path.join(folder, "CT%04d.dcm" % (k + 1))
        f = FileDataset(path, ds, file_meta=meta, preamble=b"\0" * 128)
        f.is_little_endian, f.is_implicit_VR = True, False
        f.save_as(path, write_like_original=False)


def write_ct(out_dir):
    volume = ct_volume()
    image = nib.Nifti1Image(volume, np.diag([CT_PIXEL_MM, CT_PIXEL_MM, CT_SLICE_MM, 1.0]))
    image.header.set_xyzt_units("mm")
    nib.save(image, os.path.join(out_dir, "ct_body.nii"))
    write_ct_dicom(volume, os.path.join(out_dir, "ct_body_dicom"))


def write_echo(out):
    rng = np.random.default_rng(20261214)
    shape = (ECHO_SIZE, ECHO_SIZE, ECHO_SLICES)
    volume = rng.rayleigh(30.0, shape)
    volume[98:158, 98:158, 21:27] = 200.0 + rng.rayleigh(15.0, (60, 60, 6))
    volume = np.clip(np.round(volume), 0, 255).astype(np.uint8)
    image = nib.Nifti1Image(volume, np.diag([1.0, 1.0, 1.0, 1.0]))
    image.header.set_xyzt_units("mm")
    nib.save(image, out)


if __name__ == "__main__":
    {"ct": write_ct, "echo": write_echo}[sys.argv[1]](sys.argv[2])
