#!/usr/bin/python3
"""`nv_tool roundtrip` timed beside a numpy round trip of the same files.

The recording is the one bench_tool_roundtrip writes: 125 frames of
640 x 480 bytes (38.4 MB) and a data file with one position line a frame.
nv_tool reads it as File > Open does and writes it beside as Save as does
(each file written beside its target, synced and renamed into place). The
peer does the least of that work in numpy: the data file's text read and
the frame file read with numpy.fromfile into fresh memory, both written
beside their targets, synced and renamed. The tool is timed from its start
to its exit (it starts in about 10 ms), the peer in this process; the two
take turns `--rounds` times and the medians of their wall times with
their quartiles, the ratio tool / peer of the medians and the median of the
rounds' own ratios are printed. The machine may be busy with other work:
only ratios from the same run mean anything.

Run by hand from the source folder after building nv_tool:

    /usr/bin/python3 bench/peer_roundtrip.py [--build build] [--rounds 15]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FRAMES, WIDTH, HEIGHT, TIME_STEP = 125, 640, 480, 40000


def write_recording(folder):
    """rec.hm and rec.qzi as bench/bench_recording.h writes them."""
    index = np.arange(WIDTH * HEIGHT, dtype=np.int64)
    with open(os.path.join(folder, "rec.qzi"), "wb") as q:
        for k in range(FRAMES):
            q.write(((index * 7 + k) & 0xFF).astype(np.uint8).tobytes())
    with open(os.path.join(folder, "rec.hm"), "w") as f:
        f.write(f"RES_BUF_FRAMES {FRAMES}\nRES_BUF_WIDTH {WIDTH}\nRES_BUF_HEIGHT {HEIGHT}\n"
                "RES_POS_REC true\nRES_END_HEADER\nRES_BIN_IM_FILENAME rec.qzi\n")
        for k in range(FRAMES):
            f.write(f"IM {k * TIME_STEP} 0 0 {k * 0.01:g} 0 0 0\n")
    return os.path.join(folder, "rec.hm")


def save_beside(path, write):
    """write(file) into a new file beside path, synced and renamed onto it."""
    temp = path + ".new"
    with open(temp, "wb") as f:
        write(f)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temp, path)


def numpy_roundtrip(hm, out_hm):
    with open(hm, "rb") as f:
        text = f.read()
    frames = np.fromfile(hm[:-2] + "qzi", np.uint8)
    save_beside(out_hm[:-2] + "qzi", frames.tofile)
    save_beside(out_hm, lambda f: f.write(text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=15)
    a = ap.parse_args()
    tool = os.path.join(a.build, "src", "tools", "nv_tool")
    with tempfile.TemporaryDirectory() as folder:
        hm = write_recording(folder)
        tool_s, peer_s = [], []
        for r in range(a.rounds):
            def run_tool():
                t0 = time.perf_counter()
                subprocess.run([tool, "roundtrip", hm, os.path.join(folder, "tool_out.hm")],
                               check=True)
                tool_s.append(time.perf_counter() - t0)

            def run_peer():
                t0 = time.perf_counter()
                numpy_roundtrip(hm, os.path.join(folder, "numpy_out.hm"))
                peer_s.append(time.perf_counter() - t0)

            for step in ((run_tool, run_peer) if r % 2 == 0 else (run_peer, run_tool)):
                step()
    def spread(s):
        q = statistics.quantiles(s, n=4)
        return f"{statistics.median(s) * 1e3:7.1f} ms (quartiles {q[0] * 1e3:.1f}..{q[2] * 1e3:.1f})"
    t, p = statistics.median(tool_s), statistics.median(peer_s)
    # Each round's own ratio too: the two runs of a round share the machine's load.
    rounds = [x / y for x, y in zip(tool_s, peer_s)]
    q = statistics.quantiles(rounds, n=4)
    print(f"nv_tool roundtrip: {spread(tool_s)}; numpy: {spread(peer_s)}; "
          f"tool / numpy {t / p:5.2f} (goal below 1); median of the rounds' ratios "
          f"{statistics.median(rounds):5.2f} (quartiles {q[0]:.2f}..{q[2]:.2f}), {a.rounds} rounds")


if __name__ == "__main__":
    main()
