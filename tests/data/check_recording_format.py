#!/usr/bin/env python3
"""The recording format as RECORDING.md describes it, end to end: the
document's own example (read from the document) and a second recording whose
calibration and sensor are turned about all three axes are written with a
box contour on every frame; nv_tool surface builds each box's surface. Where
the document's formula puts the contour's corners is worked out here with
numpy: the surface's centroid must lie at the corners' mean within a tenth
of a pixel (half a pixel's shift or a wrong order of rotations moves it far
more), and the surface's corners within two pixels of the end frames' (the
surface rounds them by about a pixel). The document's function that turns a
probe calibration into the calibration lines is run on calibrations with and
without shear: its lines must put the contours where the calibration does,
within the distance it returns for a shear.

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


def check(tool, lines, stem, what, want=None, slack=0.0):
    """Builds the box's surface from the recording `lines`; its corners must
    land at `want` (by default where the document's formula puts them),
    within the usual tolerances plus `slack` mm."""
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
    if want is None:
        want = expected_corners(lines)
    pixel = 10.0 * max(values(lines, "RES_XSCALE", [0.01])[0], values(lines, "RES_YSCALE", [0.01])[0])
    shift = centroid(points, triangles) - want.mean(axis=0)
    if not np.linalg.norm(shift) <= 0.1 * pixel + slack:
        sys.exit(f"{what}: the surface's centroid lies {np.round(shift, 3)} mm from the contours' centre")
    for c in np.concatenate([want[:4], want[-4:]]):
        gap = np.min(np.linalg.norm(points - c, axis=1))
        if gap > 2 * pixel + slack:
            sys.exit(f"{what}: no surface vertex within two pixels of corner {np.round(c, 3)} mm "
                     f"(nearest {gap:.3f} mm)")
    low, high = want.min(axis=0) - 2 * pixel - slack, want.max(axis=0) + 2 * pixel + slack
    if not np.all((points >= low) & (points <= high)):
        sys.exit(f"{what}: the surface reaches outside {np.round(low, 3)} .. {np.round(high, 3)} mm")
    print(f"{what}: {len(points)} vertices, centroid {np.linalg.norm(shift):.4f} mm from the contours' centre")


def calibration_matrix(az, el, roll, sx, sy, shear, t):
    """A 4 x 4 calibration in mm taking pixel (i, j, 0, 1), (0, 0) at the
    first pixel's corner: columns sx and sy mm long, the second turned by
    `shear` degrees towards the first."""
    r = rotation(az, el, roll)
    g = np.radians(shear)
    c = np.eye(4)
    c[:3, 0] = sx * r[:, 0]
    c[:3, 1] = sy * (np.sin(g) * r[:, 0] + np.cos(g) * r[:, 1])
    c[:3, 2] = r[:, 2]
    c[:3, 3] = t
    return c


def landed(lines, pixels):
    """Where the document's formula puts pixel points (i, j) of the
    calibration `lines`, in mm of the sensor's axes."""
    sx, sy = values(lines, "RES_XSCALE", [0])[0], values(lines, "RES_YSCALE", [0])[0]
    t = np.array([values(lines, k, [0.0])[0] for k in ("RES_XTRANS", "RES_YTRANS", "RES_ZTRANS")])
    r = rotation(*[values(lines, k, [0.0])[0] for k in ("RES_AZIMUTH", "RES_ELEVATION", "RES_ROLL")])
    p = np.column_stack([pixels[:, 0] * sx, pixels[:, 1] * sy, np.zeros(len(pixels))])
    return 10.0 * (t + p @ r.T)


def check_calibrations(tool, text, tmp, example):
    """The document's calibration function: its lines put every pixel where
    the calibration does, or, for a calibration with shear, within the
    distance it returns, which is the true largest distance and about half
    the shear angle times the distance from the image's centre, as the
    document says; nv_tool puts the contours there."""
    block = re.search(r"<!-- calibration -->\s*```python\n(.*?)```", text, re.S)
    if not block:
        sys.exit("no calibration block in the document")
    scope = {}
    exec(block.group(1), scope)
    native = scope["native_calibration"]
    w, h = (int(values(example, k, [0])[0]) for k in ("RES_BUF_WIDTH", "RES_BUF_HEIGHT"))
    grid = np.array([(i, j) for i in np.linspace(0, w, 17) for j in np.linspace(0, h, 13)])
    header = [l for l in example if not l.startswith(("IM ", "RES_XSCALE", "RES_YSCALE", "RES_XTRANS", "RES_YTRANS",
                                                       "RES_ZTRANS", "RES_AZIMUTH", "RES_ELEVATION", "RES_ROLL"))]
    header = [l.replace("RES_BUF_FRAMES 3", "RES_BUF_FRAMES 4") for l in header]
    sensor = [(-4.0 + 0.1 * k, 2.0 + 0.2 * k, 7.0 + 0.4 * k, 40, 25, -60) for k in range(4)]
    ims = [f"IM {k * 333333} " + " ".join(str(v) for v in s) for k, s in enumerate(sensor)]
    cases = (("a calibration without shear", (30, -20, 75, 0.0)),
             ("a calibration with 2.74 degrees of shear", (30, -20, 75, 2.74)),
             ("a calibration turned by 90 degrees of elevation", (40, 90, 10, 0.0)))
    for n, (what, (az, el, roll, shear)) in enumerate(cases):
        c = calibration_matrix(az, el, roll, 0.5, 0.4, shear, (20.0, -10.0, 5.0))
        lines, off = native(c, w, h)
        truth = (np.column_stack([grid, np.zeros(len(grid)), np.ones(len(grid))]) @ c.T)[:, :3]
        worst = np.max(np.linalg.norm(landed(lines, grid) - truth, axis=1))
        if abs(worst - off) > 1e-6:
            sys.exit(f"{what}: pixels land up to {worst:.6f} mm off, the function says {off:.6f} mm")
        if shear == 0 and off > 1e-9:
            sys.exit(f"{what}: pixels land {off} mm off")
        reach = np.hypot(0.5 * w / 2, 0.4 * h / 2)  # mm from the image's centre to a corner
        if shear != 0 and abs(off / (np.radians(shear) / 2 * reach) - 1) > 0.03:
            sys.exit(f"{what}: {off:.4f} mm off is not about half the shear angle times {reach:.2f} mm")
        # The same calibration given for pixel centres at whole numbers: the
        # centre u = i of pixel i is its point i + 0.5.
        centred = c @ np.array([[1, 0, 0, 0.5], [0, 1, 0, 0.5], [0, 0, 1, 0], [0, 0, 0, 1]])
        again, _ = native(centred, w, h, centres=True)
        worst = np.max(np.linalg.norm(landed(again, grid) - landed(lines, grid), axis=1))
        if worst > 1e-6:
            sys.exit(f"{what}: given for pixel centres it lands {worst} mm elsewhere")
        box = np.array([[i, j, 0.0, 1.0] for i, j in BOX])
        want = []
        for x, y, z, a, e, r in sensor:
            at_sensor = (box @ c.T)[:, :3] / 10.0
            want += list(10.0 * (np.array([x, y, z]) + at_sensor @ rotation(a, e, r).T))
        check(tool, header + lines + ims, os.path.join(tmp, "calibrated%d" % n), what,
              want=np.array(want), slack=off)
    # The document's figure for a 60 by 40 mm image.
    figure = re.search(r"a shear of ([\d.]+) degrees moves the corners of a (\d+) by (\d+) mm image by ([\d.]+) mm",
                       " ".join(text.split()))
    if not figure:
        sys.exit("the document gives no figure for a shear")
    shear, width, height, said = (float(v) for v in figure.groups())
    _, off = native(calibration_matrix(0, 0, 0, 0.1, 0.1, shear, (0, 0, 0)), int(width * 10), int(height * 10))
    if round(off, 2) != said:
        sys.exit(f"a shear of {shear} degrees moves a {width} by {height} mm image's corners by {off:.4f} mm, "
                 f"not {said} mm")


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
        check_calibrations(tool, text, tmp, lines)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
