#!/usr/bin/python3
"""DICOM pixel data of the kinds whose bytes are easy to misread: 8-bit
samples in the 16-bit words of big-endian files, colour baseline JPEG whose
colour transform only its markers or Photometric Interpretation tell, colour
JPEG 2000 (reversible and irreversible component transforms, a codestream
padded with 0xFF, a JP2 file), and compressed frames that are refused for a
cause the message must name.

read.txt lists "NAME bits tolerance index" for every file that is read:
frame `index` of NAME, whose NAME.INDEX.grey holds float64 values in the
program's grey units (8-bit data on 0..255, 16-bit data as stored): the grey
of an independent decoding (dcmtk for the big-endian files, PIL for the
JPEG and JPEG 2000 streams), colour as the integer mean of red, green and
blue; lossy RGB with subsampled chroma is also held against the source
picture it was made from. refused.txt lists "NAME|index|message". controls_*.dcm hold values
with terminal escape sequences, which the messages must quote escaped.

usage: make_pixel_fixtures.py OUT
"""
import io
import os
import subprocess
import sys
import warnings

import numpy as np
import pydicom
from PIL import Image
from pydicom.dataelem import DataElement
from pydicom.encaps import encapsulate
from pydicom.pixel_data_handlers.util import apply_color_lut
from pydicom.uid import ExplicitVRLittleEndian

from dicom_fixture_file import secondary_capture, write_dicom

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
rng = np.random.default_rng(133)
BASELINE = '1.2.840.10008.1.2.4.50'
J2K_LOSSLESS = '1.2.840.10008.1.2.4.90'
J2K = '1.2.840.10008.1.2.4.91'
read, refused = [], []


def path(name):
    return os.path.join(OUT, name)


def base(rows, cols, bits, spp, photometric, frames=1):
    return secondary_capture(rows, cols, bits, spp, photometric, '1.2.3.133', frames=frames)


def record(name, grey, bits, tolerance=0.0, index=0):
    np.asarray(grey, dtype='<f8').tofile(path('%s.%d.grey' % (name, index)))
    read.append('%s %d %g %d' % (name, bits, tolerance, index))


def mean_rgb(rgb):
    return rgb.astype(np.int64).sum(axis=-1) // 3


def encapsulated(ds, name, frames, syntax):
    el = DataElement(0x7FE00010, 'OB', encapsulate(frames, has_bot=True))
    el.is_undefined_length = True
    ds.add(el)
    write_dicom(ds, path(name), syntax)


def rendered(name, frames):
    """dcmtk's rendering of every frame (PGM or PPM)."""
    out = path(name + '.render')
    subprocess.run(['dcm2pnm', '--write-raw-pnm', '--all-frames', path(name), out], check=True,
                   stdout=subprocess.DEVNULL)
    images = []
    for k in range(frames):
        image = [n for n in ('%s.%d.pgm' % (out, k), '%s.%d.ppm' % (out, k)) if os.path.exists(n)][0]
        with open(image, 'rb') as f:
            images.append(f.read())
        os.remove(image)
    return images


# ---- 8-bit samples in big-endian files --------------------------------------
# Each file is written little-endian with its 8-bit pixel data as OW (or OB),
# then converted by dcmtk to Explicit VR Big Endian, which swaps OW words.
# dcmtk must render both alike; the expected values are the samples written.
def big_endian_twin(name, ds, pixel_bytes, vr):
    ds.add(DataElement(0x7FE00010, vr, pixel_bytes + (b'\0' if len(pixel_bytes) % 2 else b'')))
    write_dicom(ds, path('le_' + name), ExplicitVRLittleEndian)
    subprocess.run(['dcmconv', '+tb', path('le_' + name), path(name)], check=True)
    assert pydicom.dcmread(path(name)).file_meta.TransferSyntaxUID == '1.2.840.10008.1.2.2'
    frames = int(getattr(ds, 'NumberOfFrames', 1))
    assert rendered('le_' + name, frames) == rendered(name, frames), name + ': dcmtk reads the twins differently'
    return pydicom.dcmread(path('le_' + name))


