#!/usr/bin/python3
"""Folders of DICOM files as scanners and CD exporters write them, good ones
beside bad ones, for the tests of which series opening a folder, one of its
files or a numbered run gives.

Every image is an MR image (or a secondary capture where said) of 8 x 8
pixels of 16-bit unsigned samples (other sizes where said), without
rescale, so that stored and calibrated values agree; pixel 0 holds the
image's id (below 1500), the other pixels random values from 1500 to 2999.
Slices lie 2 mm apart along z, rows along x, columns along y.

  philips/IM_0001..IM_0006   MR slices, ids 101..106, and XX_0546: the
                             vendor's private per-series object (the
                             series' UID, Rows and Columns, no pixel data)
  split/DICOM/00000001/      a series of 8 slices over two folders (5 + 3),
        DICOM/00000002/      ids 201..208
  siblings/DICOM/0000000N/   four folders of one series each: 4 slices (ids
                             1401..1404), 6 slices (1411..1416), a
                             localizer (1420), 2 slices with the last cut
                             short (1431, 1432)
  alone/exam/I000..I002      the only folder in its parent; ids 1441..1443
  scout_in/CT0001..CT0006    slices, ids 301..306, and scout.dcm: a coronal
                             LOCALIZER of 12 x 10 under the same series UID
  scout_beside/              0_scout.dcm (a LOCALIZER series of one image),
                             1_loc0..1_loc2 (a three-plane localizer of
                             one series), CT0001..CT0005 (ids 401..405)
  copy/S01..S05, S06         S06 is a copy of S03 (same SOP Instance UID);
                             ids 501..505
  cut/S01..S05               S05 ends 40 bytes short, inside its pixel data; ids
                             601..605
  cut_first/S01..S05         S01 ends at two thirds of its bytes, before
                             its pixel data; ids 1301..1305
  beside/CT0001..CT0005      slices (ids 701..705) beside a dose report (SR),
                             a presentation state and a key object note,
                             none of them with pixel data
  dwi/DWI0001..DWI0008       one series: b = 0 (ids 801..804) then b = 1000
                             (ids 811..814) at the same four places
  enhanced/MF.dcm            a multi-frame MR of 6 frames placed by its
                             per-frame functional groups (ids 900..905)
           C0001..C0003      classic slices of another series, ids 911..913
  nopreamble/N1..N4          without preamble, DICM and file meta group,
                             implicit VR; ids 1001..1004
  noext/slice_c, slice_a, slice_b  names without extension whose order is
                             neither their instance numbers' nor their
                             places'; ids 1101..1103
  summary/CT0001..CT0005     slices (ids 1201..1205) beside an exam summary of
                             the same series UID: a 3-frame secondary
                             capture (summary_mf.dcm) and a one-page one
                             (summary_page.dcm), 16 x 16, without position

cases.txt: one case a line, "opened|ids|warning": the folder or file opened
(relative), the ids of the frames that load (any order; "-" when nothing
loads), and the one warning expected ("" for none) as "file|words": the
file it starts with and words it holds.
"""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset
from pydicom.filewriter import dcmwrite
from pydicom.sequence import Sequence
from pydicom.uid import generate_uid

from dicom_fixture_file import write_dicom

OUT = sys.argv[1]
rng = np.random.default_rng(142)
MR = '1.2.840.10008.5.1.4.1.1.4'
SC = '1.2.840.10008.5.1.4.1.1.7'
AXIAL = [1, 0, 0, 0, 1, 0]
CORONAL = [1, 0, 0, 0, 0, -1]
SAGITTAL = [0, 1, 0, 0, 0, -1]
CASES = []


def path(*names):
    return os.path.join(OUT, *names)


def pixels(ident, rows=8, cols=8, frames=1):
    values = rng.integers(1500, 3000, size=(frames, rows, cols)).astype('<u2')
    for f in range(frames):
        values[f, 0, 0] = ident + f
    return values


