#!/usr/bin/python3
"""Writes a small sample set to try Norvelith on (README, "First steps"):

- FOLDER/fan_sweep.hm with fan_sweep.qzi: a freehand ultrasound recording of
  61 frames, the probe tilted from -30 to +30 degrees about one axis (a fan),
  speckle everywhere, a dark ellipsoid (a cyst) in brighter tissue. Its true
  volume is printed.
- FOLDER/ct_shell/: a CT-like series of 80 DICOM slices (CT Image Storage,
  Hounsfield units by rescale): a bone-like tube with a 2 mm wall of
  1,400 HU around marrow of 60 HU, in soft tissue of 40 HU inside air, with
  noise, blurred as a scanner blurs.

The recording follows RECORDING.md. Uses numpy and pydicom (scripts/deps.sh
installs them).

Usage: /usr/bin/python3 scripts/sample_data.py FOLDER
"""
import datetime
import math
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import CTImageStorage, ExplicitVRLittleEndian, generate_uid

# The recording: 200 x 160 pixels of 0.2 mm; the probe at the origin looks
# along +y, its fan about the x axis.
W, H, FRAMES = 200, 160, 61
PIXEL_CM = 0.02
TILT_DEG = 30.0
# The calibration puts the image's top centre at the probe: the image's x
# axis along the tracker's x, its y axis (depth) along the tracker's y.
CAL_X, CAL_Y = -W * PIXEL_CM / 2, 0.3
CAL_ROLL = 0.0
# The cyst: an ellipsoid of semi-axes (cm) at (0, 1.9, 0) cm.
CENTRE = np.array([0.0, 1.9, 0.0])
AXES = np.array([0.9, 0.6, 0.7])

# The CT: 80 slices of 128 x 128 pixels of 0.4 mm, 1 mm apart.
CT_N, CT_SIZE, CT_PIXEL_MM, CT_SLICE_MM = 80, 128, 0.4, 1.0
TUBE_OUTER_MM, TUBE_WALL_MM = 9.0, 2.0


def rotation_x(deg):
    a = math.radians(deg)
    return np.array([[1, 0, 0], [0, math.cos(a), -math.sin(a)], [0, math.sin(a), math.cos(a)]])


