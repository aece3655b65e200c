#!/usr/bin/python3
"""End-to-end check of `nv_tool convert` on NIfTI, Analyze, NRRD and MetaImage
volumes made by make_volume_fixtures.py: each is converted to NIfTI, which
nibabel must read back with the values and voxel positions that the
fixture's .expect file gives.

usage: check_volume_convert.py NV_TOOL
"""
import gzip
import os
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

TOOL = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what)


# Volumes of samples wider than 16 bits: their values come back within
# (highest - lowest) / 65535.
WIDE = ['fa_float.nii', 'ct_float.nii.gz', 'ct_double.nii', 'n1_wide_int.nii', 'n1_uint.nii',
        'n1_scl_float.nii', 'nr_float.nrrd', 'nr_double.nhdr', 'mh_float.mhd', 'mh_double_msb.mhd',
        'mh_int.mhd']


def read_nrrd(path):
    """The numbers of a NRRD file the tool wrote (raw or detached gzip data),
    indexed (column, row, frame), and its type."""
    data = open(path, 'rb').read()
    end = data.index(b'\n\n') + 2
    fields = dict(line.split(': ', 1) for line in data[:end].decode().split('\n')[1:]
                  if line and not line.startswith('#'))
    dtype = {'uchar': 'u1', 'short': '<i2', 'ushort': '<u2', 'int': '<i4', 'float': '<f4',
             'double': '<f8'}[fields['type']]
    if fields['encoding'] == 'gz':
        payload = gzip.open(os.path.join(os.path.dirname(path), fields['data file'])).read()
    else:
        payload = data[end:]
    cols, rows, frames = (int(v) for v in fields['sizes'].split())
    return np.frombuffer(payload, dtype).reshape(frames, rows, cols).transpose(2, 1, 0), fields['type']


def load_expect(path):
    with open(path) as f:
        lines = f.read().split('\n')
    cols, rows, frames = (int(v) for v in lines[0].split())
    vec = lambda i: np.array([float(v) for v in lines[i].split()])
    values = vec(6).reshape(frames, rows, cols).transpose(2, 1, 0)
    return values, vec(1), vec(2), vec(3), vec(4), vec(5)


