#!/usr/bin/python3
"""What the folder walk hands on, end to end through `nv_tool convert` and a
batch run of the program: a series with a slice the user cannot read (first,
middle, last; opened as the folder, by one file and as the parent) is
refused naming that file; a file whose name is not valid UTF-8 is read like
any other, and refuses its series when cut short; a folder holding links
back to itself, its parent, /proc, /dev and /sys, and a link to a folder
beside it, gives its series once and ends; links to folders outside what
was opened (another study, /usr, /proc) are not followed, by the data's
walk nor by a script's open; folders that cannot be read (a subfolder, a
CD split's folder beside, a series folder that can be entered but not
listed) refuse what needs them, naming them, where readable twins load
whole; a CD split's look beside opens only the series' run of a large
neighbour and says nothing of a file there that cannot be read; one file
of a series says that the series goes on, as four do; an enhanced MR file that also
holds a top-level Image Position (Patient) is placed by its frames' own
positions. Every volume written is compared voxel by voxel, with its place,
against what pydicom and numpy make of the files.

As root, permissions do not keep a file from being read: the runs of the
unreadable cases then drop to the user nobody (setpriv), as a user without
the right to read the file would run them.

usage: check_folder_walk.py NV_TOOL NORVELITH [--report]
--report prints each case's outcome instead of checking it."""
import os
import shutil
import subprocess
import sys
import tempfile

import nibabel
import numpy as np
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
from pydicom.uid import generate_uid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dicom_fixture_file import write_dicom  # noqa: E402

TOOL, PROGRAM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
REPORT = '--report' in sys.argv
ROOT_USER = os.geteuid() == 0
# A run of at most this many seconds; a walk that loops never ends.
BOUND = 240
rng = np.random.default_rng(155)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def as_user(args):
    return ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', *args] if ROOT_USER else args


def dataset(rows, cols, series, mr_enhanced=False):
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4.1' if mr_enhanced else '1.2.840.10008.5.1.4.1.1.2'
    ds.SOPInstanceUID = generate_uid()
    ds.Modality = 'MR' if mr_enhanced else 'CT'
    ds.PatientID = '1'
    ds.StudyInstanceUID = '1.2.826.0.1.3680043.155.1'
    ds.SeriesInstanceUID = series
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
    ds.PixelRepresentation = 0
    return ds


class volume:
    """Slices in patient space (LPS, mm): values[k, row, column], and the
    affine from (column, row, k) to LPS."""

    def __init__(self, values, origin, row_dir, col_dir, spacing, step):
        self.values = values
        normal = np.cross(row_dir, col_dir)
        self.affine = np.eye(4)
        self.affine[:3, 0] = np.array(row_dir) * spacing[1]
        self.affine[:3, 1] = np.array(col_dir) * spacing[0]
        self.affine[:3, 2] = normal * step
        self.affine[:3, 3] = origin

    def position(self, k):
        return [float(v) for v in self.affine[:3, 3] + k * self.affine[:3, 2]]


def series(folder, names, n=6, rows=12, cols=16):
    """n axial CT slices 2.5 mm apart, the files named by names(k) in
    shuffled order of writing; the volume they make."""
    values = rng.integers(0, 4000, size=(n, rows, cols)).astype(np.uint16)
    # Hounsfield units, as pydicom's modality LUT gives them.
    v = volume(values.astype(np.int32) - 1024, np.array([-20.0, 35.5, 7.0]), [1, 0, 0], [0, 1, 0], (0.6, 0.8), 2.5)
    uid = generate_uid()
    for k in rng.permutation(n):
        ds = dataset(rows, cols, uid)
        ds.PixelSpacing = [0.6, 0.8]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.ImagePositionPatient = v.position(k)
        ds.InstanceNumber = int(k) + 1
        ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
        ds.PixelData = values[k].astype('<u2').tobytes()
        # Written under a plain name, then given its own (a name need not be text).
        target = os.path.join(folder, names(k))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        write_dicom(ds, os.path.join(folder, 'writing.tmp'))
        os.rename(os.path.join(folder, 'writing.tmp'), target.encode('utf-8', 'surrogateescape'))
    return v


