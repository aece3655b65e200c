#!/usr/bin/python3
"""Multi-frame DICOM loads timed beside pydicom on the same files.

bench_dicom_load writes its multi-frame files ("--child make"): enhanced MR
files of 88 and 176 frames of 256 x 256 16-bit samples with per-frame
functional groups (176 frames are 23 MB), and RLE files of 1,000 and 2,000
frames of 128 x 128 8-bit samples in three fragments a frame with a basic
offset table. Each file is loaded by our program ("--child load-file", a
fresh process loading it into a new data set) and by pydicom in a fresh
Python process (dcmread and every frame's pixels into one numpy array:
pixel_array for the uncompressed file; for the RLE file pydicom's own frame
splitting and RLE decoder, since its pixel_array takes one fragment a
frame), taking turns, `--rounds` times. Each side times only the load, in
processor time (user and system) and in wall time; the medians, the ratios
ours / pydicom and the processor time per frame are printed. The machine
may be busy with other work: only ratios from the same run mean anything.

Run by hand from the source folder after building the benchmarks:

    /usr/bin/python3 bench/peer_dicom_load.py [--build build] [--rounds 5]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

PYDICOM_LOAD = r'''
import os, sys, time
import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame
from pydicom.pixel_data_handlers.rle_handler import _rle_decode_frame
path, frames = sys.argv[1], int(sys.argv[2])
wall, cpu = time.perf_counter(), time.process_time()
ds = pydicom.dcmread(path)
if ds.file_meta.TransferSyntaxUID == '1.2.840.10008.1.2.5':
    rows, cols = ds.Rows, ds.Columns
    out = np.empty((frames, rows, cols), np.uint8)
    for k, code in enumerate(generate_pixel_data_frame(ds.PixelData, frames)):
        out[k] = np.frombuffer(_rle_decode_frame(code, rows, cols, 1, 8), np.uint8).reshape(rows, cols)
else:
    out = ds.pixel_array
assert out.shape[0] == frames
print(time.perf_counter() - wall, time.process_time() - cpu)
'''


def ours(binary, path, frames):
    out = subprocess.run([binary, '--child', 'load-file', path, str(frames)], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def peer(path, frames):
    out = subprocess.run([sys.executable, '-c', PYDICOM_LOAD, path, str(frames)], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(HERE, '..', 'build'))
    parser.add_argument('--rounds', type=int, default=5)
    args = parser.parse_args()
    binary = os.path.join(args.build, 'bench', 'bench_dicom_load')
    with tempfile.TemporaryDirectory(prefix='nvpeerdicom') as folder:
        made = subprocess.run([binary, '--child', 'make', folder], check=True, capture_output=True,
                              text=True).stdout.split()
        files = [(made[i], int(made[i + 1])) for i in range(0, len(made), 2)]
        print(f'{"file":<22}{"frames":>7}{"ours cpu ms":>13}{"pydicom cpu ms":>16}{"cpu ratio":>11}'
              f'{"ours wall ms":>14}{"pydicom wall ms":>17}{"wall ratio":>12}{"ours cpu us/frame":>19}')
        for path, frames in files:
            mine, theirs = [], []
            for r in range(args.rounds):
                if r % 2:
                    theirs.append(peer(path, frames))
                    mine.append(ours(binary, path, frames))
                else:
                    mine.append(ours(binary, path, frames))
                    theirs.append(peer(path, frames))
            mw = statistics.median(t[0] for t in mine) * 1e3
            mc = statistics.median(t[1] for t in mine) * 1e3
            tw = statistics.median(t[0] for t in theirs) * 1e3
            tc = statistics.median(t[1] for t in theirs) * 1e3
            print(f'{os.path.basename(path):<22}{frames:>7}{mc:>13.1f}{tc:>16.1f}{mc / tc:>11.3f}'
                  f'{mw:>14.1f}{tw:>17.1f}{mw / tw:>12.3f}{mc * 1e3 / frames:>19.1f}')


if __name__ == '__main__':
    main()
