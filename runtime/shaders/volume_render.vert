#version 130
// One slice of the volume: eye-space positions in attribute 0, volume
// texture coordinates in attribute 1. What is the same for a whole slice, or
// affine in the position, is worked out here once per vertex.
uniform mat4 proj_matrix;
uniform float slice_skip;
uniform vec3 pz;
uniform vec3 gradient_x;
uniform vec3 gradient_y;
uniform vec3 gradient_z;
uniform vec3 light1_direction;
uniform int direct_light_reads;   // 0: every light read filtered
uniform float slice_origin;       // dot(pz, p) / pz.z of the pass's first slice
in vec3 position;
in vec3 normal;
out vec3 volume_coord;
out vec3 eye_at;
flat out vec3 slab;
// The number of the slice, counted from the pass's first: the same at every
// vertex of it, whichever the rasteriser takes.
flat out float own_slab;
#ifdef RADIANT_SHADOWS
out vec4 light1_at;
flat out int own_pixel;

// Where the ray from p towards the light meets the previous slice, in clip
// space; e is the step to that slice along the view. Affine in p, so the
// rasteriser's interpolation gives each fragment its own point. `own`: 1
// when the ray runs along the slice, 2 when the point lies straight behind
// p in an orthographic view, at the centre of p's own texel.
vec4 light_point(vec3 p, vec3 light, vec3 e, out int own) {
  if (dot(e, light) < 0.0) e = -e;
  float along = dot(light, e);
  vec3 step = light * (along < 1e-6 ? 0.0 : dot(e, e) / along);
  bool orthographic = proj_matrix[0][3] == 0.0 && proj_matrix[1][3] == 0.0 && proj_matrix[2][3] == 0.0 &&
                      proj_matrix[2][0] == 0.0 && proj_matrix[2][1] == 0.0;
  own = along < 1e-6 ? 1 : direct_light_reads != 0 && orthographic && step.x == 0.0 && step.y == 0.0 ? 2 : 0;
  return proj_matrix * vec4(p + step, 1.0);
}
#endif

void main() {
  volume_coord = normal;
  eye_at = position;
  own_slab = pz.z != 0.0 ? floor((dot(pz, position) / pz.z - slice_origin) / abs(pz.z) + 0.5) : 0.0;
  slab = pz.z != 0.0 ? -(pz.x * gradient_x + pz.y * gradient_y + pz.z * gradient_z) * slice_skip / pz.z : vec3(0.0);
#ifdef RADIANT_SHADOWS
  vec3 e = pz.z != 0.0 ? pz * (pz.z * pz.z / dot(pz, pz)) : vec3(0.0, 0.0, 1.0);
  light1_at = light_point(position, light1_direction, e, own_pixel);
#endif
  gl_Position = proj_matrix * vec4(position, 1.0);
}
