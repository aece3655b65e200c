#!/usr/bin/python3
"""Names as users type them, end to end through `nv_tool convert` and batch
runs of the program. A 20-slice DICOM series named bare, "./", "../",
as "." and "..", with a trailing "/" and by its full path, from several
working folders, gives one answer every time: the whole series, voxel for
voxel as pydicom reads it (convert); and the data file a FILE_SAVE writes,
with its 20 frames, under the name the full path gives (a script's FILE_OPEN,
and its `open` over a relative folder). Nothing hidden is written into the
data's folders.

A link to a native recording in another folder opens the recording it leads
to: its frame file is the one beside the recording, not one of the same name
beside the link (another recording's, which must not load) nor a missing
one; FILE_SAVE through the link writes the recording and leaves the link a
link.

usage: check_typed_names.py NV_TOOL NORVELITH"""
import os
import shutil
import subprocess
import sys
import tempfile

import nibabel
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_typed_name_fixtures import ORIGIN, make_series  # noqa: E402

TOOL, PROGRAM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BOUND = 240
SLICES, ROWS, COLS = 20, 12, 16
rng = np.random.default_rng(162)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def volume_differs(out, want):
    """Empty when the NIfTI file holds want at the files' places (LPS, mm),
    else what differs."""
    img = nibabel.load(out)
    data = np.asanyarray(img.dataobj)
    data = data.reshape(data.shape[:3])
    if data.shape != (COLS, ROWS, SLICES):
        return 'shape %s where %s' % (data.shape, (COLS, ROWS, SLICES))
    lps = np.diag([-1.0, -1.0, 1.0, 1.0]) @ img.affine
    expected = np.eye(4)
    expected[:3, :3] = np.diag([0.8, 0.6, 2.5])
    expected[:3, 3] = ORIGIN
    if np.max(np.abs(lps - expected)) > 0.01:
        return 'placed at %s' % lps.tolist()
    differ = int(np.count_nonzero(np.transpose(data, (2, 1, 0)) != want))
    return '%d voxels differ' % differ if differ else ''


def convert(cwd, name, out):
    try:
        r = subprocess.run([TOOL, 'convert', name, out], cwd=cwd, capture_output=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        return None, 'still running after %d s' % BOUND
    return r.returncode, (r.stderr + r.stdout).decode('utf-8', 'replace')


def batch(root, cwd, text):
    """A batch run of the script text from the working folder cwd: its exit
    status and log."""
    work = tempfile.mkdtemp(dir=root)
    script = os.path.join(work, 'names.txt')
    with open(script, 'w') as f:
        f.write(text)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, 'xdg'))
    for name in ('NV_LOG_TO_STDERR', 'NV_TEST_CLOSE_AFTER_STARTUP', 'NV_TEST_REPORT_STARTUP'):
        env.pop(name, None)
    try:
        r = subprocess.run([PROGRAM, 'dir=' + os.path.join(work, 'cfg'), script], capture_output=True,
                           timeout=BOUND, cwd=cwd, env=env)
    except subprocess.TimeoutExpired:
        return None, 'still running after %d s' % BOUND
    log_path = os.path.join(work, 'hm_debug.txt')
    log = open(log_path, encoding='utf-8', errors='replace').read() if os.path.exists(log_path) else ''
    return r.returncode, log + r.stderr.decode('utf-8', 'replace')


def hidden_files(*folders):
    return [os.path.join(f, n) for f in folders for n in os.listdir(f) if n.startswith('.')]


def header_value(path, key):
    for line in open(path, encoding='utf-8', errors='replace'):
        words = line.split()
        if words and words[0] == key:
            return words[1] if len(words) > 1 else ''
    return None