def enhanced(path, top_position, top_orientation):
    """An enhanced MR file of 8 frames 5 mm apart along an oblique normal,
    each placed by its per-frame group, optionally with a top-level Image
    Position (Patient) (that of the first frame, as scanners write it) and
    Image Orientation (Patient)."""
    frames, rows, cols = 8, 10, 14
    row_dir = np.array([0.8, 0.6, 0.0])
    col_dir = np.array([0.0, 0.0, -1.0])
    values = rng.integers(0, 4000, size=(frames, rows, cols)).astype(np.uint16)
    v = volume(values, np.array([12.0, -40.0, 60.0]), row_dir, col_dir, (0.9, 0.7), 5.0)
    ds = dataset(rows, cols, generate_uid(), mr_enhanced=True)
    ds.NumberOfFrames = frames
    if top_position:
        ds.ImagePositionPatient = v.position(0)
    if top_orientation:
        ds.ImageOrientationPatient = [float(x) for x in list(row_dir) + list(col_dir)]
    shared = Dataset()
    measures = Dataset()
    measures.PixelSpacing = [0.9, 0.7]
    measures.SliceThickness = 5
    shared.PixelMeasuresSequence = Sequence([measures])
    orientation = Dataset()
    orientation.ImageOrientationPatient = [float(x) for x in list(row_dir) + list(col_dir)]
    shared.PlaneOrientationSequence = Sequence([orientation])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    groups = []
    for k in range(frames):
        group = Dataset()
        position = Dataset()
        position.ImagePositionPatient = v.position(k)
        group.PlanePositionSequence = Sequence([position])
        groups.append(group)
    ds.PerFrameFunctionalGroupsSequence = Sequence(groups)
    ds.PixelData = values.astype('<u2').tobytes()
    write_dicom(ds, path)
    return v


def compare(out, want):
    """Empty when the NIfTI file holds want's values at want's places
    (corners within 0.01 mm), else what differs."""
    img = nibabel.load(out)
    data = np.asanyarray(img.dataobj)
    data = data.reshape(data.shape[:3])
    lps = np.diag([-1.0, -1.0, 1.0, 1.0]) @ img.affine
    to_want = np.linalg.inv(want.affine) @ lps
    steps = np.round(to_want)
    n, rows, cols = want.values.shape
    if data.size != want.values.size:
        return 'shape %s where %s' % (data.shape, (cols, rows, n))
    # Corners: each written voxel's place, in the files' voxels.
    spacing = np.linalg.norm(want.affine[:3, :3], axis=0)
    if np.max(np.abs(to_want - steps)[:3] * spacing[:, None]) > 0.01:
        return 'voxels placed off the files\' grid: %s' % to_want
    i, j, k = np.indices(data.shape)
    index = np.stack([i.ravel(), j.ravel(), k.ravel(), np.ones(i.size)])
    c, r, s = (steps @ index)[:3].astype(int)
    if c.min() < 0 or r.min() < 0 or s.min() < 0 or c.max() >= cols or r.max() >= rows or s.max() >= n:
        return 'voxels outside the files\' volume'
    differ = int(np.count_nonzero(data.ravel() != want.values[s, r, c]))
    return '%d voxels differ' % differ if differ else ''


def convert(opened, out, user=False):
    args = [TOOL, 'convert', opened, out]
    try:
        r = subprocess.run(as_user(args) if user else args, capture_output=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        return None, 'still running after %d s' % BOUND
    return r.returncode, (r.stderr + r.stdout).decode('utf-8', 'replace')


def batch(root, opened, user=False):
    """A batch run that opens `opened`: its exit status and log."""
    return script_run(root, 'func FILE_OPEN ' + opened + '\n', user)


def script_run(root, text, user=False):
    """A batch run of the script `text`: its exit status and log."""
    work = tempfile.mkdtemp(dir=root)
    os.chmod(work, 0o777)
    script = os.path.join(work, 'open.txt')
    with open(script, 'wb') as f:
        f.write(text.encode('utf-8', 'surrogateescape'))
    args = [PROGRAM, 'dir=' + os.path.join(work, 'cfg'), script]
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, 'xdg'))
    try:
        r = subprocess.run(as_user(args) if user else args, capture_output=True, timeout=BOUND, cwd=work,
                           env=env)
    except subprocess.TimeoutExpired:
        return None, 'still running after %d s' % BOUND
    log_path = os.path.join(work, 'hm_debug.txt')
    log = open(log_path, encoding='utf-8', errors='replace').read() if os.path.exists(log_path) else ''
    return r.returncode, log + r.stderr.decode('utf-8', 'replace')


def outcome(code, text, out):
    if code is None:
        return text
    if code == 0 and os.path.exists(out):
        return 'exit 0, wrote it'
    return 'exit %s, %s' % (code, 'wrote it' if os.path.exists(out) else 'nothing written')


