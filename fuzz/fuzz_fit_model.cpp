// Feeds arbitrary bytes to the shape model loader: the first byte picks
// whether the rest is the model's PLY file (even) or, beside a valid cube
// model with two fitting landmarks, its ".ssm" file (odd). A loaded model's
// triangles and landmarks must name its own vertices, and its modes must
// have the mean and basis their counts announce.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "fuzz_input_file.h"
#include "models/fit_model.h"
#include "tools/headless_session.h"

namespace {

const char kCube[] =
    "ply\nformat ascii 1.0\ncomment FIT_MODEL_LM \"a\" 0\ncomment FIT_MODEL_LM \"b\" 6\n"
    "element vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 12\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
    "3 0 2 1\n3 0 3 2\n3 4 5 6\n3 4 6 7\n3 0 1 5\n3 0 5 4\n"
    "3 1 2 6\n3 1 6 5\n3 2 3 7\n3 2 7 6\n3 3 0 4\n3 3 4 7\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static headless_session* session = new headless_session;
  (void)session;
  if (size < 1) return 0;
  const bool ssm = data[0] & 1;
  wxFileName ply, side;
  const uint8_t* cube = reinterpret_cast<const uint8_t*>(kCube);
  if (ssm) {
    if (!write_fuzz_input(cube, sizeof kCube - 1, "model", ".ply", ply) ||
        !write_fuzz_input(data + 1, size - 1, "model", ".ssm", side))
      return 0;
  } else {
    if (!write_fuzz_input(data + 1, size - 1, "model", ".ply", ply)) return 0;
    const std::string ssm_path = "/dev/shm/nv_fuzz_model_" + std::to_string(getpid()) + ".ssm";
    ::unlink(ssm_path.c_str());
  }
  static fit_model* m = new fit_model;
  if (m->parse_ply_and_ssm_files(ply.GetFullPath()) == 0) {
    const fit_mesh_t& mesh = m->model;
    if (mesh.points.size() != static_cast<size_t>(mesh.point_count)) std::abort();
    for (const auto& t : mesh.triangles)
      for (int32_t i : t)
        if (i < 0 || i >= mesh.point_count) std::abort();
    for (const fit_landmark_t& f : m->fitting_landmarks)
      if (f.vertex < 0 || f.vertex >= mesh.point_count) std::abort();
    if (m->mode_count > 0 &&
        (m->ssm_mean.size() != 3 * mesh.points.size() || m->ssm_eigenvalues.size() != size_t(m->mode_count) ||
         m->ssm_basis.size() != m->ssm_mean.size() * size_t(m->mode_count)))
      std::abort();
  }
  m->clear();
  return 0;
}