def series_cases(root):
    study = os.path.join(root, 'study')
    ser = os.path.join(study, 'ser')
    other = os.path.join(root, 'other')
    outs = os.path.join(root, 'outs')
    for d in (ser, other, outs):
        os.makedirs(d)
    want = make_series(ser, SLICES, ROWS, COLS, rng)
    one = os.path.join(ser, 'IM0005.dcm')
    # (working folder, name, the data file a save of it writes). A file of
    # a numbered run opens the run, saved under its first file's name; a
    # folder is saved beside it, numbered by the folders searched.
    file_saved = os.path.join(ser, 'IM0001.hm')
    ser_saved = os.path.join(study, 'ser_1.hm')
    study_saved = os.path.join(study, 'ser_2.hm')
    names = [
        (ser, 'IM0005.dcm', file_saved),
        (ser, './IM0005.dcm', file_saved),
        (ser, '../ser/IM0005.dcm', file_saved),
        (study, 'ser/IM0005.dcm', file_saved),
        (other, '../study/ser/IM0005.dcm', file_saved),
        (other, one, file_saved),
        (ser, '.', ser_saved),
        (ser, './', ser_saved),
        (ser, '../ser', ser_saved),
        (study, 'ser/', ser_saved),
        (other, '../study/ser', ser_saved),
        (other, ser, ser_saved),
        (ser, '..', study_saved),
        (study, '.', study_saved),
        (other, study, study_saved),
    ]
    for n, (cwd, name, saved) in enumerate(names):
        what = '%r from %s' % (name, os.path.relpath(cwd, root))
        # nv_tool convert: the whole series, wherever the output is named
        # (relative outputs land in the working folder outside the data).
        out = os.path.join(outs, 'v%02d.nii' % n)
        if cwd == other:
            out = 'v%02d.nii' % n
        code, text = convert(cwd, name, out)
        written = os.path.join(cwd, out)
        if code != 0 or not os.path.exists(written):
            check(False, f'convert {what}: exit {code}: {text}')
        else:
            differs = volume_differs(written, want)
            check(not differs, f'convert {what}: {differs}')
            check('Warning' not in text and 'assert' not in text.lower(), f'convert {what}: said {text}')
            os.remove(written)

        # A batch run's FILE_OPEN, then FILE_SAVE: the data file the full
        # path gives, holding the whole series.
        code, log = batch(root, cwd, 'func FILE_OPEN "%s"\nfunc FILE_SAVE\n' % name)
        check(code == 0 and 'Successfully completed' in log, f'FILE_OPEN {what}: exit {code}: {log}')
        check(os.path.exists(saved), f'FILE_OPEN {what}: {saved} not written: {os.listdir(ser)} {os.listdir(study)}')
        if os.path.exists(saved):
            frames = header_value(saved, 'RES_BUF_FRAMES')
            check(frames == str(SLICES), f'FILE_OPEN {what}: {frames} frames saved')
        check(not hidden_files(ser, study), f'FILE_OPEN {what}: hidden files {hidden_files(ser, study)}')
        for f in os.listdir(ser) + os.listdir(study):
            if f.endswith('.hm') or f.startswith('.'):
                os.remove(os.path.join(ser if os.path.exists(os.path.join(ser, f)) else study, f))

    # A script's open over a folder named relative to the working folder:
    # its fifth file opens the series, saved as the full path saves it.
    for cwd, folder in ((ser, '.'), (study, 'ser'), (other, '../study/ser'), (root, './study/ser'), (other, ser)):
        what = 'open %r from %s' % (folder, os.path.relpath(cwd, root))
        code, log = batch(root, cwd, 'open 5 "%s" *.dcm\nfunc FILE_SAVE\n' % folder)
        check(code == 0 and 'Successfully completed' in log and one in log, f'{what}: exit {code}: {log}')
        check(os.path.exists(file_saved) and header_value(file_saved, 'RES_BUF_FRAMES') == str(SLICES),
              f'{what}: {file_saved} not written with {SLICES} frames: {os.listdir(ser)}')
        check(not hidden_files(ser, study), f'{what}: hidden files {hidden_files(ser, study)}')
        if os.path.exists(file_saved):
            os.remove(file_saved)


def recording(folder, name, fill):
    """A native recording of 3 frames of 8 x 6 pixels, each frame's pixels
    fill(k); its data file's path and frame bytes."""
    os.makedirs(folder, exist_ok=True)
    frames = b''.join(bytes([fill(k)] * 48) for k in range(3))
    with open(os.path.join(folder, name + '.qzi'), 'wb') as f:
        f.write(frames)
    lines = ['RES_BUF_FRAMES 3', 'RES_BUF_WIDTH 8', 'RES_BUF_HEIGHT 6', 'RES_POS_REC true', 'RES_END_HEADER',
             'RES_VERSION 7.27', 'RES_XSCALE 0.01', 'RES_YSCALE 0.01', 'RES_BIN_IM_FILENAME %s.qzi' % name]
    lines += ['IM %d 0 0 %g 0 0 0' % (k * 333333, 0.1 * k) for k in range(3)]
    path = os.path.join(folder, name + '.hm')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return path, frames