# Grey, 5 x 7 (an odd count, so the last word holds a padding byte).
grey = (np.arange(35).reshape(5, 7) * 7 % 256).astype(np.uint8)
grey[0, :2] = (3, 244)
big_endian_twin('be_grey.dcm', base(5, 7, 8, 1, 'MONOCHROME2'), grey.tobytes(), 'OW')
record('be_grey.dcm', grey, 8)
# The same bytes as OB are not words: they stay as they are.
big_endian_twin('be_grey_ob.dcm', base(5, 7, 8, 1, 'MONOCHROME2'), grey.tobytes(), 'OB')
record('be_grey_ob.dcm', grey, 8)
# Three frames of 35 bytes: frames 1 and 2 start inside a word.
frames3 = rng.integers(0, 256, size=(3, 5, 7)).astype(np.uint8)
big_endian_twin('be_grey_frames.dcm', base(5, 7, 8, 1, 'MONOCHROME2', frames=3), frames3.tobytes(), 'OW')
for k in range(3):
    record('be_grey_frames.dcm', frames3[k], 8, index=k)
# RGB, 3 x 3 interleaved: 27 bytes.
rgb33 = rng.integers(0, 256, size=(3, 3, 3)).astype(np.uint8)
big_endian_twin('be_rgb.dcm', base(3, 3, 8, 3, 'RGB'), rgb33.tobytes(), 'OW')
record('be_rgb.dcm', mean_rgb(rgb33), 8)
# A palette ultrasound: 8-bit indices, 16-bit entries.
pal = base(9, 11, 8, 1, 'PALETTE COLOR')
pal.Modality = 'US'
index = rng.integers(0, 256, size=(9, 11)).astype(np.uint8)
for colour, tag in (('Red', 0x1201), ('Green', 0x1202), ('Blue', 0x1203)):
    setattr(pal, colour + 'PaletteColorLookupTableDescriptor', [256, 0, 16])
    pal.add_new((0x0028, tag), 'OW', rng.integers(0, 65536, size=256).astype('<u2').tobytes())
twin = big_endian_twin('be_palette.dcm', pal, index.tobytes(), 'OW')
colours = apply_color_lut(twin.pixel_array, twin).astype(np.float64)
record('be_palette.dcm', colours.mean(axis=2) * 255.0 / 65535, 8, 0.5)
for name in os.listdir(OUT):
    if name.startswith('le_'):
        os.remove(path(name))


# ---- colour baseline JPEG ---------------------------------------------------
def segments(stream):
    """SOI, then (marker, payload) up to SOS; the rest as one tail."""
    assert stream[:2] == b'\xff\xd8'
    pos, out = 2, []
    while True:
        marker = stream[pos:pos + 2]
        length = int.from_bytes(stream[pos + 2:pos + 4], 'big')
        out.append([marker, bytearray(stream[pos + 4:pos + 2 + length])])
        pos += 2 + length
        if marker == b'\xff\xda':
            return out, stream[pos:]


def rebuild(segs, tail):
    body = b''.join(m + (len(p) + 2).to_bytes(2, 'big') + bytes(p) for m, p in segs)
    return b'\xff\xd8' + body + tail


def restyle(stream, jfif=True, adobe=None, ids=None):
    """The stream with its JFIF marker kept or dropped, an Adobe marker of
    the given transform added, and its component ids replaced."""
    segs, tail = segments(stream)
    if not jfif:
        segs = [s for s in segs if s[0] != b'\xff\xe0']
    if adobe is not None:
        segs.insert(0, [b'\xff\xee', bytearray(b'Adobe\x00\x64\x00\x00\x00\x00' + bytes([adobe]))])
    if ids is not None:
        for marker, p in segs:
            if marker == b'\xff\xc0':
                for k in range(p[5]):
                    p[6 + 3 * k] = ids[k]
            if marker == b'\xff\xda':
                for k in range(p[0]):
                    p[1 + 2 * k] = ids[k]
    return rebuild(segs, tail)


picture = rng.integers(0, 256, size=(16, 24, 3)).astype(np.uint8)
picture[0, :4] = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (235, 235, 240)]


def jpeg_bytes(image):
    b = io.BytesIO()
    image.save(b, 'JPEG', quality=100, subsampling=0)
    return b.getvalue()