def expect_volume(what, code, text, out, want, quiet=True):
    if REPORT:
        print('%-48s %s; %s' % (what, outcome(code, text, out), text.strip().splitlines()[0][:140] if text.strip() else ''))
        return
    if code != 0 or not os.path.exists(out):
        check(False, f'{what}: {outcome(code, text, out)}: {text}')
        return
    differs = compare(out, want)
    check(not differs, f'{what}: {differs}')
    if quiet:
        check('Warning' not in text, f'{what}: a warning: {text}')


def expect_refusal(what, code, text, out, names, words):
    if REPORT:
        print('%-48s %s; %s' % (what, outcome(code, text, out), text.strip().splitlines()[0][:140] if text.strip() else ''))
        return
    check(code == 1 and not os.path.exists(out), f'{what}: {outcome(code, text, out)}, not refused: {text}')
    check(names in text and words in text, f'{what}: the message does not name "{names}" with "{words}": {text}')


def unreadable_cases(root):
    """A 6-slice series, one slice unreadable, opened three ways."""
    for place, k in (('first', 0), ('middle', 3), ('last', 5)):
        base = os.path.join(root, 'unreadable_' + place)
        study = os.path.join(base, 'study')
        want = series(study, lambda j: 'IM%04d.dcm' % (j + 1))
        for d in (root, base, study):
            os.chmod(d, 0o755)
        outs = os.path.join(root, 'out_' + place)
        os.makedirs(outs)
        os.chmod(outs, 0o777)
        bad = os.path.join(study, 'IM%04d.dcm' % (k + 1))
        other = os.path.join(study, 'IM%04d.dcm' % (2 if k == 0 else 1))
        ways = (('folder', study), ('one file', other), ('parent', base))
        # The twin: all readable, the same runs give the whole series.
        for way, opened in ways:
            out = os.path.join(outs, 'good_%s.nii' % way.replace(' ', '_'))
            code, text = convert(opened, out, user=True)
            expect_volume(f'readable ({place} twin), {way}', code, text, out, want)
        os.chmod(bad, 0)
        for way, opened in ways:
            out = os.path.join(outs, '%s.nii' % way.replace(' ', '_'))
            code, text = convert(opened, out, user=True)
            expect_refusal(f'{place} slice unreadable, {way}', code, text, out, bad + ': ',
                           'cannot be opened: Permission denied')
        if place == 'last':
            code, text = batch(root, study, user=True)
            if REPORT:
                print('%-48s exit %s' % ('batch run, last slice unreadable', code))
            else:
                check(code == 1 and bad in text and 'Permission denied' in text and
                      'Successfully completed' not in text, f'batch run, unreadable slice: exit {code}: {text}')
            os.chmod(bad, 0o644)
            code, text = batch(root, study, user=True)
            if not REPORT:
                check(code == 0 and 'Successfully completed' in text, f'batch run, readable twin: exit {code}: {text}')


def name_cases(root):
    """A file name that is not valid UTF-8 (Latin-1 e acute) among the slices."""
    latin = os.path.join(root, 'latin')
    name = lambda k: 'slice_%d%s.dcm' % (k + 1, '\udce9' if k == 3 else '')  # surrogateescape of byte 0xE9
    want = series(latin, name)
    plain = os.path.join(root, 'plain')
    want_plain = series(plain, lambda k: 'slice_%d.dcm' % (k + 1))
    for what, opened, v in (('non-UTF-8 name, folder', latin, want),
                            ('non-UTF-8 name, that file', os.path.join(latin, name(3)), want),
                            ('non-UTF-8 name, another file', os.path.join(latin, name(0)), want),
                            ('plain names (twin), folder', plain, want_plain)):
        out = os.path.join(root, 'names_%d.nii' % len(what))
        code, text = convert(opened.encode('utf-8', 'surrogateescape'), out)
        expect_volume(what, code, text, out, v)
    # The same slice cut short refuses the series, naming it.
    bad = os.path.join(latin, name(3)).encode('utf-8', 'surrogateescape')
    with open(bad, 'r+b') as f:
        f.truncate(os.path.getsize(bad) - 100)
    # The message names it with its bad byte written as a shell takes it
    # ($'...\xe9...'), by the tool and in the program's batch log alike.
    shown = os.path.join(latin, 'slice_4\\xe9.dcm: ')
    for way, opened in (('folder', latin), ('another file', os.path.join(latin, name(0)))):
        out = os.path.join(root, 'names_cut_%s.nii' % way.replace(' ', '_'))
        code, text = convert(opened.encode('utf-8', 'surrogateescape'), out)
        expect_refusal('non-UTF-8 name cut short, ' + way, code, text, out, shown, 'is not loaded')
        check('\ufffd' not in text, f'non-UTF-8 name cut short, {way}: the bad byte shown as it is: {text}')
    code, text = batch(root, latin)
    if not REPORT:
        check(code == 1 and shown in text and 'is not loaded' in text and '\ufffd' not in text,
              f'batch run, non-UTF-8 name cut short: exit {code}: {text}')


