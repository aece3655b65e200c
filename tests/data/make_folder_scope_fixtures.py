#!/usr/bin/python3
"""Folders side by side that share a series, as users' disks hold them, for
the tests that what was opened is what loads: a file gives its folder's
series, a folder its tree's, and no file outside what was opened joins,
refuses or replaces it.

Every image is an axial MR slice of 8 x 8 16-bit samples, 2 mm apart along
z; pixel 0 holds its id (below 1500), the others random values from 1500 to
2999, so that a copy with other pixels is told from the study.

  copies/study/S01..S06       ids 11..16
  copies/study_anon/S01..S06  the same UIDs (an anonymised copy), ids 21..26
  subset/a/slice_001..010     ids 31..40
  subset/b/slice_001..005     byte copies of a's first five files
  cutcopy/study/S01..S06      ids 41..46
  cutcopy/study_copy/S01..S06 byte copies of study's files, S06 cut 40 bytes
                              short (an interrupted copy)
  cd/DICOM/00000001/I000..I004  a CD export: series X (ids 51..55) goes on
  cd/DICOM/00000002/I000..I002  in the next folder (ids 56..58), followed
                    /I003..I006  by series Y (ids 61..64)
  session/T0001..T0012        a time series: 3 images at each of 4 places
                              (ids 71..82), the session's largest series
  session/A0001..A0005        an anatomical series, ids 91..95
  session/B0001..B0003        another, ids 111..113
  session/LOC                 a localizer, id 99
  numbered/exam/IM_0001..0008 a numbered run as an export names it: series
                              X (ids 131..138, placed head first, z going
                              down); the numbering goes on with series Y
                    /IM_0009..0012  (ids 151..154)
  numbered_x.u16, numbered_y.u16  the samples of X and Y as written, each
                              slice's 64 little-endian values, in id order
  announce/copy, /fragments, /whole  a series of 4 beside a multi-frame file
                              that announces 5000 frames and holds 1, or 0
                              (empty fragments), or holds its 6 (ids 601..)
  cine/...                    an ultrasound cine of 12 frames without
                              positions beside a volume (ids 651..)
  overlap/x/a, overlap/x/b    slices 1-15 and 8-22 of one series, the
                              shared ones byte copies (ids 801..822)

cases.txt: one case a line, "opened|ids|file|words" as
make_series_decision_fixtures.py writes it: the folder or file opened, the
ids that load ("-" for none), and the one warning expected (the file or
folder it starts with and words it holds; empty for none).
"""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
from pydicom.uid import RLELossless, generate_uid

from dicom_fixture_file import write_dicom

OUT = sys.argv[1]
rng = np.random.default_rng(155)
rng_values = []  # each slice's samples, as written
CASES = []
GOES_ON = 'the series loaded goes on beyond this folder'


def path(rel):
    return os.path.join(OUT, rel)


def slice_file(rel, ident, series, z, sop_instance=None, image_type='ORIGINAL\\PRIMARY\\AXIAL',
               orientation=(1, 0, 0, 0, 1, 0), instance=None, in_acquisition=None, acquisition=None):
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    ds.SOPInstanceUID = sop_instance or generate_uid()
    ds.ImageType = image_type.split('\\')
    ds.Modality = 'MR'
    ds.PatientID = '155'
    ds.StudyInstanceUID = '1.2.3.155'
    ds.SeriesInstanceUID = series
    if instance is not None:
        ds.InstanceNumber = instance
    if in_acquisition is not None:
        ds.ImagesInAcquisition = in_acquisition
    if acquisition is not None:
        ds.AcquisitionNumber = acquisition
    ds.Rows, ds.Columns = 8, 8
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelSpacing = [0.5, 0.5]
    ds.ImagePositionPatient = [-2.0, -2.0, z]
    ds.ImageOrientationPatient = list(orientation)
    values = rng.integers(1500, 3000, size=(8, 8)).astype('<u2')
    values[0, 0] = ident
    rng_values.append(values)
    ds.PixelData = values.tobytes()
    write_dicom(ds, path(rel))
    return ds.SOPInstanceUID