# ycc: the picture converted to YCbCr, as JPEG files usually are; planes:
# the picture's red, green and blue coded as they are, without a transform.
ycc = jpeg_bytes(Image.fromarray(picture, 'RGB'))
planes = jpeg_bytes(Image.fromarray(picture, 'YCbCr'))
converted = np.asarray(Image.open(io.BytesIO(ycc)).convert('RGB'))
as_coded = Image.open(io.BytesIO(planes))
as_coded.draft('YCbCr', as_coded.size)
as_coded = np.asarray(as_coded)
assert np.abs(as_coded.astype(int) - picture).max() < 8 and np.abs(converted.astype(int) - picture).max() < 8
for name, stream, photometric, want in (
        ('jpeg_jfif_rgb.dcm', ycc, 'RGB', converted),
        ('jpeg_adobe0_ybr.dcm', restyle(planes, jfif=False, adobe=0), 'YBR_FULL_422', as_coded),
        ('jpeg_adobe1_rgb.dcm', restyle(ycc, jfif=False, adobe=1), 'RGB', converted),
        ('jpeg_plain_rgb_ids012.dcm', restyle(planes, jfif=False, ids=b'\0\1\2'), 'RGB', as_coded),
        ('jpeg_plain_rgb_ids123.dcm', restyle(planes, jfif=False, ids=b'\1\2\3'), 'RGB', as_coded),
        ('jpeg_plain_ybr_ids012.dcm', restyle(ycc, jfif=False, ids=b'\0\1\2'), 'YBR_FULL_422', converted),
        ('jpeg_plain_ybr_idsrgb.dcm', restyle(ycc, jfif=False, ids=b'RGB'), 'YBR_FULL', converted)):
    encapsulated(base(16, 24, 8, 3, photometric), name, [stream], BASELINE)
    record(name, mean_rgb(want), 8, 1)

# Lossy RGB as gdcm writes it: YCbCr with subsampled chroma, component ids
# 1, 2, 3, no JFIF marker, labelled RGB. A smooth picture, so that the
# decoding stays near the source pixels whatever the subsampling.
yy, xx = np.mgrid[0:32, 0:48]
smooth = np.stack([40 + 4 * xx, 220 - 5 * yy, 60 + 2 * xx + 3 * yy], axis=-1).astype(np.uint8)
for name, subsampling in (('jpeg_plain_rgb_420.dcm', 2), ('jpeg_plain_rgb_422.dcm', 1)):
    b = io.BytesIO()
    Image.fromarray(smooth, 'RGB').save(b, 'JPEG', quality=95, subsampling=subsampling)
    decoded = np.asarray(Image.open(io.BytesIO(b.getvalue())).convert('RGB'))
    assert np.abs(mean_rgb(decoded) - mean_rgb(smooth)).max() <= 3, name + ': far from the source'
    stream = restyle(b.getvalue(), jfif=False)
    segs, _ = segments(stream)
    sof = [p for m, p in segs if m == b'\xff\xc0'][0]
    assert bytes(sof[6::3][:3]) == b'\1\2\3' and sof[7] != sof[10], name + ': not subsampled YCbCr ids 1, 2, 3'
    assert not any(m == b'\xff\xe0' or m == b'\xff\xee' for m, p in segs)
    encapsulated(base(32, 48, 8, 3, 'RGB'), name, [stream], BASELINE)
    record(name, mean_rgb(decoded), 8, 1)


# ---- colour JPEG 2000 -------------------------------------------------------
def j2k_bytes(image, **options):
    b = io.BytesIO()
    image.save(b, 'JPEG2000', **options)
    return b.getvalue()


def with_comment(codestream, odd_total):
    """The codestream with a comment before its first tile so that its
    length is odd (odd_total) or even."""
    at = codestream.find(b'\xff\x90')
    n = 3 if (len(codestream) + 6 + 3) % 2 == (1 if odd_total else 0) else 4
    com = b'\xff\x64' + (4 + n).to_bytes(2, 'big') + b'\x00\x01' + b'N' * n
    return codestream[:at] + com + codestream[at:]