def link_cases(root):
    """Links that lead back into the walk, or out of it."""
    looped = os.path.join(root, 'looped')
    want = series(looped, lambda k: 'CT%03d' % (k + 1))
    os.symlink('.', os.path.join(looped, 'self'))
    os.symlink('..', os.path.join(looped, 'up'))
    os.symlink('/', os.path.join(looped, 'top'))
    for target in ('/proc', '/dev', '/sys'):
        os.symlink(target, os.path.join(looped, target.strip('/')))
    os.makedirs(os.path.join(looped, 'more'))
    os.symlink('../', os.path.join(looped, 'more', 'back'))
    # Beside the folder opened, something the link to the parent would bring in.
    series(os.path.join(root, 'beside'), lambda k: 'CT%03d' % (k + 1), n=9)
    out = os.path.join(root, 'looped.nii')
    code, text = convert(looped, out)
    expect_volume('links to itself, up, /, /proc, /dev, /sys', code, text, out, want)
    code, text = batch(root, looped)
    if REPORT:
        print('%-48s exit %s' % ('batch run, link loop', code))
    else:
        check(code == 0 and 'Successfully completed' in text, f'batch run, link loop: exit {code}: {text}')

    # A link to a folder of the tree reaches nothing new; the files of the
    # folder it names are listed once, under their own folder.
    exam = os.path.join(root, 'exam')
    want = series(exam, lambda k: ('a/' if k < 3 else 'b/') + 'CT%03d' % (k + 1))
    os.symlink('a', os.path.join(exam, 'alias'))
    os.symlink('b', os.path.join(exam, '0_first'))
    out = os.path.join(root, 'exam.nii')
    code, text = convert(exam, out)
    expect_volume('links to folders of the tree', code, text, out, want)
    # What was opened is the opened folder's own tree: a link to a folder
    # outside it (another study, a large tree) is not followed.
    linked = os.path.join(root, 'linked')
    os.makedirs(linked)
    os.symlink(os.path.join(exam, 'a'), os.path.join(linked, 'a'))
    os.symlink(os.path.join(exam, 'b'), os.path.join(linked, 'b'))
    out = os.path.join(root, 'linked.nii')
    code, text = convert(linked, out)
    expect_refusal('only links to folders elsewhere', code, text, out, linked + ': ', 'no DICOM or image data files')
    own = os.path.join(root, 'own')
    want = series(own, lambda k: 'CT%03d' % (k + 1))
    other = os.path.join(root, 'other_study')
    series(other, lambda k: 'MR%03d' % (k + 1), n=14)
    os.symlink(other, os.path.join(own, 'other'))
    os.symlink('/usr', os.path.join(own, 'usr'))
    os.symlink('/proc', os.path.join(own, 'proc'))
    for what, opened in (('links to another study, /usr and /proc, folder', own),
                         ('links to another study, /usr and /proc, one file', os.path.join(own, 'CT002'))):
        out = os.path.join(root, 'own_%d.nii' % len(what))
        code, text = convert(opened, out)
        expect_volume(what, code, text, out, want)
    # A script's open walks the same tree: "*." lists every file, and the
    # links to /proc, /usr and the other study add none.
    code, text = script_run(root, 'open %s *.\n' % own)
    listed = [line for line in text.splitlines() if ' - /' in line]
    if REPORT:
        print('%-48s %s, %d files listed' % ('script open, links out', code, len(listed)))
    else:
        check(code is not None and len(listed) == 6 and all(own + '/CT' in line for line in listed),
              f'script open, links out: exit {code}, {len(listed)} files listed: {text[:2000]}')
    code, text = batch(root, own)
    if REPORT:
        print('%-48s exit %s' % ('batch run, links out', code))
    else:
        check(code == 0 and 'Successfully completed' in text and 'of 14' not in text,
              f'batch run, links out: exit {code}: {text}')


