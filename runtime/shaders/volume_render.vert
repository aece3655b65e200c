#version 130
// One slice through the volume: eye-space positions in attribute 0, volume
// texture coordinates in attribute 1.
uniform mat4 proj_matrix;
in vec3 position;
in vec3 normal;
out vec3 volume_coord;
out vec3 eye_position;

void main() {
  volume_coord = normal;
  eye_position = position;
  gl_Position = proj_matrix * vec4(position, 1.0);
}
