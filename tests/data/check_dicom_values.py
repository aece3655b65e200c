#!/usr/bin/python3
"""End-to-end check of `nv_tool convert` on DICOM files whose values or
geometry are easy to get wrong: empty calibration elements, damaged pixel
spacings, a Modality LUT, compressed frames cut short or listed wrongly in
the offset table, series of several time points, series taken with the
gantry tilted, mosaics, and single slices
whose elements fall at every byte offset. The files are written by pydicom
and re-encoded by dcmtk and gdcm; nibabel reads the results back, and the
expected values come from the arrays the files were made from (for lossy
JPEG, from dcmtk's own decompression).

usage: check_dicom_values.py NV_TOOL
"""
import os
import struct
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

TOOL = sys.argv[1]
failures = []
checked = [0]


def check(cond, what):
    checked[0] += 1
    if not cond:
        failures.append(what)
        print('FAIL:', what)


def tool(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def convert(src, out):
    return subprocess.run([TOOL, 'convert', src, out], capture_output=True, text=True)


def dataset(rows, cols, bits, modality='MR', frames=1, spacing='0.5\\0.8', position=(0.0, 0.0, 0.0)):
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    ds.SeriesInstanceUID = '1.2.826.0.1.3680043.99.7'
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, bits, bits - 1
    ds.PixelRepresentation = 0
    if frames > 1:
        ds.NumberOfFrames = frames
        ds.SliceThickness = 2
    ds.add_new(0x00280030, 'DS', spacing)
    ds.ImagePositionPatient = [float(v) for v in position]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    return ds


def save(ds, path):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    f = FileDataset(path, ds, file_meta=meta, preamble=b'\0' * 128)
    f.is_little_endian, f.is_implicit_VR = True, False
    f.save_as(path, write_like_original=False)


def series(folder, vol, bits, positions=None, **extra):
    """One file a slice, 2 mm apart along z unless positions are given; extra
    elements are set on every file (an empty string writes an empty value)."""
    os.makedirs(folder)
    spacing = extra.pop('spacing', '0.5\\0.8')
    for k in range(len(vol) if positions is None else len(positions)):
        pos = positions[k] if positions is not None else (0.0, 0.0, 2.0 * k)
        ds = dataset(vol.shape[1], vol.shape[2], bits, position=pos, spacing=spacing)
        for keyword, (vr, value) in extra.items():
            ds.add_new(pydicom.datadict.tag_for_keyword(keyword), vr, value)
        ds.PixelData = vol[k % len(vol)].astype('u1' if bits == 8 else '<u2').tobytes()
        save(ds, os.path.join(folder, 'im%02d.dcm' % k))


def recode(folder, *how):
    for name in sorted(os.listdir(folder)):
        p = os.path.join(folder, name)
        tool(*how, p, p + '.tmp')
        os.replace(p + '.tmp', p)


def cut_codestream(cs):
    """The codestream cut halfway through its coded data (after the JPEG
    scan header, the JPEG 2000 tile data marker or the RLE header)."""
    marker = {b'\xff\xd8': b'\xff\xda', b'\xff\x4f': b'\xff\x93'}.get(bytes(cs[:2]))
    start = cs.index(marker) if marker else 64
    return cs[:(start + (len(cs) - start) // 2) & ~1]


def nifti_values(path):
    return np.transpose(nib.load(path).get_fdata(), (2, 1, 0))


rng = np.random.default_rng(23)

with tempfile.TemporaryDirectory() as tmp:
    # Empty Rescale Intercept and Slope are absent ones: the stored values,
    # not 1000 below them. One element alone keeps the other's identity value.
    vol8 = rng.integers(0, 256, size=(3, 16, 16)).astype(np.uint8)
    vol8_smooth = np.tile(np.linspace(20, 230, 16).astype(np.uint8), (3, 16, 1))
    vol16 = rng.integers(0, 4000, size=(3, 8, 10)).astype(np.uint16)
    empty = {'RescaleIntercept': ('DS', ''), 'RescaleSlope': ('DS', '')}
    cases = [
        # name, volume, bits, extra elements, re-encoding, expected values (None: the volume's)
        ('empty_rle', vol8, 8, empty, ('dcmcrle',), None),
        ('empty_baseline', vol8_smooth, 8, empty, ('dcmcjpeg', '+eb'), 'dcmdjpeg'),
        ('empty_plain16', vol16, 16, empty, None, None),
        ('slope_only', vol16, 16, {'RescaleSlope': ('DS', '2'), 'RescaleIntercept': ('DS', '')}, None,
         vol16 * 2.0),
    ]
    for name, vol, bits, extra, how, expected in cases:
        folder = os.path.join(tmp, name)
        series(folder, vol, bits, **dict(extra))
        if how:
            recode(folder, *how)
            # dcmtk fills in empty calibration elements of what it compresses: emptied again.
            for f in sorted(os.listdir(folder)):
                packed = pydicom.dcmread(os.path.join(folder, f))
                for keyword, (vr, value) in extra.items():
                    packed.add_new(pydicom.datadict.tag_for_keyword(keyword), vr, value)
                packed.save_as(os.path.join(folder, f))
        if isinstance(expected, str):
            decoded = []
            for f in sorted(os.listdir(folder)):
                tool('dcmdjpeg', os.path.join(folder, f), os.path.join(tmp, 'dec.dcm'))
                decoded.append(pydicom.dcmread(os.path.join(tmp, 'dec.dcm')).pixel_array)
            expected = np.array(decoded, dtype=float)
        elif expected is None:
            expected = vol.astype(float)
        out = os.path.join(tmp, name + '.nii')
        r = convert(folder, out)
        check(r.returncode == 0, f'{name}: exit {r.returncode}: {r.stderr}')
        if r.returncode == 0:
            got = nifti_values(out)
            check(np.allclose(got, expected, atol=1), f'{name}: values off by {np.abs(got - expected).max()}'
                  f' (mean {np.mean(got - expected):.1f})')

    # A pixel spacing with a zero, negative or missing value is damage: no
    # volume of singular geometry is written. An empty one is absent, and the
    # fallback of 0.1 mm is named.
    vol = rng.integers(0, 100, size=(3, 4, 6)).astype(np.uint16)
    for k, spacing in enumerate(['0.2\\0', '0\\0.2', '-0.5\\0.5', '0.2']):
        folder = os.path.join(tmp, 'spacing%d' % k)
        series(folder, vol, 16, spacing=spacing)
        out = os.path.join(tmp, 'spacing%d.nii' % k)
        r = convert(folder, out)
        check(r.returncode != 0 and 'Pixel Spacing (0028,0030) is "%s"' % spacing in r.stderr,
              f'spacing {spacing!r}: exit {r.returncode}: {r.stderr}')
        check(not os.path.exists(out), f'spacing {spacing!r}: a file was written')
    folder = os.path.join(tmp, 'spacing_empty')
    series(folder, vol, 16, spacing='')
    out = os.path.join(tmp, 'spacing_empty.nii')
    r = convert(folder, out)
    check(r.returncode == 0 and 'Pixel Spacing (0028,0030) is empty' in r.stderr,
          f'empty spacing: exit {r.returncode}: {r.stderr}')
    if r.returncode == 0:
        check(np.allclose(nib.load(out).header.get_zooms(), (0.1, 0.1, 2.0)),
              f'empty spacing: {nib.load(out).header.get_zooms()}')

    # A Modality LUT is not applied: the stored values are kept (not 1000
    # below them, as for a CT without rescale), and the user is told.
    folder = os.path.join(tmp, 'modality_lut')
    os.makedirs(folder)
    for k in range(3):
        ds = dataset(8, 10, 16, modality='CT', position=(0, 0, 2.0 * k))
        item = Dataset()
        item.add_new(0x00283002, 'US', [4096, 0, 16])
        item.ModalityLUTType = 'HU'
        item.add_new(0x00283006, 'OW', (np.arange(4096, dtype='<u2') * 3).tobytes())
        ds.ModalityLUTSequence = Sequence([item])
        ds.PixelData = vol16[k].astype('<u2').tobytes()
        save(ds, os.path.join(folder, 'im%02d.dcm' % k))
    out = os.path.join(tmp, 'modality_lut.nii')
    r = convert(folder, out)
    check(r.returncode == 0 and 'Modality LUT Sequence (0028,3000)' in r.stderr,
          f'modality LUT: exit {r.returncode}: {r.stderr}')
    if r.returncode == 0:
        check(np.array_equal(nifti_values(out), vol16.astype(float)), 'modality LUT: the stored values')

    # Multi-frame files whose frame 2 is cut to half its codestream: refused,
    # naming the frame and the damage; the uncut files convert.
    frames = 6
    mf8 = rng.integers(0, 256, size=(frames, 32, 32)).astype(np.uint8)
    mf16 = rng.integers(0, 4000, size=(frames, 32, 32)).astype(np.uint16)
    for name, vol, bits, how in [('baseline', mf8, 8, ('dcmcjpeg', '+eb')),
                                 ('rle', mf8, 8, ('dcmcrle',)),
                                 ('lossless', mf16, 16, ('dcmcjpeg', '+e1')),
                                 ('j2k', mf16, 16, ('gdcmconv', '--j2k'))]:
        src = os.path.join(tmp, 'mf_' + name + '.dcm')
        ds = dataset(32, 32, bits, frames=frames)
        ds.PixelData = vol.astype('u1' if bits == 8 else '<u2').tobytes()
        save(ds, src)
        tool(*how, src, src + '.packed')
        packed = pydicom.dcmread(src + '.packed')
        codestreams = list(generate_pixel_data_frame(packed.PixelData, frames))
        for cut in (False, True):
            parts = list(codestreams)
            if cut:
                parts[2] = cut_codestream(parts[2])
            packed.PixelData = encapsulate(parts, has_bot=True)
            path = os.path.join(tmp, 'mf_%s_%s.dcm' % (name, 'cut' if cut else 'whole'))
            packed.save_as(path)
            out = path + '.nii'
            r = convert(path, out)
            if cut:
                check(r.returncode != 0 and "frame 2's compressed data end early or are damaged" in r.stderr,
                      f'{name} cut: exit {r.returncode}: {r.stderr}')
                check(not os.path.exists(out), f'{name} cut: a file was written')
            else:
                check(r.returncode == 0, f'{name} whole: exit {r.returncode}: {r.stderr}')
                if r.returncode == 0 and name != 'baseline':
                    check(np.array_equal(nifti_values(out), vol.astype(float)), f'{name} whole: values')
                if r.returncode == 0:
                    check(nib.load(out).shape[2] == frames, f'{name} whole: {nib.load(out).shape}')

    # Frames in two fragments each, with an offset table that lists the first
    # six fragments as the six frames: the table is not followed, and the
    # frames are found by the fragments that begin them, all six of them.
    src = os.path.join(tmp, 'mf_lossless.dcm.packed')
    packed = pydicom.dcmread(src)
    fragments = []
    for cs in generate_pixel_data_frame(packed.PixelData, frames):
        half = len(cs) // 2 & ~1
        fragments += [cs[:half], cs[half:]]
    items, offsets, at = b'', [], 0
    for f in fragments:
        offsets.append(at)
        item = struct.pack('<HHI', 0xFFFE, 0xE000, len(f)) + f
        items += item
        at += len(item)
    wrong = offsets[:frames]
    bot = struct.pack('<HHI', 0xFFFE, 0xE000, 4 * frames) + struct.pack('<%dI' % frames, *wrong)
    packed.PixelData = bot + items + struct.pack('<HHI', 0xFFFE, 0xE0DD, 0)
    path = os.path.join(tmp, 'mf_wrong_table.dcm')
    packed.save_as(path)
    r = convert(path, path + '.nii')
    check(r.returncode == 0, f'wrong offset table: exit {r.returncode}: {r.stderr}')
    if r.returncode == 0:
        check(np.array_equal(nifti_values(path + '.nii'), mf16.astype(float)), 'wrong offset table: values')

    # Two time points at each of three positions, and mosaics: the cause is named.
    folder = os.path.join(tmp, 'fmri')
    series(folder, vol, 16, positions=[(0, 0, 2.0 * (k % 3)) for k in range(6)])
    out = os.path.join(tmp, 'fmri.nii')
    r = convert(folder, out)
    check(r.returncode != 0 and 'holds 2 time points at each of 3 positions' in r.stderr
          and 'Only regular data arrays' not in r.stderr, f'time points: exit {r.returncode}: {r.stderr}')
    # Series taken with the gantry tilted (as GE and Philips scanners write
    # them): slices tilted about the x axis, stepping along z. The refusal
    # names the tilt and its angle, worked out here from the geometry; the
    # same series untilted converts.
    for tilt in (18.5, -18.5, 16.5, 0.0):
        a = np.radians(tilt)
        col = [0.0, float(np.cos(a)), float(-np.sin(a))]
        folder = os.path.join(tmp, 'tilt%+.1f' % tilt)
        series(folder, vol, 16, positions=[(-20.0, 15.0, 2.5 * k) for k in range(3)],
               ImageOrientationPatient=('DS', [1.0, 0.0, 0.0] + col), GantryDetectorTilt=('DS', tilt))
        normal = np.cross([1.0, 0.0, 0.0], col)
        angle = np.degrees(np.arccos(abs(np.dot([0.0, 0.0, 2.5], normal)) / 2.5))
        out = folder + '.nii'
        r = convert(folder, out)
        if tilt == 0:
            check(r.returncode == 0 and os.path.exists(out), f'untilted: exit {r.returncode}: {r.stderr}')
            continue
        check(r.returncode != 0 and not os.path.exists(out), f'tilt {tilt}: exit {r.returncode}')
        check('tilted by %.1f degrees from their normal (a gantry tilt)' % angle in r.stderr
              and 'Only regular data arrays' in r.stderr, f'tilt {tilt}: {r.stderr}')
    folder = os.path.join(tmp, 'mosaic')
    series(folder, vol, 16, ImageType=('CS', ['ORIGINAL', 'PRIMARY', 'M', 'MOSAIC']))
    out = os.path.join(tmp, 'mosaic.nii')
    r = convert(folder, out)
    check(r.returncode != 0 and 'mosaic' in r.stderr and 'Only regular data arrays' not in r.stderr,
          f'mosaic: exit {r.returncode}: {r.stderr}')
    check(not os.path.exists(out), 'mosaic: a file was written')

    # Files that read as DICOM and as TIFF alike: the preamble holds a TIFF
    # header whose directory, in the trailing padding element, describes the
    # pixel data. Whichever byte the elements fall at (an element grown by a
    # byte at a time), the DICOM parser reads them with their positions.
    dual = rng.integers(0, 4000, size=(2, 6, 8)).astype(np.uint16)
    for grow in range(0, 25):
        folder = os.path.join(tmp, 'dual%02d' % grow)
        os.makedirs(folder)
        for k in range(2):
            ds = dataset(6, 8, 16, position=(-20.0, 10.0, 5.0 + 3.0 * k))
            ds.ImageComments = 'x' * grow
            ds.PixelData = dual[k].astype('<u2').tobytes()
            ds.add_new(0xFFFCFFFC, 'OB', b'\0' * 130)
            path = os.path.join(folder, 'im%d.dcm' % k)
            save(ds, path)
            data = bytearray(open(path, 'rb').read())
            pixels = data.index(b'\xe0\x7f\x10\x00OW') + 12
            ifd = data.index(b'\xfc\xff\xfc\xffOB') + 12
            entries = [(256, 3, 8), (257, 3, 6), (258, 3, 16), (259, 3, 1), (262, 3, 1),
                       (273, 4, pixels), (277, 3, 1), (278, 3, 6), (279, 4, 96)]
            table = struct.pack('<H', len(entries))
            for t, kind, value in entries:
                table += struct.pack('<HHI', t, kind, 1) + (struct.pack('<HH', value, 0) if kind == 3
                                                            else struct.pack('<I', value))
            table += struct.pack('<I', 0)
            data[ifd:ifd + len(table)] = table
            data[0:8] = b'II*\0' + struct.pack('<I', ifd)
            open(path, 'wb').write(bytes(data))
        out = folder + '.nii'
        r = convert(folder, out)
        check(r.returncode == 0, f'dual format, grown by {grow}: exit {r.returncode}: {r.stderr}')
        if r.returncode == 0:
            img = nib.load(out)
            check(np.array_equal(nifti_values(out), dual.astype(float)), f'dual format {grow}: values')
            # LPS (-20, 10, 5) is RAS (20, -10, 5); the slices lie 3 mm apart.
            check(np.allclose(img.affine[:3, 3], [20, -10, 5]) and np.isclose(img.header.get_zooms()[2], 3),
                  f'dual format {grow}: origin {img.affine[:3, 3]}, spacing {img.header.get_zooms()}')

print('%d passed, %d failed' % (checked[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)
