#!/usr/bin/python3
"""Volume programs' uniforms computed with numpy from the view and volume
given on the command line as name=comma-separated values; prints one line
per uniform: its name and its values."""
import math
import sys

import numpy as np

QUALITY = {0: (0, 4, 6), 1: (0, 2, 4), 2: (2, 2, 4), 3: (0, 1, 2), 4: (2, 1, 2),
           5: (0, 0.5, 1), 6: (2, 0.5, 1), 7: (2, 0.5, 6)}


def main():
    a = {}
    for arg in sys.argv[1:]:
        k, v = arg.split("=")
        a[k] = np.array([float(x) for x in v.split(",")])
    modelview = a["modelview"].reshape(4, 4).T   # column-major input
    model = a["model"].reshape(4, 4).T
    W, H, F = a["size"]
    sx, sy, sz = a["voxel"]
    m, n = a["reduction"]
    light = a["light"]
    front, back, spec, ambient = a["lighting"]
    shadows = a["shadows"][0] != 0
    brightness, gradient, clarity, wetness, occlusion = a["resources"]
    lo, hi = a["box"][:3], a["box"][3:]
    interp, skip, steps = QUALITY[int(a["quality"][0])]

    d = np.array([0.0, 0.0, 1.0])
    light2 = np.array([0.0, 0.0, 1.0])
    behind = shadows and light[2] < 0 and front > 0
    if behind:
        light2 = -light2
    if shadows and front > 0:
        ang = abs(math.degrees(math.acos(light[2])))
        w = 0.0 if ang < 60 else 1.0 if ang > 120 else (ang - 60) / 60
        d = w * light + light2
        d /= np.linalg.norm(d)
        skip /= abs(d[2])
        steps = round(steps / abs(d[2]))
    v = m * (sx + sy) / 2
    s = v * skip * (-1 if behind else 1)
    scale = 1 + brightness / 200 if shadows else 1
    inv = np.linalg.inv(modelview @ model)
    size = np.array([W * sx, H * sy, F * sz])

    def tex_step(e):
        p0 = inv @ np.array([0, 0, 0, 1.0])
        p1 = inv @ np.append(e, 1.0)
        return (p0[:3] - p1[:3]) / size

    gx, gy, gz = (tex_step(np.eye(3)[k] * v) for k in range(3))
    out = [
        ("interpolation", [interp]), ("slice_skip", [skip]), ("slice_steps", [steps]),
        ("lighting", [front * scale, back * scale, spec, ambient]),
        ("light1_direction", light), ("light2_direction", light2),
        ("gradient_x", gx), ("gradient_y", gy), ("gradient_z", gz),
        ("gradient_threshold", [(0.01 + 0.0099 * gradient) * math.sqrt((m * n) ** (1 / 3))]),
        ("gradient_clarity", [clarity * 4 / 100]), ("wetness", [wetness / 100]),
        ("pz", s * np.array([d[0] / d[2], d[1] / d[2], 1.0])), ("occlusion", [occlusion]),
        ("front_planes", np.where(gz > 0, lo, hi)), ("back_planes", np.where(gz > 0, hi, lo)),
        ("spacing", [s]),
    ]
    for name, values in out:
        print(name, " ".join(repr(float(x)) for x in values))


main()