def copy_file(source, target, cut=0):
    with open(path(source), 'rb') as f:
        data = f.read()
    os.makedirs(os.path.dirname(path(target)), exist_ok=True)
    with open(path(target), 'wb') as f:
        f.write(data[:len(data) - cut])


def case(opened, ids, warning=''):
    CASES.append('%s|%s|%s' % (opened, ','.join(str(i) for i in ids) if ids else '-', warning))


# An anonymised copy beside the study: the same UIDs, other pixels. Each
# folder gives its own images, whichever file or folder is opened; the
# parent offers both and never mixes them.
uid = generate_uid()
sops = [generate_uid() for _ in range(6)]
for k in range(6):
    slice_file('copies/study/S%02d' % (k + 1), 11 + k, uid, 2.0 * k, sops[k])
    slice_file('copies/study_anon/S%02d' % (k + 1), 21 + k, uid, 2.0 * k, sops[k])
case('copies/study/S03', range(11, 17))
case('copies/study_anon/S03', range(21, 27))
case('copies/study_anon', range(21, 27))
case('copies', range(11, 17))

# A subset copied to a folder beside: b holds five of a's ten slices. b, or
# one of its files, loads b's five and says that a holds the series whole.
uid = generate_uid()
for k in range(10):
    slice_file('subset/a/slice_%03d.dcm' % (k + 1), 31 + k, uid, 2.0 * k)
for k in range(5):
    copy_file('subset/a/slice_%03d.dcm' % (k + 1), 'subset/b/slice_%03d.dcm' % (k + 1))
goes_on_in_a = 'subset/b|' + GOES_ON + ": the folder 'a' (5) beside it holds images of it that this folder " \
                                       "lacks. Only this folder's 5 images are loaded; open '" + path('subset/a')
case('subset/b/slice_001.dcm', range(31, 36), goes_on_in_a)
case('subset/b', range(31, 36), goes_on_in_a)
case('subset/a/slice_003.dcm', range(31, 41))
case('subset', range(31, 41))

# An interrupted copy beside an intact study: the study loads however it
# is opened; the copy opened is refused naming its cut file.
uid = generate_uid()
for k in range(6):
    slice_file('cutcopy/study/S%02d' % (k + 1), 41 + k, uid, 2.0 * k)
    copy_file('cutcopy/study/S%02d' % (k + 1), 'cutcopy/study_copy/S%02d' % (k + 1), 40 if k == 5 else 0)
case('cutcopy/study/S01', range(41, 47))
case('cutcopy/study', range(41, 47))
case('cutcopy', range(41, 47))
case('cutcopy/study_copy/S01', None, 'cutcopy/study_copy/S06|this file of the series cannot be read')

# A CD export: series X over two folders, series Y after it in the second.
x, y = generate_uid(), generate_uid()
for k in range(8):
    folder, name = (1, k) if k < 5 else (2, k - 5)
    slice_file('cd/DICOM/%08d/I%03d' % (folder, name), 51 + k, x, 2.0 * k, instance=k + 1)
for k in range(4):
    slice_file('cd/DICOM/00000002/I%03d' % (k + 3), 61 + k, y, 2.0 * k, instance=k + 1)
cd_whole = "; open '" + path('cd/DICOM') + "' to load the series whole."
case('cd/DICOM/00000001/I002', range(51, 56),
     'cd/DICOM/00000001|' + GOES_ON + ": the folder '00000002' (3) beside it holds images of it that this "
                                      "folder lacks. Only this folder's 5 images are loaded" + cd_whole)
case('cd/DICOM/00000001', range(51, 56), 'cd/DICOM/00000001|' + GOES_ON)
case('cd/DICOM/00000002/I001', range(56, 59),
     'cd/DICOM/00000002|' + GOES_ON + ": the folder '00000001' (5) beside it holds images of it that this "
                                      "folder lacks. Only this folder's 3 images are loaded" + cd_whole)
case('cd/DICOM/00000002/I004', range(61, 65))
case('cd/DICOM/00000002', range(61, 65))
case('cd/DICOM', range(51, 59))
case('cd', range(51, 59))