def write_recording(folder, rng):
    stem = os.path.join(folder, "fan_sweep")
    i, j = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)
    # Pixel centres in the sensor's axes (cm): the calibration's offset, no rotation.
    local = np.stack([i * PIXEL_CM + CAL_X, j * PIXEL_CM + CAL_Y, np.zeros_like(i)], axis=-1)
    lines = ["# A fan sweep over a dark ellipsoid, written by scripts/sample_data.py",
             f"RES_BUF_FRAMES {FRAMES}", f"RES_BUF_WIDTH {W}", f"RES_BUF_HEIGHT {H}", "RES_POS_REC true",
             "RES_END_HEADER", "RES_VERSION 7.27", f"RES_XSCALE {PIXEL_CM}", f"RES_YSCALE {PIXEL_CM}",
             f"RES_XTRANS {CAL_X}", f"RES_YTRANS {CAL_Y}", "RES_ZTRANS 0", "RES_AZIMUTH 0",
             "RES_ELEVATION 0", f"RES_ROLL {CAL_ROLL}",
             # The grey band that holds the cyst and none of the tissue, for
             # the first click-segmentation.
             "RES_CMAP_GREY_LO 0", "RES_CMAP_GREY_HI 50", "RES_BIN_IM_FILENAME fan_sweep.qzi"]
    frames = bytearray()
    for k in range(FRAMES):
        roll = -TILT_DEG + 2 * TILT_DEG * k / (FRAMES - 1)
        lines.append(f"IM {k * 333333} 0 0 0 0 0 {roll:.4f}")
        world = local @ rotation_x(roll).T
        inside = (((world - CENTRE) / AXES) ** 2).sum(axis=-1) <= 1.0
        # Speckle: Rayleigh-distributed brightness grains a few pixels across,
        # darker inside the cyst and fading with depth.
        level = np.where(inside, 20.0, 120.0) * (1.0 - 0.3 * j / H)
        grain = smooth(rng.rayleigh(1.0, size=(H, W)), 1.2)
        image = level * grain / grain.mean()
        frames += np.clip(image, 0, 255).astype(np.uint8).tobytes()
    with open(stem + ".hm", "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(stem + ".qzi", "wb") as f:
        f.write(bytes(frames))
    return stem + ".hm", 4.0 / 3.0 * math.pi * AXES.prod()


def smooth(volume, sigma_px):
    """A separable Gaussian blur (numpy only)."""
    radius = int(3 * sigma_px) + 1
    x = np.arange(-radius, radius + 1)
    kernel = np.exp(-0.5 * (x / sigma_px) ** 2)
    kernel /= kernel.sum()
    for axis in range(volume.ndim):
        padded = np.pad(volume, [(radius, radius) if a == axis else (0, 0) for a in range(volume.ndim)],
                        mode="reflect")
        volume = np.apply_along_axis(lambda m: np.convolve(m, kernel, mode="valid"), axis, padded)
    return volume


def write_ct(folder, rng):
    out = os.path.join(folder, "ct_shell")
    os.makedirs(out, exist_ok=True)
    c = (CT_SIZE - 1) / 2.0
    y, x = np.mgrid[0:CT_SIZE, 0:CT_SIZE]
    r = np.hypot(x - c, y - c) * CT_PIXEL_MM
    # The tube bends a little along its length, so no slice is the same.
    volume = np.empty((CT_N, CT_SIZE, CT_SIZE))
    for z in range(CT_N):
        shift = 2.0 * math.sin(z / CT_N * math.pi)
        rz = np.hypot((x - c) * CT_PIXEL_MM - shift, (y - c) * CT_PIXEL_MM)
        hu = np.where(r < 22.0, 40.0, -1000.0)
        hu = np.where(rz < TUBE_OUTER_MM, 1400.0, hu)
        hu = np.where(rz < TUBE_OUTER_MM - TUBE_WALL_MM, 60.0, hu)
        volume[z] = hu
    volume = smooth(volume, 0.6 / CT_PIXEL_MM * 0.5) + rng.normal(0.0, 20.0, volume.shape)
    stored = np.clip(np.round(volume + 1024.0), 0, 4095).astype(np.uint16)
    study, series, frame = generate_uid(), generate_uid(), generate_uid()
    now = datetime.datetime(2026, 1, 1, 9, 0, 0)
    for z in range(CT_N):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = CTImageStorage
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID = CTImageStorage
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.FrameOfReferenceUID = study, series, frame
        ds.Modality = "CT"
        ds.PatientName = "Sample^Shell"
        ds.PatientID = "NV-SAMPLE"
        ds.StudyDate = ds.SeriesDate = now.strftime("%Y%m%d")
        ds.StudyTime = ds.SeriesTime = now.strftime("%H%M%S")
        ds.SeriesDescription = "Bone-like tube phantom"
        ds.SeriesNumber = 1
        ds.InstanceNumber = z + 1
        ds.ImagePositionPatient = [-c * CT_PIXEL_MM, -c * CT_PIXEL_MM, z * CT_SLICE_MM]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = [CT_PIXEL_MM, CT_PIXEL_MM]
        ds.SliceThickness = CT_SLICE_MM
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows = ds.Columns = CT_SIZE
        ds.BitsAllocated = 16
        ds.BitsStored = 12
        ds.HighBit = 11
        ds.PixelRepresentation = 0
        ds.RescaleIntercept = -1024
        ds.RescaleSlope = 1
        ds.RescaleType = "HU"
        ds.WindowCenter = 400
        ds.WindowWidth = 2000
        ds.PixelData = stored[z].tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(os.path.join(out, f"slice_{z + 1:03d}.dcm"), write_like_original=False)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sample_data.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(20261215)
    recording, volume = write_recording(folder, rng)
    ct = write_ct(folder, rng)
    print(f"{recording}: a fan sweep of {FRAMES} frames; the dark ellipsoid's true volume is "
          f"{volume:.3f} cm^3 (semi-axes {AXES[0]}, {AXES[1]}, {AXES[2]} cm)")
    print(f"{ct}: {CT_N} CT slices of {CT_SIZE} x {CT_SIZE} pixels of {CT_PIXEL_MM} mm, {CT_SLICE_MM} mm apart; "
          f"a tube of outer radius {TUBE_OUTER_MM} mm with a {TUBE_WALL_MM} mm wall of 1400 HU")


if __name__ == "__main__":
    main()
