#!/usr/bin/python3
"""The .nii.gz export timed beside nibabel saving the same CT, taking turns.

The CT is a phantom of 512 x 512 x 140 signed 16-bit values (73 MB) made
here as a CT looks: -3024 outside the field of view, air, a body of fat and
soft tissue with lungs, a spine and a table, and noise that neighbouring
voxels share, as a reconstruction kernel gives it. It is written once as a
plain NIfTI file. Taking turns `--rounds` times:

- bench_volume_export exports it from memory as .nii.gz (BM_ExportNiftiGz)
  and, compressed as the export did before (zlib's default level on one
  thread, BM_BeforeDefaultLevelOneThread), each timed by the benchmark in
  wall time and in the processor time of the whole process;
- nibabel saves the same voxels, held in memory, as .nii.gz in this process
  (at its default level), timed in wall and process time;
- `nv_tool convert CT.nii out.nii.gz` runs as a process of its own, timed
  from start to exit (reading the file and the program's start included),
  and so does `nv_tool convert CT.nii out.nii`, which shows what the read,
  the write and the start cost without compression; with `--before TOOL`,
  another build of the tool converts to .nii.gz on the same turns.

Printed: the medians with their quartiles, the ratios to nibabel of the
medians, the file sizes and their ratio, the load average and the CPUs this
process may use. nibabel also reads the program's files back and every voxel
is compared. The machine may be busy with other work: only ratios from the
same run mean anything.

Run by hand from the source folder after building nv_tool and the benchmark:

    /usr/bin/python3 bench/peer_nifti_gz.py [--build build] [--rounds 5] [--before OTHER/nv_tool]

`--phantom PATH` only writes the phantom as a plain NIfTI file (the
benchmark makes its own that way when NV_BENCH_PHANTOM names none).
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

import nibabel as nib
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
NX, NY, NZ = 512, 512, 140


def ct_phantom(seed=1):
    """Hounsfield units, indexed [x, y, z]."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:NY, 0:NX].astype(np.float32)
    cx, cy = NX / 2, NY / 2
    out = np.empty((NX, NY, NZ), np.int16)
    fov = (x - cx) ** 2 + (y - cy) ** 2 < (0.49 * NX) ** 2
    for k in range(NZ):
        t = k / NZ
        hu = np.full((NY, NX), -1000.0, np.float32)
        ax, ay = 0.40 * NX * (0.92 + 0.08 * np.sin(np.pi * t)), 0.29 * NY
        hu[((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 < 1] = -100          # fat
        inner = ((x - cx) / (ax - 14)) ** 2 + ((y - cy) / (ay - 14)) ** 2
        hu[inner < 1] = 40                                                  # soft tissue
        hu[(inner > 0.86) & (inner < 0.92) & (y < cy + 0.1 * NY)] = 450     # ribs' band
        lung = 0.7 * np.sin(np.pi * t) + 0.3
        for side in (-1, 1):
            hu[((x - cx - side * 0.16 * NX) / (0.12 * NX * lung)) ** 2 +
               ((y - cy + 0.03 * NY) / (0.19 * NY * lung)) ** 2 < 1] = -850
        spine = (x - cx) ** 2 + (y - cy - 0.17 * NY) ** 2
        hu[spine < (0.05 * NX) ** 2] = 1100                                  # cortex
        hu[spine < (0.04 * NX) ** 2] = 250                                   # marrow
        table = (y > cy + ay + 12) & (y < cy + ay + 22) & (np.abs(x - cx) < 0.42 * NX)
        hu[table] = 150
        noise = rng.normal(0.0, 18.0, (NY + 2, NX + 2)).astype(np.float32)
        noise = (noise[1:-1, 1:-1] * 2 + noise[:-2, 1:-1] + noise[2:, 1:-1] +
                 noise[1:-1, :-2] + noise[1:-1, 2:]) / 6                   # shared by neighbours
        hu = np.where(fov, hu + noise, -3024.0)
        out[:, :, k] = np.rint(hu).astype(np.int16).T
    return out


def write_phantom(path):
    img = nib.Nifti1Image(ct_phantom(), np.diag([0.7, 0.7, 2.5, 1.0]))
    img.set_qform(img.affine, code=1)
    img.set_sform(img.affine, code=1)
    nib.save(img, path)
    return img


def run_timed(cmd):
    """Wall and processor time (s) of a child process run to its end."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    err = p.stderr.read().decode(errors='replace')
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed ({p.returncode}): {err}")
    return wall, usage.ru_utime + usage.ru_stime


def nibabel_save(data, out):
    img = nib.Nifti1Image(data, np.diag([0.7, 0.7, 2.5, 1.0]))
    w0, c0 = time.perf_counter(), time.process_time()
    nib.save(img, out)
    return time.perf_counter() - w0, time.process_time() - c0


def bench_exports(bench, phantom, folder):
    """One export of each kind by bench_volume_export: {name: (wall, cpu)}."""
    json_out = os.path.join(folder, "bench.json")
    env = dict(os.environ, NV_BENCH_PHANTOM=phantom)
    subprocess.run([bench, "--benchmark_filter=BM_ExportNiftiGz|BM_BeforeDefaultLevel",
                    "--benchmark_min_time=0", f"--benchmark_out={json_out}", "--benchmark_out_format=json"],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(json_out) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return {r["name"].split("/")[0]: (r["real_time"] * scale[r["time_unit"]], r["cpu_time"] * scale[r["time_unit"]])
            for r in runs}


def spread(values):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return f"{statistics.median(values):7.3f} s ({q[0]:.3f}-{q[2]:.3f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--before", help="another nv_tool, timed on the same turns")
    ap.add_argument("--phantom", help="only write the phantom to this path")
    a = ap.parse_args()
    if a.phantom:
        write_phantom(a.phantom)
        return
    tool = os.path.join(a.build, "src", "tools", "nv_tool")
    bench = os.path.join(a.build, "bench", "bench_volume_export")
    names = {"BM_ExportNiftiGz": "export .nii.gz (benchmark)",
             "BM_BeforeDefaultLevelOneThread": "before: default level, 1 thread",
             "nibabel": "nibabel save .nii.gz",
             "convert": "nv_tool convert to .nii.gz",
             "plain": "nv_tool convert to .nii",
             "before": "before: nv_tool convert .nii.gz"}
    kinds = ["bench", "nibabel", "convert", "plain"] + (["before"] if a.before else [])
    times = {}
    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "ct.nii")
        data = np.asanyarray(write_phantom(src).dataobj)
        out = {k: os.path.join(folder, k) for k in ("convert.nii.gz", "plain.nii", "before.nii.gz", "nib.nii.gz")}

        def note(name, wall, cpu):
            times.setdefault(name, ([], []))
            times[name][0].append(wall)
            times[name][1].append(cpu)

        for r in range(a.rounds):
            for k in (kinds if r % 2 == 0 else kinds[::-1]):
                if k == "bench":
                    for name, (w, c) in bench_exports(bench, src, folder).items():
                        note(name, w, c)
                elif k == "nibabel":
                    note(k, *nibabel_save(data, out["nib.nii.gz"]))
                elif k == "convert":
                    note(k, *run_timed([tool, "convert", src, out["convert.nii.gz"]]))
                elif k == "plain":
                    note(k, *run_timed([tool, "convert", src, out["plain.nii"]]))
                else:
                    note(k, *run_timed([a.before, "convert", src, out["before.nii.gz"]]))
        back = np.asanyarray(nib.load(out["convert.nii.gz"]).dataobj)
        if back.dtype != data.dtype or not np.array_equal(back, data):
            raise SystemExit("nibabel reads other voxels back from the tool's .nii.gz")
        sizes = {k: os.path.getsize(p) for k, p in out.items() if os.path.exists(p)}
    print(f"CT phantom {NX} x {NY} x {NZ} int16 ({NX * NY * NZ * 2 / 1e6:.1f} MB), {a.rounds} rounds")
    print(f"{'':34s} {'wall: median (quartiles)':>30s} {'processor time':>30s}")
    for k in times:
        print(f"{names[k]:34s} {spread(times[k][0]):>30s} {spread(times[k][1]):>30s}")
    med = {k: (statistics.median(v[0]), statistics.median(v[1])) for k, v in times.items()}
    for k in [k for k in times if k != "nibabel"]:
        print(f"{names[k]} / nibabel: wall {med[k][0] / med['nibabel'][0]:.2f}x, "
              f"processor {med[k][1] / med['nibabel'][1]:.2f}x")
    print("sizes: " + ", ".join(f"{k} {v:,} B" for k, v in sizes.items()))
    print(f"size ours / nibabel: {sizes['convert.nii.gz'] / sizes['nib.nii.gz']:.4f}"
          + (f", before / nibabel: {sizes['before.nii.gz'] / sizes['nib.nii.gz']:.4f}" if a.before else ""))
    with open("/proc/loadavg") as f:
        print(f"load average {f.read().strip()}; CPUs this process may use: {len(os.sched_getaffinity(0))}"
              f" of {os.cpu_count()}")
    print(f"nibabel {nib.__version__} saves .nii.gz at gzip level "
          f"{nib.openers.Opener.default_compresslevel}")


if __name__ == "__main__":
    main()
