#!/usr/bin/python3
"""Times a plain numpy (and scipy.sparse) pass that splits the torus of
bench_surface_cut along the same two rings and detaches the same band, and,
in the same run, the program's split and detach; prints the ratio.

The torus: NU x NV = 1000 x 500 vertices, 1,000,000 triangles, cut along the
rings j = 0 and j = NV / 2, the band holding vertex NV / 4 x NU taken out.
The numpy pass: the triangles left of each ring (those holding a ring step
p -> u in their own order) and everything connected to them without crossing
a ring take the ring's duplicate vertices; the band of the hit vertex is
then gathered and both parts renumbered.

Usage: bench/peer_surface_cut.py [path of bench_surface_cut] [rounds]
(default build/bench/bench_surface_cut, 3 rounds).
"""
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components

NU, NV = 1000, 500


def torus():
    j, i = np.meshgrid(np.arange(NV), np.arange(NU), indexing="ij")
    u, v = 2 * np.pi * i / NU, 2 * np.pi * j / NV
    normals = np.stack([np.cos(v) * np.cos(u), np.cos(v) * np.sin(u), np.sin(v)], -1).reshape(-1, 3)
    points = normals + np.stack([3 * np.cos(u), 3 * np.sin(u), 0 * u], -1).reshape(-1, 3)
    a = (j * NU + i).ravel()
    b = (j * NU + (i + 1) % NU).ravel()
    c = ((j + 1) % NV * NU + (i + 1) % NU).ravel()
    d = ((j + 1) % NV * NU + i).ravel()
    tris = np.empty((2 * a.size, 3), np.int64)
    tris[0::2] = np.stack([a, b, c], -1)
    tris[1::2] = np.stack([a, c, d], -1)
    rings = [np.arange(NU) + r * NU for r in (0, NV // 2)]
    return points, normals, tris, rings


def member(values, keys):
    """values found among the few keys, by binary search."""
    keys = np.sort(keys)
    at = np.minimum(np.searchsorted(keys, values), len(keys) - 1)
    return keys[at] == values


def split_and_detach(points, normals, tris, rings, hit):
    n = len(points)
    t = len(tris)
    # Undirected edges and the triangles on either side of each.
    e0 = tris.ravel()
    e1 = np.roll(tris, -1, axis=1).ravel()
    lo, hi = np.minimum(e0, e1), np.maximum(e0, e1)
    key = lo * n + hi
    order = np.argsort(key)
    sk = key[order]
    same = np.nonzero(sk[1:] == sk[:-1])[0]
    ta, tb = order[same] // 3, order[same + 1] // 3
    ring_keys = []
    for r in rings:
        p, q = r, np.roll(r, -1)
        ring_keys.append(np.minimum(p, q) * n + np.maximum(p, q))
    cut = member(sk[same], np.concatenate(ring_keys))
    ta, tb = ta[~cut], tb[~cut]
    graph = coo_matrix((np.ones(ta.size, np.int8), (ta, tb)), shape=(t, t))
    _, label = connected_components(graph, directed=False)
    # Split: the side holding the directed ring steps takes the duplicates.
    total = n + sum(len(r) for r in rings)
    new_points = [points]
    new_normals = [normals]
    base = n
    directed = e0 * n + e1
    for r in rings:
        steps = r * n + np.roll(r, -1)
        left = label[np.nonzero(member(directed, steps))[0] // 3]
        pick = np.zeros(label.max() + 1, bool)
        pick[left] = True
        side = pick[label]
        m = np.zeros(total, bool)
        m[r] = True
        dup = np.full(total, -1)
        dup[r] = base + np.arange(len(r))
        sel = side[:, None] & m[tris]
        tris = np.where(sel, dup[tris], tris)
        new_points.append(points[r])
        new_normals.append(normals[r])
        base += len(r)
    points = np.concatenate(new_points)
    normals = np.concatenate(new_normals)
    # Detach the band of the hit vertex.
    holding = np.nonzero((tris == hit).any(1))[0]
    pick = np.zeros(label.max() + 1, bool)
    pick[label[holding]] = True
    region = pick[label]
    in_vertex = np.zeros(len(points), bool)
    in_vertex[tris[region].ravel()] = True
    index = np.where(in_vertex, np.cumsum(in_vertex) - 1, np.cumsum(~in_vertex) - 1)
    out_points = points[in_vertex] * 10.0
    out_normals = normals[in_vertex]
    out_tris = index[tris[region]]
    kept_points = points[~in_vertex]
    kept_tris = index[tris[~region]]
    return out_points, out_normals, out_tris, kept_points, kept_tris


def time_ours(binary):
    out = subprocess.run(
        [binary, "--benchmark_filter=BM_split_and_detach", "--benchmark_repetitions=5",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times, region = [], None
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1000.0}[b["time_unit"]]
        times.append(b["cpu_time"] * scale)
        region = b.get("region_triangles")
    return times, region


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "bench_surface_cut")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    points, normals, tris, rings = torus()
    hit = NV // 4 * NU
    peer, ours, region = [], [], None
    for _ in range(rounds):
        for _ in range(3):
            t0 = time.process_time()
            result = split_and_detach(points, normals, tris, rings, hit)
            peer.append((time.process_time() - t0) * 1000.0)
        times, region = time_ours(binary)
        ours.extend(times)
    p, o = statistics.median(peer), statistics.median(ours)
    print(f"numpy split and detach:   {p:8.1f} ms CPU (median), region {len(result[2])} triangles")
    print(f"program split and detach: {o:8.1f} ms CPU (median), region {int(region)} triangles")
    print(f"ratio program / numpy: {o / p:5.2f}")


if __name__ == "__main__":
    main()