def folder_cases(root):
    """Folders under what was opened that cannot be read: each refuses what
    needs it, naming it and the system's reason, where a readable twin loads
    whole."""
    def prepare(d):
        for top, dirs, _ in os.walk(d):
            for x in dirs:
                os.chmod(os.path.join(top, x), 0o755)
        os.chmod(d, 0o755)

    def out_dir(name):
        outs = os.path.join(root, name)
        os.makedirs(outs)
        os.chmod(outs, 0o777)
        return outs

    # A study whose slices lie in two folders; a CD export's split.
    study = os.path.join(root, 'study')
    study_want = series(study, lambda k: ('a/' if k < 4 else 'b/') + 'IM%04d.dcm' % (k + 1))
    cd = os.path.join(root, 'cd', 'DICOM')
    cd_want = series(cd, lambda k: ('00000001/' if k < 4 else '00000002/') + 'IM%04d' % (k + 1))
    # A series folder on its own.
    alone = os.path.join(root, 'alone', 'series')
    alone_want = series(alone, lambda k: 'S%03d.dcm' % (k + 1))
    prepare(root)
    outs = out_dir('folder_outs')
    cases = (
        # what, folder whose mode changes, mode, opened, the volume of the twin, the message's words
        ('subfolder 000, folder', os.path.join(study, 'b'), 0, study, study_want, 'cannot be listed: Permission denied'),
        ('subfolder 311, folder', os.path.join(study, 'b'), 0o311, study, study_want,
         'cannot be listed: Permission denied'),
        ('subfolder 644, folder', os.path.join(study, 'b'), 0o644, study, study_want,
         'cannot be entered: Permission denied'),
        ('CD split 000, DICOM', os.path.join(cd, '00000002'), 0, cd, cd_want, 'cannot be listed: Permission denied'),
        ('CD split 000, one file beside', os.path.join(cd, '00000002'), 0, os.path.join(cd, '00000001', 'IM0002'),
         None, 'cannot be listed: Permission denied'),
        ('CD split 000, the folder beside', os.path.join(cd, '00000002'), 0, os.path.join(cd, '00000001'),
         None, 'cannot be listed: Permission denied'),
        ('series folder 711, folder', alone, 0o711, alone, alone_want, 'cannot be listed: Permission denied'),
        ('series folder 711, one file', alone, 0o711, os.path.join(alone, 'S003.dcm'), alone_want,
         'cannot be listed: Permission denied'),
        ('series folder 644, folder', alone, 0o644, alone, alone_want, 'cannot be entered: Permission denied'),
    )
    for n, (what, bad, mode, opened, want, words) in enumerate(cases):
        if want is not None:
            out = os.path.join(outs, 'good%d.nii' % n)
            code, text = convert(opened, out, user=True)
            expect_volume('readable twin of ' + what, code, text, out, want)
        os.chmod(bad, mode)
        out = os.path.join(outs, 'bad%d.nii' % n)
        code, text = convert(opened, out, user=True)
        expect_refusal(what, code, text, out, bad + ': ', words)
        if not REPORT:
            check('no DICOM' not in text, f'{what}: said to hold no DICOM files: {text}')
        if what.endswith('711, one file') or what.endswith('000, folder'):
            code, text = batch(root, opened, user=True)
            if REPORT:
                print('%-48s exit %s' % ('batch run, ' + what, code))
            else:
                check(code == 1 and bad + ': ' in text and words in text and 'Successfully completed' not in text,
                      f'batch run, {what}: exit {code}: {text}')
        os.chmod(bad, 0o755)

    # A file beside that cannot be read (a link to /proc/self/mem in a
    # folder beside a CD split's) is no error of the run that loads.
    split = os.path.join(root, 'memcd', 'DICOM')
    split_want = series(split, lambda k: '00000001/IM%04d' % (k + 1), n=4)
    os.makedirs(os.path.join(split, '00000002'))
    os.symlink('/proc/self/mem', os.path.join(split, '00000002', 'mem'))
    prepare(root)
    opened = os.path.join(split, '00000001', 'IM0001')
    out = os.path.join(outs, 'mem.nii')
    code, text = convert(opened, out)
    expect_volume('unreadable file beside, one file', code, text, out, split_want)
    code, text = batch(root, opened)
    if REPORT:
        print('%-48s exit %s' % ('batch run, unreadable file beside', code))
    else:
        check(code == 0 and 'Successfully completed' in text and 'ERROR' not in text,
              f'batch run, unreadable file beside: exit {code}: {text}')


