#version 130
// Diffuse Gouraud: light 1 and the head light at the viewer evaluated per
// vertex (surfaces are seen from inside too, so light 1 is kept signed and
// each side takes its part per fragment); light 1 passes separately so that
// only it meets the radiant shadow.
uniform mat4 modelview_matrix;
uniform mat4 modelviewproj_matrix;
uniform vec4 lighting;          // light 1 diffuse, head light diffuse, specular, ambient
uniform vec3 light1_direction;  // towards light 1, eye coordinates
#ifndef VARYING_COL
uniform vec4 surface_diffuse;
#endif
in vec3 position;
in vec3 normal;
#ifdef VARYING_COL
in vec4 colour;
#endif
out vec4 base_colour;
out float light1;     // light 1 along the normal: positive on the side the normal points to
out float head_light;
out vec4 ambient_colour;

void main() {
#ifdef VARYING_COL
  vec4 base = colour;
#else
  vec4 base = surface_diffuse;
#endif
  vec3 n = mat3(modelview_matrix) * normal;
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0, 0.0, 1.0);
  base_colour = base;
  light1 = lighting.x * dot(n, light1_direction);
  head_light = lighting.y * abs(n.z);
  ambient_colour = vec4(base.rgb * lighting.w, 0.0);
  gl_Position = modelviewproj_matrix * vec4(position, 1.0);
}