def image(rel, ident, series, z, sop=MR, rows=8, cols=8, orientation=AXIAL, image_type='ORIGINAL\\PRIMARY\\AXIAL',
          position=True, b_value=None, instance=None, preamble=True, sop_instance=None, modality=None):
    ds = Dataset()
    ds.SOPClassUID = sop
    ds.SOPInstanceUID = sop_instance or generate_uid()
    ds.ImageType = image_type.split('\\')
    ds.Modality = modality or ('MR' if sop == MR else 'OT')
    ds.PatientID = '142'
    ds.StudyInstanceUID = '1.2.3.142'
    ds.SeriesInstanceUID = series
    if instance is not None:
        ds.InstanceNumber = instance
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelSpacing = [0.5, 0.5]
    if position:
        ds.ImagePositionPatient = [-2.0, -2.0, z]
        ds.ImageOrientationPatient = orientation
    if b_value is not None:
        ds.DiffusionBValue = b_value
    ds.PixelData = pixels(ident, rows, cols).tobytes()
    name = path(rel)
    if preamble:
        write_dicom(ds, name)
    else:
        os.makedirs(os.path.dirname(name), exist_ok=True)
        ds.is_little_endian, ds.is_implicit_VR = True, True
        dcmwrite(name, ds, write_like_original=True)
    return ds


def no_pixels(rel, sop, series, rows=None):
    """A complete data set that holds no image."""
    ds = Dataset()
    ds.SOPClassUID = sop
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = 'SR' if '88' in sop else 'PR' if sop.endswith('11.1') else 'MR'
    ds.PatientID = '142'
    ds.StudyInstanceUID = '1.2.3.142'
    ds.SeriesInstanceUID = series
    if rows:
        ds.Rows, ds.Columns = rows, rows
        ds.add_new(0x20011001, 'LO', 'private series values')
    write_dicom(ds, path(rel))


def case(opened, ids, warning=''):
    CASES.append('%s|%s|%s' % (opened, ','.join(str(i) for i in ids) if ids else '-', warning))


# A Philips export: slices and the private object of their series.
uid = generate_uid()
for k in range(6):
    image('philips/IM_%04d' % (k + 1), 101 + k, uid, 2.0 * k, sop=MR)
no_pixels('philips/XX_0546', '1.3.46.670589.11.0.0.12.4', uid, rows=8)
case('philips', range(101, 107))
case('philips/IM_0003', range(101, 107))

# A CT split over two folders.
uid = generate_uid()
for k in range(8):
    image('split/DICOM/%08d/I%03d' % (1 if k < 5 else 2, k), 201 + k, uid, 2.0 * k)
case('split', range(201, 209))
case('split/DICOM', range(201, 209))
# One file of either folder gives its folder's slices and names the folder to open.
case('split/DICOM/00000001/I002', range(201, 206), 'split/DICOM/00000001|the folder \'00000002\' (3) beside it')
case('split/DICOM/00000002/I006', range(206, 209), 'split/DICOM/00000002|the folder \'00000001\' (5) beside it')

# Sibling folders holding other series: a file gives its own series only,
# whatever the folders beside hold (more slices, a localizer, a series with
# a file cut short), and the parent gives the series of most slices.
uid = generate_uid()
for k in range(4):
    image('siblings/DICOM/00000001/I%03d' % k, 1401 + k, uid, 2.0 * k)
uid = generate_uid()
for k in range(6):
    image('siblings/DICOM/00000002/I%03d' % k, 1411 + k, uid, 2.0 * k)
image('siblings/DICOM/00000003/I000', 1420, generate_uid(), 0.0, rows=12, cols=10, orientation=CORONAL,
      image_type='ORIGINAL\\PRIMARY\\LOCALIZER')
uid = generate_uid()
for k in range(2):
    image('siblings/DICOM/00000004/I%03d' % k, 1431 + k, uid, 2.0 * k)
with open(path('siblings/DICOM/00000004/I001'), 'rb') as f:
    data = f.read()
with open(path('siblings/DICOM/00000004/I001'), 'wb') as f:
    f.write(data[:len(data) - 40])