# A session whose largest series is a time series: the anatomical series of
# most slices that form one volume is the one taken.
t, a = generate_uid(), generate_uid()
for k in range(12):
    slice_file('session/T%04d' % (k + 1), 71 + k, t, 2.0 * (k % 4), instance=k + 1)
for k in range(5):
    slice_file('session/A%04d' % (k + 1), 91 + k, a, 3.0 * k, instance=k + 1)
b = generate_uid()
for k in range(3):
    slice_file('session/B%04d' % (k + 1), 111 + k, b, 4.0 * k, instance=k + 1)
slice_file('session/LOC', 99, generate_uid(), 0.0, image_type='ORIGINAL\\PRIMARY\\LOCALIZER',
           orientation=(1, 0, 0, 0, 0, -1))
case('session', range(91, 96))
case('session/A0002', range(91, 96))

# A numbered run, as users' exports name their files, with the numbering
# going on into another series in the same folder: the folder, any file of
# either run and the parent give each series whole and nothing of the other.
def numbered_series(first, count, ident, name):
    uid, samples = generate_uid(), []
    for k in range(count):
        rel = 'numbered/exam/IM_%04d' % (first + k)
        slice_file(rel, ident + k, uid, 2.0 * (count - 1 - k), instance=k + 1)
        samples.append(rng_values[-1])
    with open(path(name), 'wb') as f:
        f.write(b''.join(v.tobytes() for v in samples))


numbered_series(1, 8, 401, 'numbered_x.u16')
numbered_series(9, 4, 411, 'numbered_y.u16')
for opened in ('numbered/exam', 'numbered/exam/IM_0001', 'numbered/exam/IM_0005', 'numbered/exam/IM_0008',
               'numbered'):
    case(opened, range(401, 409))
case('numbered/exam/IM_0009', range(411, 415))
case('numbered/exam/IM_0012', range(411, 415))

# A series that cannot load (a slice cut short) beside two smaller ones
# that can: the folder is refused naming the cut slice, as the series of
# most images is the one a user came for; a file of a smaller series gives
# that series. (nv_tool convert --series N writes a smaller one.)
for name, n, first in (('R', 8, 121), ('G', 4, 131), ('H', 3, 141)):
    uid = generate_uid()
    for k in range(n):
        slice_file('refused/%s%04d' % (name, k + 1), first + k, uid, 2.0 * k, instance=k + 1)
copy_file('refused/R0005', 'refused/R0005', cut=40)
case('refused', None, 'refused/R0005|this file of the series cannot be read')
case('refused/G0002', range(131, 135))
case('refused/R0002', None, 'refused/R0005|this file of the series cannot be read')
# The same beside one smaller series only.
for name, n, first in (('R', 8, 501), ('G', 4, 511)):
    uid = generate_uid()
    for k in range(n):
        slice_file('refused_one/%s%04d' % (name, k + 1), first + k, uid, 2.0 * k, instance=k + 1)
copy_file('refused_one/R0005', 'refused_one/R0005', cut=40)
case('refused_one', None, 'refused_one/R0005|this file of the series cannot be read')

# Instance numbers that stop short of the series, with no folder beside
# holding the rest: the folder, or any file of it, loads its images and
# says which numbers are missing. Good exports beside them say nothing.
STOPS_SHORT = 'the instance numbers (0020,0013) of the series loaded stop short of it: '
TO_OPEN = '. The series seems to go on beyond what was opened: only these %d images are loaded; ' \
          'open the folder that holds all its files to load it whole.'


def numbered(folder, first_id, instances, prefix='I', **kw):
    uid = generate_uid()
    for k, n in enumerate(instances):
        slice_file('numbers/%s/%s%04d' % (folder, prefix, k + 1), first_id + k, uid, 2.0 * k, instance=n, **kw)
    return uid


