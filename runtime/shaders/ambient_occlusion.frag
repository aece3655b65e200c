#version 130
// Ambient occlusion by growing cones, one view-filling pass per stage.
// 1: the receivers' camera depth (texred2) copied into a float red target.
// 2: how far the nearest occluder lies in front of each pixel, 0 to start.
// 3, 4: one step: each pixel takes the occluders of its eight neighbours
//    filter_offset pixels away, each as a cone rising by one offset_scale
//    per step, counting those in front of it by up to depth_range; eye
//    depths come from the window depths (texred2) through proj33, proj34.
// 5: the occlusion, 0 open to 1 shut, from that distance against the unit
//    depth_range, over three by three pixels.
uniform int stage;
uniform float proj33;
uniform float proj34;
uniform float depth_range;
uniform float current_depth;   // negative in an orthographic view, whose base lies behind the eye
uniform float filter_offset;
uniform float offset_scale;
uniform sampler2D texred1;
uniform sampler2D texred2;
out vec4 fragment_colour;

const float kSlope = 1.0;
const ivec2 kNeighbours[8] = ivec2[8](ivec2(-1, -1), ivec2(0, -1), ivec2(1, -1), ivec2(-1, 0), ivec2(1, 0),
                                     ivec2(-1, 1), ivec2(0, 1), ivec2(1, 1));

// Distance in front of the eye of a window depth.
float eye_distance(float d) {
  float ndc = d * 2.0 - 1.0;
  if (current_depth < 0.0) return (proj34 - ndc) / proj33;
  return proj34 / (ndc + proj33);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(texred2, 0) - 1;
  if (stage == 1) {
    fragment_colour = vec4(texelFetch(texred2, p, 0).r, 0.0, 0.0, 1.0);
    return;
  }
  if (stage == 2) {
    fragment_colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  float d = texelFetch(texred2, p, 0).r;
  if (stage == 5) {
    float sum = 0.0, count = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        ivec2 s = clamp(p + ivec2(dx, dy), ivec2(0), last);
        if (texelFetch(texred2, s, 0).r >= 1.0) continue;
        sum += texelFetch(texred1, s, 0).r;
        count += 1.0;
      }
    float gap = count > 0.0 && d < 1.0 ? sum / count : 0.0;
    fragment_colour = vec4(gap / (gap + 2.0 * max(depth_range, 1e-6)), 0.0, 0.0, 1.0);
    return;
  }
  float gap = texelFetch(texred1, p, 0).r;
  if (d >= 1.0) {
    fragment_colour = vec4(gap, 0.0, 0.0, 1.0);
    return;
  }
  float z = eye_distance(d);
  int reach = int(filter_offset + 0.5);
  for (int k = 0; k < 8; ++k) {
    ivec2 dir = kNeighbours[k];
    ivec2 s = clamp(p + dir * reach, ivec2(0), last);
    float ds = texelFetch(texred2, s, 0).r;
    if (ds >= 1.0) continue;
    float cone = eye_distance(ds) - texelFetch(texred1, s, 0).r + kSlope * offset_scale * length(vec2(dir));
    float in_front = z - cone;
    if (in_front <= depth_range) gap = max(gap, in_front);
  }
  fragment_colour = vec4(gap, 0.0, 0.0, 1.0);
}
