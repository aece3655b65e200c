#!/usr/bin/python3
"""A synthetic spine and its measures, computed with numpy.

Usage: spine_phantom.py OUT.txt [levels] [bend]

Every vertebra is placed in a known frame: its laminae turned by a known
axial and coronal rotation, its centre at a known lateral, dorsal and axial
position. The reference row's centre point lies off the lateral axis's
perpendicular, so the axial and lateral directions are not perpendicular
and the frame must be made orthonormal. levels lists the complete levels
(default all 22); bend is the lateral bend's amplitude in millimetres.
The output holds the landmarks (cm) and the expected grid, frame and Cobb
angle of the orthonormal frame.
"""
import math
import sys

import numpy as np

out = sys.argv[1]
levels = [int(v) for v in sys.argv[2].split(",")] if len(sys.argv) > 2 and sys.argv[2] else list(range(22))
bend = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0

# Reference landmarks (cm): left and right lower, central upper.
r0 = np.array([-3.0, 0.4, -0.2])
r2 = np.array([3.1, -0.2, 0.3])
centre = (r0 + r2) / 2
lat = (r2 - r0) / np.linalg.norm(r2 - r0)
r1 = centre + 40.0 * np.array([0.05, 0.1, 1.0]) + 1.5 * lat  # leans towards the lateral axis
axial_raw = (r1 - centre) / np.linalg.norm(r1 - centre)
assert abs(axial_raw @ lat) > 0.03  # not perpendicular
axial = axial_raw - (axial_raw @ lat) * lat
axial /= np.linalg.norm(axial)
dorsal = np.cross(axial, lat)

rng = np.random.default_rng(7)
points = []  # part, level, x, y, z
truth = {}
first = levels[0] if levels else 0
for i in levels:
    h = 15.0 + 14.0 * i  # axial position, mm
    lat_off = (0.0 if bend else rng.uniform(-2, 2)) + bend * math.sin(math.pi * (i - first) / 10.0)
    dors_off = rng.uniform(-3, 3)
    a_rot = math.radians(rng.uniform(-12, 12))
    c_rot = math.radians(rng.uniform(-9, 9))
    foot = centre + (lat_off * lat + dors_off * dorsal + h * axial) / 10.0
    # Laminae direction: turned about the axial axis, then tilted out of the axial plane.
    v = math.cos(a_rot) * lat + math.sin(a_rot) * dorsal
    v = math.cos(c_rot) * v + math.sin(c_rot) * axial
    v /= np.linalg.norm(v)
    half = rng.uniform(1.0, 1.6)
    p0 = foot - half * v
    p2 = foot + half * v * rng.uniform(0.8, 1.2)
    perp = np.cross(v, axial)
    perp /= np.linalg.norm(perp)
    p1 = foot + rng.uniform(1.5, 2.5) * perp  # spinous process, its foot on the laminae line is foot
    for part, p in enumerate((p0, p1, p2)):
        points.append([part, i] + p.tolist())
    truth[i] = (lat_off, dors_off, h)
for part, p in ((0, r0), (1, r1), (2, r2)):
    points.append([part, -1] + p.tolist())


def n(v):
    length = np.linalg.norm(v)
    return v if length == 0 else v / length


grid = np.zeros((22, 4))
feet = {}
for i in levels:
    P = {q[0]: np.array(q[2:]) for q in points if q[1] == i}
    p0, p1, p2 = P[0], P[1], P[2]
    u = n(p2 - p0)
    q = p0 + ((p1 - p0) @ u) * u
    v = p2 - p0
    grid[i, 0] = math.degrees(math.asin(np.clip(np.cross(n(v - (v @ axial) * axial), lat) @ axial, -1, 1)))
    grid[i, 1] = math.degrees(math.asin(np.clip(np.cross(n(v - (v @ dorsal) * dorsal), lat) @ dorsal, -1, 1)))
    grid[i, 2] = 10 * (q - centre) @ lat
    grid[i, 3] = 10 * (q - centre) @ dorsal
    feet[i] = (q, 10 * (q - centre) @ axial)

# The Cobb angle over the run of complete levels from the first.
cobb = None
s = levels[0] if levels else -1
e = s
while e + 1 in levels:
    e += 1
if levels and e - s > 4:
    hs, he = feet[s][1], feet[e][1]
    E = {}
    for j in range(s, e + 1):
        f = (feet[j][1] - hs) / (he - hs)
        E[j] = grid[j, 2] - (1 - f) * grid[s, 2] - f * grid[e, 2]
    o = max(range(s, e + 1), key=lambda j: (abs(E[j]), -j))
    sig = lambda j: (E[j + 1] - E[j - 1]) / (feet[j + 1][1] - feet[j - 1][1])
    up = lo = -1
    if s < o < e and abs(E[o]) > 0:
        m = abs(sig(o))
        j = o + 1
        while j < e and abs(sig(j)) > m:
            lo, m, j = j, abs(sig(j)), j + 1
        m = abs(sig(o))
        j = o - 1
        while j > s and abs(sig(j)) > m:
            up, m, j = j, abs(sig(j)), j - 1
    if up >= 0 and lo >= 0:
        su, sl = sig(up), abs(sig(lo))
        d = 0.1 * (feet[lo][1] - feet[up][1]) * sl / (abs(su) + sl)
        k = 0.05 * (grid[lo, 3] - grid[up, 3])
        X = feet[up][0] + d * axial + d * su * lat + k * dorsal
        wu = feet[up][0] - X
        wl = feet[lo][0] - X
        wu = n(wu - (wu @ dorsal) * dorsal)
        wl = n(wl - (wl @ dorsal) * dorsal)
        cobb = {"upper": up, "lower": lo, "angle": 180 - math.degrees(math.acos(np.clip(wu @ wl, -1, 1))),
                "point": X.tolist()}

with open(out, "w") as f:
    # One record per line: P part level x y z; G level four measures;
    # T level lateral dorsal axial (the generating values); C upper lower angle x y z.
    for q in points:
        f.write("P %d %d %.17g %.17g %.17g\n" % tuple(q))
    for i in levels:
        f.write("G %d %.17g %.17g %.17g %.17g\n" % ((i,) + tuple(grid[i])))
        f.write("T %d %.17g %.17g %.17g\n" % ((i,) + truth[i]))
    if cobb:
        f.write("C %d %d %.17g %.17g %.17g %.17g\n" % ((cobb["upper"], cobb["lower"], cobb["angle"]) + tuple(cobb["point"])))
