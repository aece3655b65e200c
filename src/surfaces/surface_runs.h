// How a surface build shares its work among threads, worked out from the
// work and the spare CPUs alone (surface_runs.cpp), and the shortcut of
// the check that a run's replay started it from the right nodes.
#pragma once

#include <cstdint>

// Runs of slabs for `asked` runs (negative: one per spare CPU beyond the
// calling thread's, no more than the layers are worth) over so many planes
// and layers; at least 1.
int tiling_runs_for_work(int asked, int spare, int32_t planes, int32_t layers);

// Threads for the normals and smoothing of a mesh of so many triangles:
// `asked` when not negative, else one per spare CPU beyond the calling
// thread's; never more than the mesh is worth, at least 1.
int mesh_threads_for_work(int asked, int32_t triangles, int spare);

// Node columns x0..x1 and rows j0..j1 (empty when x0 > x1 or j0 > j1).
struct node_box {
  int x0 = 1, x1 = 0, j0 = 1, j1 = 0;
};

// The nodes inside both boxes.
inline node_box box_within(const node_box& a, const node_box& b) {
  return {a.x0 > b.x0 ? a.x0 : b.x0, a.x1 < b.x1 ? a.x1 : b.x1, a.j0 > b.j0 ? a.j0 : b.j0,
          a.j1 < b.j1 ? a.j1 : b.j1};
}

// A layer leaves the nodes outside its box at the outside value. A node's
// value was set in the layer being tiled or the one before, its previous
// value in one of the two before those: when the 14 neighbours of node
// (x, j), columns x - 1 to x + 1 and rows j - 2 to j + 2, all lie inside
// the boxes of those four layers (`inside`), none of them is outside, and
// the run check can leave the node out.
inline bool neighbours_inside(const node_box& inside, int x, int j) {
  return x - 1 >= inside.x0 && x + 1 <= inside.x1 && j - 2 >= inside.j0 && j + 2 <= inside.j1;
}
