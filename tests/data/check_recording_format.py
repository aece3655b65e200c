#!/usr/bin/env python3
"""The recording format as RECORDING.md describes it, end to end: the
document's own example (read from the document) and a second recording whose
calibration and sensor are turned about all three axes are written with a
box contour on every frame; nv_tool surface builds each box's surface. Where
the document's formula puts the contour's corners is worked out here with
numpy: the surface's centroid must lie at the corners' mean within a tenth
of a pixel (half a pixel's shift or a wrong order of rotations moves it far
more), and the surface's corners within two pixels of the end frames' (the
surface rounds them by about a pixel).

Usage: check_recording_format.py NV_TOOL RECORDING.md
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

BOX = [(10.0, 10.0), (40.0, 10.0), (40.0, 30.0), (10.0, 30.0)]  # pixel units


def rotation(az, el, roll):
    a, e, r = np.radians([az, el, roll])
    rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
    ry = np.array([[np.cos(e), 0, np.sin(e)], [0, 1, 0], [-np.sin(e), 0, np.cos(e)]])
    rx = np.array([[1, 0, 0], [0, np.cos(r), -np.sin(r)], [0, np.sin(r), np.cos(r)]])
    return rz @ ry @ rx


def values(lines, key, default):
    for line in lines:
        words = line.split()
        if words and words[0] == key:
            return [float(w) for w in words[1:]]
    return default


def expected_corners(lines):
    """Every contour corner of every frame in mm, by the document's formula."""
    sx = values(lines, "RES_XSCALE", [0.01])[0]
    sy = values(lines, "RES_YSCALE", [0.01])[0]
    t_cal = np.array([values(lines, k, [0.0])[0] for k in ("RES_XTRANS", "RES_YTRANS", "RES_ZTRANS")])
    r_cal = rotation(*[values(lines, k, [0.0])[0] for k in ("RES_AZIMUTH", "RES_ELEVATION", "RES_ROLL")])
    corners = []
    for line in lines:
        if not line.startswith("IM "):
            continue
        _, x, y, z, az, el, roll = [float(w) for w in line.split()[1:]]
        for i, j in BOX:
            p = np.array([i * sx, j * sy, 0.0])
            world = np.array([x, y, z]) + rotation(az, el, roll) @ (t_cal + r_cal @ p)
            corners.append(world * 10.0)
    return np.array(corners)


def read_surface(path):
    """Vertex positions and triangles of a binary PLY surface."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode()
    n = int(re.search(r"element vertex (\d+)", header).group(1))
    faces = int(re.search(r"element face (\d+)", header).group(1))
    props = re.findall(r"property (\w+) (\w+)", header.split("element face")[0])
    kinds = {"float": "<f4", "uchar": "u1", "double": "<f8"}
    record = np.dtype({"names": [p for _, p in props], "formats": [kinds[t] for t, _ in props]})
    v = np.frombuffer(data, dtype=record, count=n, offset=end)
    points = np.stack([v["x"], v["y"], v["z"]], axis=1).astype(float)
    tri = np.frombuffer(data, dtype=np.dtype([("k", "u1"), ("i", "<u4", 3)]), count=faces,
                        offset=end + n * record.itemsize)
    if not np.all(tri["k"] == 3):
        sys.exit(f"{path}: faces other than triangles")
    return points, tri["i"].astype(np.int64)


def centroid(points, triangles):
    """The centroid of the solid a closed triangle surface bounds."""
    a, b, c = (points[triangles[:, k]] for k in range(3))
    volume = np.einsum("ij,ij->i", a, np.cross(b, c)) / 6.0
    return (volume[:, None] * (a + b + c) / 4.0).sum(axis=0) / volume.sum()


def check(tool, lines, stem, what):
    name = os.path.basename(stem)
    lines = [("RES_BIN_IM_FILENAME " + name + ".qzi") if l.startswith("RES_BIN_IM_FILENAME") else l
             for l in lines]
    frames = int(values(lines, "RES_BUF_FRAMES", [0])[0])
    w = int(values(lines, "RES_BUF_WIDTH", [0])[0])
    h = int(values(lines, "RES_BUF_HEIGHT", [0])[0])
    body = lines + ["OBJECT 0 1 255 0 0 0.75 Box"]
    box = " ".join(f"{i:.2f} {j:.2f}" for i, j in BOX)
    body += [f"CONT 0 {k} 1 {box}" for k in range(frames)]
    with open(stem + ".hm", "w") as f:
        f.write("\n".join(body) + "\n")
    with open(stem + ".qzi", "wb") as f:
        f.write(bytes(frames * w * h))
    out = stem + ".ply"
    run = subprocess.run([tool, "surface", stem + ".hm", "0", out], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{what}: nv_tool surface failed ({run.returncode}): {run.stderr}")
    points, triangles = read_surface(out)
    want = expected_corners(lines)
    pixel = 10.0 * max(values(lines, "RES_XSCALE", [0.01])[0], values(lines, "RES_YSCALE", [0.01])[0])
    shift = centroid(points, triangles) - want.mean(axis=0)
    if not np.linalg.norm(shift) <= 0.1 * pixel:
        sys.exit(f"{what}: the surface's centroid lies {np.round(shift, 3)} mm from the contours' centre")
    for c in np.concatenate([want[:4], want[-4:]]):
        gap = np.min(np.linalg.norm(points - c, axis=1))
        if gap > 2 * pixel:
            sys.exit(f"{what}: no surface vertex within two pixels of corner {np.round(c, 3)} mm "
                     f"(nearest {gap:.3f} mm)")
    low, high = want.min(axis=0) - 2 * pixel, want.max(axis=0) + 2 * pixel
    if not np.all((points >= low) & (points <= high)):
        sys.exit(f"{what}: the surface reaches outside {np.round(low, 3)} .. {np.round(high, 3)} mm")
    print(f"{what}: {len(points)} vertices, centroid {np.linalg.norm(shift):.4f} mm from the contours' centre")


def main():
    tool, doc = sys.argv[1], sys.argv[2]
    with open(doc) as f:
        text = f.read()
    example = re.search(r"<!-- example -->\s*```\n(.*?)```", text, re.S)
    if not example:
        sys.exit("no example block in " + doc)
    lines = example.group(1).strip().splitlines()
    turned = [l for l in lines if not l.startswith(("IM ", "RES_AZIMUTH", "RES_ELEVATION", "RES_ROLL"))]
    turned += ["RES_AZIMUTH 30", "RES_ELEVATION -20", "RES_ROLL 75"]
    turned += [f"IM {k * 333333} {-4.0 + 0.1 * k} {2.0 + 0.2 * k} {7.0 + 0.4 * k} 40 25 -60" for k in range(4)]
    # Pixels of 0.5 mm: half a pixel's shift would move the centroid 0.25 mm.
    turned = [l.replace("RES_BUF_FRAMES 3", "RES_BUF_FRAMES 4").replace("SCALE 0.01", "SCALE 0.05")
              for l in turned]
    with tempfile.TemporaryDirectory() as tmp:
        check(tool, lines, os.path.join(tmp, "sweep"), "the document's example")
        check(tool, turned, os.path.join(tmp, "turned"), "a sweep turned about every axis")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