with tempfile.TemporaryDirectory() as tmp:
    fixtures = os.path.join(tmp, 'in')
    subprocess.run(['/usr/bin/python3', os.path.join(HERE, 'make_volume_fixtures.py'), fixtures], check=True)
    for source in ['n1_short.nii', 'n1_short_gz.nii.gz', 'n1_scaled.nii', 'n1_float.nii', 'n2_ushort.nii',
                   'an_uchar.hdr', 'nr_short.nrrd', 'nr_uchar.nhdr', 'mh_short.mhd', 'n1_pair.hdr',
                   'nr_inline_gz.nrrd', 'n1_int.nii', 'mh_msb.mhd', 'mh_char.mhd', 'nr_skip.nhdr',
                   'nr_skip_gz.nrrd', 'n1_metres.nii', 'n1_microns.nii', 'tilt_ct.nii', 'tilt_twin.nii',
                   'nr_noend.nhdr'] + WIDE:
        stem = source.split('.')[0]
        values, spacing, pos0, col, row, step = load_expect(os.path.join(fixtures, stem + '.expect'))
        for ext in ('.nii', '.nii.gz'):
            out = os.path.join(tmp, stem + '_out' + ext)
            r = subprocess.run([TOOL, 'convert', os.path.join(fixtures, source), out], capture_output=True, text=True)
            check(r.returncode == 0, '%s -> %s: exit %d: %s' % (source, ext, r.returncode, r.stderr))
            if stem.startswith('tilt_'):
                # Two transforms that disagree are reported, with their distance.
                with open(os.path.join(fixtures, stem + '.corners')) as f:
                    corners = float(f.read())
                if corners > 0.01:
                    check(r.stderr.count('Warning:') == 1 and 'which holds a shear' in r.stderr and
                          'up to %.1f mm apart' % corners in r.stderr and 'by its qform' in r.stderr,
                          '%s: message %r' % (source, r.stderr))
                else:
                    check('Warning:' not in r.stderr, '%s: message %r' % (source, r.stderr))
            if r.returncode != 0:
                continue
            img = nib.load(out)
            got = img.get_fdata()
            check(got.shape == values.shape, '%s%s: shape %s' % (stem, ext, got.shape))
            if got.shape != values.shape:
                continue
            if source in WIDE:
                bound = (values.max() - values.min()) / 65535
                err = np.max(np.abs(got - values)) / bound
                check('cannot keep' not in r.stderr, '%s: message %r' % (source, r.stderr))
            else:
                # Calibrated values survive up to the float rounding of slope and intercept.
                err = np.max(np.abs(got - values) / (1e-3 * np.abs(values) + 0.01))
            check(err <= 1, '%s%s: values differ by up to %g of the tolerance' % (stem, ext, err))
            check(np.allclose(img.header.get_zooms()[:2], spacing, atol=1e-5), '%s%s: zooms' % (stem, ext))
            flip = np.array([-1.0, -1.0, 1.0])
            a = img.affine
            for k in range(values.shape[2]):
                p = flip * (a @ [0, 0, k, 1])[:3] / 10
                check(np.allclose(p, pos0 + k * step, atol=1e-4), '%s%s: frame %d at %s' % (stem, ext, k, p))
            check(np.allclose(flip * a[:3, 0] / np.linalg.norm(a[:3, 0]), col, atol=1e-4), '%s%s: column axis' % (stem, ext))
            check(np.allclose(flip * a[:3, 1] / np.linalg.norm(a[:3, 1]), row, atol=1e-4), '%s%s: row axis' % (stem, ext))
        # NRRD has no rescale fields: it holds the values themselves, floats
        # where they are not whole numbers.
        for ext in ('.nrrd', '.nhdr'):
            out = os.path.join(tmp, stem + '_out' + ext)
            r = subprocess.run([TOOL, 'convert', os.path.join(fixtures, source), out], capture_output=True, text=True)
            check(r.returncode == 0, '%s -> %s: exit %d: %s' % (source, ext, r.returncode, r.stderr))
            if r.returncode != 0:
                continue
            got, typ = read_nrrd(out)
            check(got.shape == values.shape, '%s%s: shape %s' % (stem, ext, got.shape))
            if got.shape != values.shape:
                continue
            if source in WIDE:
                err = np.max(np.abs(got - values)) / ((values.max() - values.min()) / 65535)
            else:
                err = np.max(np.abs(got - values) / (1e-3 * np.abs(values) + 0.01))
            check(err <= 1, '%s%s (%s): values differ by up to %g of the tolerance' % (stem, ext, typ, err))
            check('NRRD cannot carry' not in r.stderr and 'signed 16-bit' not in r.stderr,
                  '%s%s: message %r' % (stem, ext, r.stderr))

    # Refused inputs: exit 1 and one message naming the file and the reason.
    bad = os.path.join(tmp, 'bad')
    os.makedirs(bad)
    nib.save(nib.Nifti1Image(np.zeros((3, 3, 2, 2), np.int16), np.eye(4)), os.path.join(bad, 'four_d.nii'))
    with open(os.path.join(bad, 'huge.mhd'), 'w') as f:
        f.write('ObjectType = Image\nNDims = 3\nBinaryData = True\nCompressedData = False\n'
                'Offset = 0 0 0\nElementSpacing = 1 1 1\nDimSize = 4000 4000 4000\n'
                'ElementType = MET_SHORT\nElementDataFile = huge.raw\n')
    with open(os.path.join(bad, 'huge.raw'), 'wb') as f:
        f.write(bytes(8192))
    # A single colour image, RLE-compressed by dcmtk, without image position
    # or slice location: it loads, but forms no volume.
    from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(os.path.join(bad, 'sc.dcm'), {}, file_meta=meta, preamble=b'\0' * 128)
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Modality, ds.SeriesInstanceUID = 'OT', generate_uid()
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PlanarConfiguration = 4, 5, 3, 0
    ds.PhotometricInterpretation = 'RGB'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = bytes(range(60))
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(os.path.join(bad, 'sc.dcm'), write_like_original=False)
    subprocess.run(['dcmcrle', os.path.join(bad, 'sc.dcm'), os.path.join(bad, 'sc_rle.dcm')], check=True)
    # (A load refusal names the input, an export refusal the output.)
    for name, named, reason in (('four_d.nii', 'four_d.nii', 'holds a volume of 4 dimensions'),
                                ('huge.mhd', 'huge.mhd', 'fewer than the 128000000000 bytes'),
                                ('sc_rle.dcm', 'refused.nii', 'no recorded positions'),
                                (os.path.join(fixtures, 'be_n1.nii'), 'be_n1.nii', 'in big-endian byte order'),
                                (os.path.join(fixtures, 'be_an.hdr'), 'be_an.hdr',
                                 'This Analyze file is in big-endian byte order'),
                                (os.path.join(fixtures, 'cx.nii'), 'cx.nii',
                                 'holds complex64 data (datatype 32), which cannot be read'),
                                (os.path.join(fixtures, 'local.mha'), 'local.mha', '(ElementDataFile = LOCAL)'),
                                (os.path.join(fixtures, 'cut_n1.nii'), 'cut_n1.nii',
                                 'shorter than its header announces'),
                                (os.path.join(fixtures, 'cut_n1_gz.nii.gz'), 'cut_n1_gz.nii.gz',
                                 'shorter than its header announces')):
        out = os.path.join(tmp, 'refused.nii')
        r = subprocess.run([TOOL, 'convert', os.path.join(bad, name), out], capture_output=True, text=True)
        check(r.returncode == 1, '%s: exit %d' % (name, r.returncode))
        check(r.stderr.count('Warning:') == 1 and named in r.stderr and reason in r.stderr,
              '%s: message %r' % (name, r.stderr))
        check('dicom_utility::' not in r.stderr and 'different series' not in r.stderr,
              '%s: message %r' % (name, r.stderr))
        check(not os.path.exists(out), '%s: no file written' % name)

    # An Analyze 7.5 pair as nibabel writes it, extents 0 (signed 16-bit,
    # and 8-bit): read with its values.
    for dtype in (np.int16, np.uint8):
        plain = os.path.join(tmp, 'plain_%s.hdr' % np.dtype(dtype).name)
        vol = (np.arange(4 * 3 * 2).reshape(4, 3, 2) * 7 - (40 if dtype == np.int16 else 0)).astype(dtype)
        nib.save(nib.AnalyzeImage(vol, np.diag([0.5, 0.75, 2.0, 1.0])), plain)
        check(nib.load(plain).header['extents'] == 0, 'nibabel wrote extents %s' % nib.load(plain).header['extents'])
        out = os.path.join(tmp, 'plain_out.nii')
        r = subprocess.run([TOOL, 'convert', plain, out], capture_output=True, text=True)
        check(r.returncode == 0 and 'Warning:' not in r.stderr, '%s: exit %d %r' % (plain, r.returncode, r.stderr))
        if r.returncode == 0:
            img = nib.load(out)
            check(np.array_equal(img.get_fdata(), vol), '%s: values' % plain)
            check(np.allclose(img.header.get_zooms(), (0.5, 0.75, 2.0)), '%s: zooms %s' % (plain, img.header.get_zooms()))

print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