def roundtrip_frames(cwd, name, out):
    """The frames nv_tool reads through name (written out by roundtrip), or
    None with what it said."""
    r = subprocess.run([TOOL, 'roundtrip', name, out], cwd=cwd, capture_output=True, timeout=BOUND)
    said = (r.stderr + r.stdout).decode('utf-8', 'replace')
    companion = os.path.splitext(out)[0] + '.qzi'
    if r.returncode != 0 or not os.path.exists(companion):
        return None, said
    return open(companion, 'rb').read(), said


def link_cases(root):
    data, a_frames = recording(os.path.join(root, 'rec'), 'scan', lambda k: 40 + 50 * k)
    other_data, b_frames = recording(os.path.join(root, 'elsewhere'), 'scan', lambda k: 200 - 30 * k)
    # A link with nothing beside it, a relative and an absolute link with
    # another recording's frame file of the same name beside them.
    alone = os.path.join(root, 'alone')
    decoy = os.path.join(root, 'decoy')
    decoy_abs = os.path.join(root, 'decoy_abs')
    for d in (alone, decoy, decoy_abs):
        os.makedirs(d)
    os.symlink('../rec/scan.hm', os.path.join(alone, 'scan.hm'))
    os.symlink('../rec/scan.hm', os.path.join(decoy, 'scan.hm'))
    os.symlink(data, os.path.join(decoy_abs, 'scan.hm'))
    for d in (decoy, decoy_abs):
        shutil.copy(os.path.join(root, 'elsewhere', 'scan.qzi'), os.path.join(d, 'scan.qzi'))
    out = os.path.join(root, 'out')
    os.makedirs(out)
    # Good beside bad: the recording by its own name, then through the links.
    cases = [(root, data, 'the recording itself'), (root, other_data, 'the other recording')]
    cases += [(d, 'scan.hm', 'a link in %s' % os.path.basename(d)) for d in (alone, decoy, decoy_abs)]
    for n, (cwd, name, what) in enumerate(cases):
        got, said = roundtrip_frames(cwd, name, os.path.join(out, 'r%d.hm' % n))
        want = b_frames if name == other_data else a_frames
        check(got == want, f'{what}: ' + ('refused: ' + said if got is None else 'other frames loaded'))

    # FILE_SAVE through the link: the recording is written, the link stays
    # a link to it, and the frame file beside the link is left alone.
    before = open(data, 'rb').read()
    code, log = batch(root, decoy, 'func FILE_OPEN scan.hm\nfunc FILE_SAVE\n')
    check(code == 0 and 'Successfully completed' in log, f'FILE_SAVE through a link: exit {code}: {log}')
    link = os.path.join(decoy, 'scan.hm')
    check(os.path.islink(link) and os.readlink(link) == '../rec/scan.hm',
          'FILE_SAVE through a link: the link was replaced by a plain file')
    after = open(data, 'rb').read()
    check(after != before and 'RES_END_HEADER' in after.decode('utf-8', 'replace'),
          'FILE_SAVE through a link: the recording was not written')
    check(open(os.path.join(decoy, 'scan.qzi'), 'rb').read() == b_frames,
          'FILE_SAVE through a link: the frame file beside the link changed')
    got, said = roundtrip_frames(root, data, os.path.join(out, 'saved.hm'))
    check(got == a_frames, 'FILE_SAVE through a link: the saved recording does not open with its frames: ' + said)


root = tempfile.mkdtemp()
try:
    for cases in (link_cases, series_cases):
        d = os.path.join(root, cases.__name__)
        os.makedirs(d)
        cases(d)
finally:
    shutil.rmtree(root, ignore_errors=True)

for f in failures:
    print('FAIL', f)
print('%d failed' % len(failures))
sys.exit(1 if failures else 0)
