// Feeds arbitrary bytes to the reference object's readers: the first byte
// picks the PLY reader (even) or the VRML reader (odd), the rest is the file.
// An accepted mesh must have triangles whose corners are all among its
// points, and it must build into a surface without fault; a refused one
// leaves the object empty.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input_file.h"
#include "models/wrl_object.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static headless_session* session = new headless_session;
  (void)session;
  if (size < 1) return 0;
  const bool vrml = data[0] & 1;
  wxFileName name;
  if (!write_fuzz_input(data + 1, size - 1, "refobj", vrml ? ".wrl" : ".ply", name)) return 0;
  wrl_object w;
  const int result = vrml ? w.parse_wrl_file(name.GetFullPath()) : w.parse_ply_file(name.GetFullPath());
  if (result == 1) {
    if (w.triangles.empty() || w.points.empty()) std::abort();
    for (const auto& t : w.triangles)
      for (int32_t i : t)
        if (i < 0 || static_cast<size_t>(i) >= w.points.size()) std::abort();
    for (const wrl_curve_t& c : w.curves)
      if (c.points.size() != c.normals.size() || c.points.size() < 2) std::abort();
    surface_interp s(0);
    w.make_surface(s);
  } else if (!w.points.empty() || !w.triangles.empty()) {
    std::abort();
  }
  return 0;
}