case('siblings/DICOM/00000001/I002', range(1401, 1405))
case('siblings/DICOM/00000002/I000', range(1411, 1417))
case('siblings/DICOM', range(1411, 1417))
# A folder alone in its parent: its own files decide.
uid = generate_uid()
for k in range(3):
    image('alone/exam/I%03d' % k, 1441 + k, uid, 2.0 * k)
case('alone/exam/I001', range(1441, 1444))

# A scout under the series' UID.
uid = generate_uid()
for k in range(6):
    image('scout_in/CT%04d' % (k + 1), 301 + k, uid, 2.0 * k)
image('scout_in/scout.dcm', 300, uid, 0.0, rows=12, cols=10, orientation=CORONAL,
      image_type='ORIGINAL\\PRIMARY\\LOCALIZER')
case('scout_in', range(301, 307))
case('scout_in/CT0002', range(301, 307))

# A scout and a three-plane localizer beside the CT, sorting first.
image('scout_beside/0_scout.dcm', 400, generate_uid(), 0.0, rows=12, cols=10, orientation=CORONAL,
      image_type='ORIGINAL\\PRIMARY\\LOCALIZER')
uid = generate_uid()
for k, o in enumerate([AXIAL, CORONAL, SAGITTAL]):
    image('scout_beside/1_loc%d' % k, 410 + k, uid, 0.0, rows=12, cols=12, orientation=o,
          image_type='ORIGINAL\\PRIMARY\\LOCALIZER')
uid = generate_uid()
for k in range(5):
    image('scout_beside/CT%04d' % (k + 1), 401 + k, uid, 2.0 * k)
case('scout_beside', range(401, 406))

# A copy of a slice, opened by one file and as the folder.
uid = generate_uid()
for k in range(5):
    ds = image('copy/S%02d.dcm' % (k + 1), 501 + k, uid, 2.0 * k)
    if k == 2:
        with open(path('copy/S03.dcm'), 'rb') as f:
            copied = f.read()
with open(path('copy/S06.dcm'), 'wb') as f:
    f.write(copied)
copy_warning = 'copy/S06.dcm|holds the same image as'
case('copy/S01.dcm', range(501, 506), copy_warning)
case('copy', range(501, 506), copy_warning)
# Opened by the copy itself, the copy is the file kept.
case('copy/S06.dcm', range(501, 506), 'copy/S03.dcm|holds the same image as')

# A series whose last file is cut short, opened by one file and as the folder.
uid = generate_uid()
for k in range(5):
    image('cut/S%02d.dcm' % (k + 1), 601 + k, uid, 2.0 * k)
with open(path('cut/S05.dcm'), 'rb') as f:
    data = f.read()
with open(path('cut/S05.dcm'), 'wb') as f:
    f.write(data[:len(data) - 40])
cut_warning = 'cut/S05.dcm|this file of the series cannot be read, so the series is not loaded'
case('cut/S02.dcm', None, cut_warning)
case('cut', None, cut_warning)

# A series whose first file ends at two thirds of its bytes, before its pixel data.
uid = generate_uid()
for k in range(5):
    image('cut_first/S%02d.dcm' % (k + 1), 1301 + k, uid, 2.0 * k)
with open(path('cut_first/S01.dcm'), 'rb') as f:
    data = f.read()
