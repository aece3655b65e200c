#!/usr/bin/python3
"""Colour DICOM images, series calibrated per slice and series with a damaged
slice, for the colour and series tests.

Colour: one 8-bit picture stored in each colour kind, uncompressed, RLE
(pydicom, dcmcrle) and baseline JPEG (dcmcjpeg). For NAME.dcm,
NAME.grey holds float64 little-endian values: the mean of the red, green and
blue that pydicom gives for each pixel (pixel_array, convert_color_space,
apply_color_lut), in the program's grey units: 8-bit images on 0..255 (a
palette of 16-bit entries scaled by 255 / 65535), 16-bit images in the
entries' units. colour.txt lists "NAME bits" per file; refused.txt lists
"NAME|message" for the colour images that cannot be read.

Series (directories of single-frame 16-bit files):
  pet/        5 slices, Rescale Slope 0.81 .. 4.02 and intercepts of their own
  pet_equal/  3 slices, one slope and intercept for all
  NAME/values.f64 holds every slice's calibrated values, slice after slice.
  enhanced_pet.dcm: one enhanced multi-frame file whose 4 frames each carry
  their own rescale; enhanced_pet.f64 its values.

Damaged: cut_first/, cut_middle/, cut_last/: 5 baseline JPEG slices of one
series (S00.dcm .. S04.dcm), the first, third or last with its JPEG stream
cut short.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, RLELossless

from dicom_fixture_file import secondary_capture, write_dicom

OUT = sys.argv[1]
rng = np.random.default_rng(125)


def path(*names):
    return os.path.join(OUT, *names)


def base(rows, cols, bits, spp, photometric, modality='OT', series='1.2.3.125'):
    return secondary_capture(rows, cols, bits, spp, photometric, series, modality, study='1.2.3.4')


def save(ds, name, syntax=ExplicitVRLittleEndian):
    write_dicom(ds, name, syntax)


# ---- colour ---------------------------------------------------------------
ROWS, COLS = 12, 16
listed = []
refused = []


def grey_of_rgb(rgb, scale=1.0):
    return rgb.astype(np.float64).mean(axis=2) * scale


def record(name, grey, bits):
    """grey: computed from what pydicom reads back from the file."""
    grey.astype('<f8').tofile(path(name + '.grey'))
    listed.append('%s %d' % (name, bits))


rgb = rng.integers(0, 256, size=(ROWS, COLS, 3)).astype(np.uint8)
# Strong colours, where a wrong colour conversion shows most.
rgb[0, :3] = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]


def rgb_file(name, planar, syntax=ExplicitVRLittleEndian, bits=8):
    ds = base(ROWS, COLS, bits, 3, 'RGB')
    ds.PlanarConfiguration = planar
    arr = rgb.astype(np.uint16) * 257 if bits == 16 else rgb
    order = '>' if syntax == ExplicitVRBigEndian else '<'
    arr = arr.astype(order + ('u2' if bits == 16 else 'u1'))
    ds.PixelData = (arr.transpose(2, 0, 1) if planar else arr).tobytes()
    save(ds, path(name), syntax)
    read = pydicom.dcmread(path(name)).pixel_array
    record(name, grey_of_rgb(read), bits)


rgb_file('rgb_interleaved.dcm', 0)
rgb_file('rgb_planar.dcm', 1)
rgb_file('rgb_planar_be.dcm', 1, ExplicitVRBigEndian)
rgb_file('rgb16_planar.dcm', 1, bits=16)
rgb_file('rgb16_planar_be.dcm', 1, ExplicitVRBigEndian, bits=16)

# YBR_FULL, interleaved and planar, from the picture by the standard's
# forward formula; pydicom converts back.
ybr = convert_color_space(rgb, 'RGB', 'YBR_FULL')
for name, planar in (('ybr_full.dcm', 0), ('ybr_full_planar.dcm', 1)):
    ds = base(ROWS, COLS, 8, 3, 'YBR_FULL')
    ds.PlanarConfiguration = planar
    ds.PixelData = (ybr.transpose(2, 0, 1) if planar else ybr).tobytes()
    save(ds, path(name))
    read = pydicom.dcmread(path(name)).pixel_array
    record(name, grey_of_rgb(convert_color_space(read, 'YBR_FULL', 'RGB')), 8)

# The same YBR_FULL compressed by RLE, whose segments keep Y, Cb and Cr.
ds = pydicom.dcmread(path('ybr_full.dcm'))
ds.compress(RLELossless)
ds.save_as(path('ybr_full_rle.dcm'))
read = pydicom.dcmread(path('ybr_full_rle.dcm')).pixel_array
record('ybr_full_rle.dcm', grey_of_rgb(convert_color_space(read, 'YBR_FULL', 'RGB')), 8)

# RGB compressed as baseline JPEG by dcmtk, which stores it as YBR_FULL_422:
# the JPEG decoder gives RGB itself.
subprocess.run(['dcmcjpeg', '+eb', path('rgb_interleaved.dcm'), path('jpeg_of_rgb.dcm')], check=True)
back = pydicom.dcmread(path('jpeg_of_rgb.dcm'))
assert back.PhotometricInterpretation == 'YBR_FULL_422'
record('jpeg_of_rgb.dcm', grey_of_rgb(convert_color_space(back.pixel_array, 'YBR_FULL', 'RGB')), 8)

# YBR_FULL_422 uncompressed: Y1 Y2 Cb Cr for each two pixels of a row, the
# chroma of the pair averaged.
y = ybr[:, :, 0]
cb = ybr[:, :, 1].reshape(ROWS, COLS // 2, 2).astype(np.int32).mean(axis=2).round().astype(np.uint8)
cr = ybr[:, :, 2].reshape(ROWS, COLS // 2, 2).astype(np.int32).mean(axis=2).round().astype(np.uint8)
packed = np.stack([y[:, 0::2], y[:, 1::2], cb, cr], axis=2)
ds = base(ROWS, COLS, 8, 3, 'YBR_FULL_422')
ds.PixelData = packed.tobytes()
save(ds, path('ybr_full_422.dcm'))
read = pydicom.dcmread(path('ybr_full_422.dcm')).pixel_array
assert read.shape == (ROWS, COLS, 3)
record('ybr_full_422.dcm', grey_of_rgb(convert_color_space(read, 'YBR_FULL', 'RGB')), 8)


def palette_file(name, bits, entries, first, entry_bits, packed8=False, index_range=None):
    ds = base(ROWS, COLS, bits, 1, 'PALETTE COLOR', modality='US')
    lo, hi = index_range if index_range else (0, 2 ** bits)
    idx = rng.integers(lo, hi, size=(ROWS, COLS)).astype(np.uint16 if bits == 16 else np.uint8)
    idx[0, 0], idx[0, 1] = max(0, first - 3), min(hi - 1, first + entries + 5)  # beyond both ends
    ds.PixelData = idx.tobytes()
    top = 2 ** entry_bits - 1
    for colour, tag in (('Red', 0x1201), ('Green', 0x1202), ('Blue', 0x1203)):
        table = rng.integers(0, top + 1, size=entries)
        setattr(ds, colour + 'PaletteColorLookupTableDescriptor', [entries % 65536, first, entry_bits])
        data = table.astype(np.uint8).tobytes() if packed8 else table.astype('<u2').tobytes()
        ds.add_new((0x0028, tag), 'OW', data)
    save(ds, path(name))
    back = pydicom.dcmread(path(name))
    colours = apply_color_lut(back.pixel_array, back).astype(np.float64)
    # 8-bit images: on 0..255 whatever the entries' bits.
    scale = 255.0 / top if bits == 8 else 1.0
    record(name, grey_of_rgb(colours, scale), bits)


palette_file('palette8_entries16.dcm', 8, 256, 0, 16)
palette_file('palette8_entries8.dcm', 8, 200, 20, 8, packed8=True)
palette_file('palette16_entries16.dcm', 16, 4096, 100, 16, index_range=(0, 4300))
# An ultrasound-like palette image compressed by RLE.
subprocess.run(['dcmcrle', path('palette8_entries16.dcm'), path('palette8_rle.dcm')], check=True)
back = pydicom.dcmread(path('palette8_rle.dcm'))
assert back.file_meta.TransferSyntaxUID == RLELossless
record('palette8_rle.dcm', grey_of_rgb(apply_color_lut(back.pixel_array, back).astype(np.float64), 255.0 / 65535), 8)

# Photometric interpretations that cannot be read.
for pi, spp in (('YBR_PARTIAL_420', 3), ('CMYK', 4), ('HSV', 3)):
    name = 'photometric_%s.dcm' % pi.lower()
    ds = base(ROWS, COLS, 8, spp, pi)
    ds.PixelData = bytes(ROWS * COLS * spp)
    save(ds, path(name))
    refused.append('%s|Photometric Interpretation (0028,0004) is "%s"' % (name, pi))
ds = base(ROWS, COLS, 8, 1, 'PALETTE COLOR', modality='US')
ds.PixelData = bytes(ROWS * COLS)
save(ds, path('palette_missing.dcm'))
refused.append('palette_missing.dcm|this PALETTE COLOR image lacks a palette descriptor')

with open(path('colour.txt'), 'w') as f:
    f.write('\n'.join(listed) + '\n')
with open(path('refused.txt'), 'w') as f:
    f.write('\n'.join(refused) + '\n')


# ---- series calibrated per slice -------------------------------------------
def slice_file(name, series, number, stored, slope, intercept, modality='PT'):
    ds = base(stored.shape[0], stored.shape[1], 16, 1, 'MONOCHROME2', modality=modality, series=series)
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.128'
    ds.InstanceNumber = number
    ds.ImagePositionPatient = [0, 0, 3.0 * number]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.RescaleSlope = slope
    ds.RescaleIntercept = intercept
    ds.PixelData = stored.astype('<u2').tobytes()
    save(ds, name)


def series(folder, number, slopes, intercepts):
    values = []
    for k, (slope, intercept) in enumerate(zip(slopes, intercepts)):
        stored = rng.integers(1, 4095, size=(10, 12))
        stored[0, 0] = 4094  # the top of the stored range in every slice
        slice_file(path(folder, 'PT%03d.dcm' % (k + 1)), '1.2.3.126.%d' % number, k + 1, stored, slope, intercept)
        back = pydicom.dcmread(path(folder, 'PT%03d.dcm' % (k + 1)))
        values.append(back.pixel_array * float(back.RescaleSlope) + float(back.RescaleIntercept))
    np.stack(values).astype('<f8').tofile(path(folder, 'values.f64'))


series('pet', 1, ['0.81', '1.37', '2.2', '3.05', '4.02'], ['0', '-2.5', '0', '7.25', '0'])
series('pet_equal', 2, ['2.5', '2.5', '2.5'], ['-10', '-10', '-10'])

# An enhanced multi-frame file whose frames carry their own rescale.
frames = [rng.integers(0, 4000, size=(5, 4)) for _ in range(4)]
rescale = [(0, 0.5), (-3, 1.25), (0, 2.0), (12.5, 3.75)]
ds = base(5, 4, 16, 1, 'MONOCHROME2', modality='PT')
ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.130'
del ds.PixelSpacing
ds.NumberOfFrames = len(frames)
shared = Dataset()
pm = Dataset()
pm.PixelSpacing = [1.5, 1.5]
pm.SliceThickness = 3.0
shared.PixelMeasuresSequence = [pm]
po = Dataset()
po.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
shared.PlaneOrientationSequence = [po]
ds.SharedFunctionalGroupsSequence = [shared]
per = []
for k, (intercept, slope) in enumerate(rescale):
    item = Dataset()
    pp = Dataset()
    pp.ImagePositionPatient = [0.0, 0.0, 3.0 * k]
    item.PlanePositionSequence = [pp]
    pv = Dataset()
    pv.RescaleIntercept, pv.RescaleSlope, pv.RescaleType = intercept, slope, 'US'
    item.PixelValueTransformationSequence = [pv]
    per.append(item)
ds.PerFrameFunctionalGroupsSequence = per
ds.PixelData = np.stack(frames).astype('<u2').tobytes()
save(ds, path('enhanced_pet.dcm'))
back = pydicom.dcmread(path('enhanced_pet.dcm'))
np.stack([back.pixel_array[k] * float(g.PixelValueTransformationSequence[0].RescaleSlope) +
          float(g.PixelValueTransformationSequence[0].RescaleIntercept)
          for k, g in enumerate(back.PerFrameFunctionalGroupsSequence)]).astype('<f8').tofile(
              path('enhanced_pet.f64'))


# ---- a damaged slice --------------------------------------------------------
def jpeg_series(folder, cut_at):
    for k in range(5):
        name = 'S%02d.dcm' % k
        ds = base(16, 16, 8, 1, 'MONOCHROME2', modality='OT', series='1.2.3.127.%d' % (cut_at + 1))
        ds.ImagePositionPatient = [0, 0, 2.0 * k]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelData = rng.integers(0, 256, size=(16, 16)).astype(np.uint8).tobytes()
        plain = path(folder, 'plain.tmp')
        save(ds, plain)
        subprocess.run(['dcmcjpeg', '+eb', plain, path(folder, name)], check=True)
        os.remove(plain)
        if k == cut_at:
            f = pydicom.dcmread(path(folder, name))
            stream = next(generate_pixel_data_frame(f.PixelData))
            f.PixelData = encapsulate([stream[:len(stream) // 2 // 2 * 2]])
            f.save_as(path(folder, name))


jpeg_series('cut_first', 0)
jpeg_series('cut_middle', 2)
jpeg_series('cut_last', 4)