def beside_cases(root):
    """The look at a CD split's folder beside reads the series' run at the
    end that joins, not every file of a large neighbour: counted by the files
    the tool opens there (strace)."""
    split = os.path.join(root, 'DICOM')
    uid_files = series(split, lambda k: ('00000001/' if k < 4 else '00000002/') + 'IM%04d' % (k + 1))
    series(os.path.join(split, '00000002'), lambda k: 'IM%04d' % (k + 7), n=200, rows=4, cols=4)
    trace = os.path.join(root, 'trace.txt')
    out = os.path.join(root, 'beside.nii')
    args = ['strace', '-f', '-qq', '-e', 'trace=open,openat,openat2', '-o', trace,
            TOOL, 'convert', os.path.join(split, '00000001', 'IM0002'), out]
    r = subprocess.run(args, capture_output=True, timeout=BOUND)
    text = (r.stderr + r.stdout).decode('utf-8', 'replace')
    neighbour = os.path.join(split, '00000002') + '/'
    opened = set()
    for line in open(trace, encoding='utf-8', errors='replace'):
        at = line.find('"' + neighbour)
        if at >= 0:
            opened.add(line[at + 1:line.index('"', at + 1)])
    if REPORT:
        print('%-48s exit %s; %d files of the neighbour opened' % ('CD split beside 202 files', r.returncode, len(opened)))
        return
    check(r.returncode == 0 and "'00000002' (2)" in text, f'CD split beside a large neighbour: {text}')
    # Its first two (the series' run), the file that ends the run, its last.
    check(len(opened) <= 6, f'CD split beside a large neighbour: {len(opened)} of its 202 files opened')
    img = nibabel.load(out) if os.path.exists(out) else None
    check(img is not None and np.asanyarray(img.dataobj).size == 4 * uid_files.values[0].size,
          'CD split beside a large neighbour: not the folder\'s 4 slices')


def continuation_cases(root):
    """Files of a 20-slice series opened without the rest: one file says the
    series goes on as four do."""
    for what, held in (('one file of 20', [5]), ('four files of 20', [5, 6, 7, 8])):
        d = os.path.join(root, 'part_%d' % len(held))
        want = series(d, lambda k: 'IM%04d.dcm' % (k + 1), n=20)
        for k in range(20):
            if k + 1 not in held:
                os.remove(os.path.join(d, 'IM%04d.dcm' % (k + 1)))
        out = os.path.join(root, 'part_%d.nii' % len(held))
        code, text = convert(os.path.join(d, 'IM%04d.dcm' % held[0]), out)
        if REPORT:
            print('%-48s %s; %s' % (what, outcome(code, text, out), text.strip()[:140]))
            continue
        # One file makes no volume for the tool to write; the word comes first.
        check('stop short' in text and '1 to 4' in text, f'{what}: no word that it goes on: {text}')
        check(code == 0 or len(held) == 1, f'{what}: exit {code}: {text}')
        if code == 0:
            img = np.asanyarray(nibabel.load(out).dataobj)
            check(img.reshape(img.shape[:3]).shape[2] == len(held), f'{what}: {img.shape}')


def enhanced_cases(root):
    cases = (('enhanced, top-level position', True, False),
             ('enhanced, top-level position and orientation', True, True),
             ('enhanced, no top-level position', False, False))
    for n, (what, top_position, top_orientation) in enumerate(cases):
        path = os.path.join(root, 'enhanced%d.dcm' % n)
        want = enhanced(path, top_position, top_orientation)
        out = os.path.join(root, 'enhanced%d.nii' % n)
        code, text = convert(path, out)
        expect_volume(what, code, text, out, want)
    classic = os.path.join(root, 'classic')
    want = series(classic, lambda k: 'MR%d.dcm' % (k + 1), n=8)
    out = os.path.join(root, 'classic.nii')
    code, text = convert(classic, out)
    expect_volume('classic files, one per slice', code, text, out, want)


root = tempfile.mkdtemp()
os.chmod(root, 0o755)
try:
    for cases in (enhanced_cases, name_cases, link_cases, unreadable_cases, folder_cases, beside_cases,
                  continuation_cases):
        d = os.path.join(root, cases.__name__)
        os.makedirs(d)
        cases(d)
finally:
    for d, _, _ in os.walk(root):
        os.chmod(d, 0o755)
    shutil.rmtree(root, ignore_errors=True)

for f in failures:
    print('FAIL', f)
print('%d failed' % len(failures))
sys.exit(1 if failures else 0)