numbered('late', 151, range(41, 49))
numbered('gap', 161, [1, 2, 3, 5, 6, 7])
numbered('counted', 171, range(1, 6), in_acquisition=8, acquisition=1)
for folder, ids, words in (
        ('late', range(151, 159), 'its files hold 8 numbers from 41 to 48, and 1 to 40 are missing' + TO_OPEN % 8),
        ('gap', range(161, 167), 'its files hold 6 numbers from 1 to 7, and 4 is missing' + TO_OPEN % 6),
        ('counted', range(171, 176), 'its files hold 5 numbers from 1 to 5, and 6 to 8 are missing (its Images '
                                     'in Acquisition (0020,1002) counts 8)' + TO_OPEN % 5)):
    for opened in ('numbers/' + folder, 'numbers/%s/I0003' % folder):
        case(opened, ids, 'numbers/%s|%s%s' % (folder, STOPS_SHORT, words))
# Numbers from 0 or from 1 (with Images in Acquisition agreeing), numbered
# again for each acquisition, none at all, every other number (two echoes
# numbered turn about in two series), and numbers from 2 where a scout of
# its own series took 1.
numbered('from0', 181, range(0, 6))
numbered('from1', 191, range(1, 7), in_acquisition=6, acquisition=1)
uid = generate_uid()
for k in range(6):
    slice_file('numbers/repeats/I%04d' % (k + 1), 201 + k, uid, 2.0 * k, instance=k % 3 + 1, acquisition=k // 3 + 1)
numbered('none', 211, [None] * 5)
numbered('echoes', 221, range(1, 12, 2), prefix='E1_')
numbered('echoes', 231, range(2, 13, 2), prefix='E2_')
numbered('after_scout', 241, range(2, 8))
slice_file('numbers/after_scout/LOC', 249, generate_uid(), 0.0, image_type='ORIGINAL\\PRIMARY\\LOCALIZER',
           orientation=(1, 0, 0, 0, 0, -1), instance=1)
for folder, ids in (('from0', range(181, 187)), ('from1', range(191, 197)), ('repeats', range(201, 207)),
                    ('none', range(211, 216)), ('after_scout', range(241, 247))):
    case('numbers/' + folder, ids)
    case('numbers/%s/I0002' % folder, ids)
case('numbers/echoes/E1_0002', range(221, 227))
case('numbers/echoes/E2_0002', range(231, 237))

# Multi-frame files beside a series. One whose header announces more
# frames than its pixel data hold (a slice copied with Number of Frames
# 5000; 5000 fragments that hold nothing) cannot load and is not the
# default, however many frames it announces: the series beside it loads,
# and the file opened alone is refused saying why. One that holds its
# frames, or a series without such a file, loads as before.
def series_of(folder, first_id, n):
    uid = generate_uid()
    for k in range(n):
        slice_file('%s/S%04d' % (folder, k + 1), first_id + k, uid, 2.0 * k, instance=k + 1)


def multi_frame(rel, first_id, frames, held, sop_class='1.2.840.10008.5.1.4.1.1.4', placed=True,
                enhanced=False, modality='MR'):
    ds = Dataset()
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = modality
    ds.PatientID = '155'
    ds.StudyInstanceUID = '1.2.3.155'
    ds.SeriesInstanceUID = generate_uid()
    ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = 8, 8
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelSpacing = [0.5, 0.5]
    if placed and not enhanced:
        ds.ImagePositionPatient = [-2.0, -2.0, 0.0]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    if enhanced:
        shared, measures, orientation = Dataset(), Dataset(), Dataset()
        measures.PixelSpacing = [0.5, 0.5]
        measures.SliceThickness = 2
        shared.PixelMeasuresSequence = Sequence([measures])
        orientation.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        shared.PlaneOrientationSequence = Sequence([orientation])
        ds.SharedFunctionalGroupsSequence = Sequence([shared])
        groups = []
        for k in range(frames):
            position, group = Dataset(), Dataset()
            position.ImagePositionPatient = [-2.0, -2.0, 2.0 * k]
            group.PlanePositionSequence = Sequence([position])
            groups.append(group)
        ds.PerFrameFunctionalGroupsSequence = Sequence(groups)
    values = rng.integers(1500, 3000, size=(held, 8, 8)).astype('<u2')
    values[:, 0, 0] = np.arange(first_id, first_id + held)
    ds.PixelData = values.tobytes()
    write_dicom(ds, path(rel))


def empty_fragments(rel, frames):
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = 'OT'
    ds.SeriesInstanceUID = generate_uid()
    ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = 8, 8
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = b'\xfe\xff\x00\xe0\x00\x00\x00\x00' * (frames + 1)  # an empty offset table, then the fragments
    ds['PixelData'].VR = 'OB'
    ds['PixelData'].is_undefined_length = True
    write_dicom(ds, path(rel), RLELossless)


ANNOUNCES = 'this file of the series cannot be read, so the series is not loaded: its Number of Frames ' \
            '(0028,0008) announces 5000 frames, but its pixel data hold '
series_of('announce/copy', 601, 4)
multi_frame('announce/copy/MF', 611, 5000, 1)
case('announce/copy', range(601, 605))
case('announce/copy/S0002', range(601, 605))
case('announce/copy/MF', None, 'announce/copy/MF|' + ANNOUNCES + '1.')
series_of('announce/fragments', 621, 4)
empty_fragments('announce/fragments/EF', 5000)
case('announce/fragments', range(621, 625))
case('announce/fragments/EF', None, 'announce/fragments/EF|' + ANNOUNCES + '0.')
series_of('announce/whole', 631, 4)
multi_frame('announce/whole/MF', 641, 6, 6, '1.2.840.10008.5.1.4.1.1.4.1', enhanced=True)
case('announce/whole', range(641, 647))
case('announce/whole/MF', range(641, 647))
case('announce/whole/S0001', range(631, 635))

# A cine without positions, the largest series beside a volume: the volume
# is the default; a multi-frame file that places its frames competes by its
# frames. (A cine alone is the default, but forms no volume to convert.)
US_MULTI = '1.2.840.10008.5.1.4.1.1.3.1'
ENHANCED_MR = '1.2.840.10008.5.1.4.1.1.4.1'
series_of('cine/beside_volume', 651, 5)
multi_frame('cine/beside_volume/US', 661, 12, 12, US_MULTI, placed=False, modality='US')
case('cine/beside_volume', range(651, 656))
case('cine/beside_volume/S0003', range(651, 656))
multi_frame('cine/beside_enhanced/US', 701, 12, 12, US_MULTI, placed=False, modality='US')
multi_frame('cine/beside_enhanced/EN', 721, 8, 8, ENHANCED_MR, enhanced=True)
case('cine/beside_enhanced', range(721, 729))
series_of('cine/placed_larger', 731, 3)
multi_frame('cine/placed_larger/EN', 741, 6, 6, ENHANCED_MR, enhanced=True)
case('cine/placed_larger', range(741, 747))

# Two overlapping partial copies of one series side by side: a holds
# slices 1-15, b slices 8-22 (the shared ones byte copies). Opening x loads
# all 22, each once; a and b each load their own 15 and say that x holds
# the series whole, as it does.
uid = generate_uid()
for k in range(22):
    slice_file('overlap/x/%s/I%04d' % ('a' if k < 15 else 'b', k + 1), 801 + k, uid, 2.0 * k, instance=k + 1)
for k in range(7, 15):
    copy_file('overlap/x/a/I%04d' % (k + 1), 'overlap/x/b/I%04d' % (k + 1))
x_whole = "Only this folder's 15 images are loaded; open '" + path('overlap/x') + "' to load the series whole."
case('overlap/x', range(801, 823))
case('overlap/x/a', range(801, 816),
     'overlap/x/a|' + GOES_ON + ": the folder 'b' (7) beside it holds images of it that this folder lacks. " + x_whole)
case('overlap/x/a/I0003', range(801, 816), 'overlap/x/a|' + GOES_ON + ": the folder 'b' (7)")
case('overlap/x/b/I0010', range(808, 823),
     'overlap/x/b|' + GOES_ON + ": the folder 'a' (7) beside it holds images of it that this folder lacks. " + x_whole)
case('overlap', range(801, 823))

with open(path('cases.txt'), 'w') as f:
    f.write('\n'.join(CASES) + '\n')