colour = rng.integers(0, 256, size=(40, 36, 3)).astype(np.uint8)
rct = j2k_bytes(Image.fromarray(colour), no_jp2=True, mct=1)
ict = j2k_bytes(Image.fromarray(colour), no_jp2=True, mct=1, irreversible=True)
assert (np.asarray(Image.open(io.BytesIO(rct))) == colour).all()
encapsulated(base(40, 36, 8, 3, 'YBR_RCT'), 'j2k_rct.dcm', [rct], J2K_LOSSLESS)
record('j2k_rct.dcm', mean_rgb(colour), 8)
encapsulated(base(40, 36, 8, 3, 'YBR_ICT'), 'j2k_ict.dcm', [ict], J2K)
record('j2k_ict.dcm', mean_rgb(np.asarray(Image.open(io.BytesIO(ict)))), 8, 1)
# As three vendors write it: the codestream's odd length made even by 0xFF.
padded = with_comment(rct, True) + b'\xff'
encapsulated(base(40, 36, 8, 3, 'YBR_RCT'), 'j2k_rct_ff_padded.dcm', [padded], J2K_LOSSLESS)
record('j2k_rct_ff_padded.dcm', mean_rgb(colour), 8)
# A JP2 file (boxes around the codestream) of grey samples.
grey_j2k = rng.integers(0, 256, size=(40, 36)).astype(np.uint8)
jp2 = j2k_bytes(Image.fromarray(grey_j2k))
assert jp2[4:8] == b'jP  '
encapsulated(base(40, 36, 8, 1, 'MONOCHROME2'), 'jp2_grey.dcm', [jp2 + b'\0' * (len(jp2) % 2)], J2K_LOSSLESS)
record('jp2_grey.dcm', grey_j2k, 8)

# ---- compressed frames refused for a cause ----------------------------------
# 15 baseline JPEG frames of 24 x 24, frame 13 of 5 x 24.
frames = []
for k in range(15):
    w = 5 if k == 13 else 24
    frames.append(jpeg_bytes(Image.fromarray(rng.integers(0, 256, size=(24, w)).astype(np.uint8), 'L')))
encapsulated(base(24, 24, 8, 1, 'MONOCHROME2', frames=15), 'jpeg_frame_size.dcm', frames, BASELINE)
refused.append('jpeg_frame_size.dcm|13|frame 13 of the 15 in this file cannot be read, so the file is not '
               'loaded: its JPEG data hold an image of 5 x 24 pixels, where the file\'s images are 24 x 24.')
# A codestream whose tile lost bytes in its middle; its end marker stays.
whole = with_comment(j2k_bytes(Image.fromarray(grey_j2k), no_jp2=True), False)
tile = whole.find(b'\xff\x93') + 2
cut = whole[:tile + 200] + whole[tile + 1200:]
encapsulated(base(40, 36, 8, 1, 'MONOCHROME2'), 'j2k_cut_tile.dcm', [cut], J2K_LOSSLESS)
refused.append('j2k_cut_tile.dcm|0|frame 0\'s compressed data end early or are damaged (the JPEG 2000 '
               'decoder met corrupt or missing data).')
# Three components where the file says one sample a pixel.
encapsulated(base(40, 36, 8, 1, 'MONOCHROME2'), 'j2k_three_for_one.dcm', [rct], J2K_LOSSLESS)
refused.append('j2k_three_for_one.dcm|0|the JPEG 2000 codestream holds 3 components, where Samples per '
               'Pixel (0028,0002) is 1.')

# ---- values holding terminal controls -------------------------------------
# A Photometric Interpretation that would set a terminal's title and clear
# its screen, and a Pixel Spacing with an escape sequence: both are refused,
# quoting the value.
with warnings.catch_warnings():
    warnings.simplefilter('ignore')  # pydicom notes that the value is not a valid CS
    ds = base(4, 4, 8, 1, '\x1b]0;title\x07\x1b[2J')
ds.PixelData = bytes(16)
write_dicom(ds, path('controls_photometric.dcm'))
ds = base(4, 4, 8, 1, 'MONOCHROME2')
ds.PixelSpacing = [9.25, 1.5]
ds.PixelData = bytes(16)
write_dicom(ds, path('controls_spacing.dcm'))
with open(path('controls_spacing.dcm'), 'rb') as f:
    data = f.read()
assert data.count(b'9.25\\1.5') == 1
with open(path('controls_spacing.dcm'), 'wb') as f:
    f.write(data.replace(b'9.25\\1.5', b'\x1b[31m\\12'))

with open(path('read.txt'), 'w') as f:
    f.write('\n'.join(read) + '\n')
with open(path('refused.txt'), 'w') as f:
    f.write('\n'.join(refused) + '\n')