with open(path('cut_first/S01.dcm'), 'wb') as f:
    f.write(data[:len(data) * 2 // 3])
cut_warning = 'cut_first/S01.dcm|this file of the series cannot be read, so the series is not loaded'
case('cut_first/S03.dcm', None, cut_warning)
case('cut_first', None, cut_warning)

# A dose report, a presentation state and a key object note beside the CT.
uid = generate_uid()
for k in range(5):
    image('beside/CT%04d' % (k + 1), 701 + k, uid, 2.0 * k)
no_pixels('beside/dose_report', '1.2.840.10008.5.1.4.1.1.88.67', generate_uid())
no_pixels('beside/presentation', '1.2.840.10008.5.1.4.1.1.11.1', generate_uid())
no_pixels('beside/key_objects', '1.2.840.10008.5.1.4.1.1.88.59', uid)
case('beside', range(701, 706))
case('beside/CT0003', range(701, 706))

# Diffusion: two b-values at the same places.
uid = generate_uid()
for k in range(8):
    b = 0.0 if k < 4 else 1000.0
    image('dwi/DWI%04d' % (k + 1), (801 if k < 4 else 811) + k % 4, uid, 2.0 * (k % 4), sop=MR, b_value=b,
          instance=k + 1)
case('dwi', range(801, 805))
case('dwi/DWI0006', range(811, 815))

# A multi-frame MR placed by functional groups, beside classic slices.
ds = Dataset()
ds.SOPClassUID = MR
ds.SOPInstanceUID = generate_uid()
ds.Modality = 'MR'
ds.PatientID = '142'
ds.StudyInstanceUID = '1.2.3.142'
ds.SeriesInstanceUID = generate_uid()
ds.ImageType = ['ORIGINAL', 'PRIMARY']
ds.NumberOfFrames = 6
ds.Rows, ds.Columns = 8, 8
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
shared = Dataset()
orientation = Dataset()
orientation.ImageOrientationPatient = AXIAL
shared.PlaneOrientationSequence = Sequence([orientation])
measures = Dataset()
measures.PixelSpacing = [0.5, 0.5]
measures.SliceThickness = 2.0
shared.PixelMeasuresSequence = Sequence([measures])
ds.SharedFunctionalGroupsSequence = Sequence([shared])
frames = []
for f in range(6):
    item = Dataset()
    place = Dataset()
    place.ImagePositionPatient = [-2.0, -2.0, 2.0 * f]
    item.PlanePositionSequence = Sequence([place])
    frames.append(item)
ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
ds.PixelData = pixels(900, frames=6).tobytes()
write_dicom(ds, path('enhanced/MF.dcm'))
uid = generate_uid()
for k in range(3):
    image('enhanced/C%04d' % (k + 1), 911 + k, uid, 2.0 * k, sop=MR)
case('enhanced', range(900, 906))
case('enhanced/C0002', range(911, 914))

# No preamble, no DICM, no file meta group.
uid = generate_uid()
for k in range(4):
    image('nopreamble/N%d' % (k + 1), 1001 + k, uid, 2.0 * k, preamble=False)
case('nopreamble', range(1001, 1005))
case('nopreamble/N2', range(1001, 1005))

# Names without extension, in an order that is neither the instances' nor the places'.
uid = generate_uid()
for name, k, instance in [('slice_c', 0, 3), ('slice_a', 2, 1), ('slice_b', 1, 2)]:
    image('noext/' + name, 1101 + k, uid, 2.0 * k, instance=instance)
case('noext', range(1101, 1104))
case('noext/slice_b', range(1101, 1104))

# An exam summary under the CT's series UID.
uid = generate_uid()
for k in range(5):
    image('summary/CT%04d' % (k + 1), 1201 + k, uid, 2.0 * k)
ds = image('summary/summary_page.dcm', 1250, uid, 0.0, sop=SC, rows=16, cols=16, position=False,
           image_type='DERIVED\\SECONDARY')
ds = Dataset()
ds.SOPClassUID = SC
ds.SOPInstanceUID = generate_uid()
ds.Modality = 'OT'
ds.PatientID = '142'
ds.StudyInstanceUID = '1.2.3.142'
ds.SeriesInstanceUID = uid
ds.NumberOfFrames = 3
ds.Rows, ds.Columns = 16, 16
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
ds.PixelData = pixels(1260, 16, 16, 3).tobytes()
write_dicom(ds, path('summary/summary_mf.dcm'))
case('summary', range(1201, 1206))
case('summary/CT0004', range(1201, 1206))

with open(path('cases.txt'), 'w') as f:
    f.write('\n'.join(CASES) + '\n')
