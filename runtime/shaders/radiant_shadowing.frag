#version 130
// Radiant shadows, one view-filling pass per stage.
// 1: a depth texture (texdepth1) copied into a float red target.
// 2: each receiver pixel (its camera depth in texdepth1) taken into the
//    light's clip space by mvp_inv_mvp: black where an opaque surface lies in
//    front of it in the light's depth (texdepth2), filtered by the colour and
//    opacity of a translucent surface in front of it (texdepth3, texrgba).
// 3, 4: the result (texrgba) averaged over n pixels across and then down,
//    n the light texel's size in view pixels (the first matrix element),
//    among receivers of about the same depth.
uniform int stage;
uniform float proj33;
uniform float proj34;
uniform mat4 mvp_inv_mvp;      // camera clip space to light clip space; [0][0] the blur in stages 3, 4
uniform vec2 depth_tolerance;  // bias against opaque and against translucent blockers
uniform sampler2D texdepth1;
uniform sampler2D texdepth2;
uniform sampler2D texdepth3;
uniform sampler2D texrgba;
out vec4 fragment_colour;

const int kMaxBlur = 16;

vec4 fetch(sampler2D t, vec2 uv) {
  ivec2 size = textureSize(t, 0);
  return texelFetch(t, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0);
}

// The light a translucent surface lets through: all of it where it is
// clear, its hue (its lit colour at full brightness) where it is opaque.
vec3 transmitted(vec4 c) {
  float top = max(max(c.r, c.g), c.b);
  vec3 hue = top > 0.0 ? c.rgb / top : vec3(1.0);
  return mix(vec3(1.0), hue, clamp(c.a, 0.0, 1.0));
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (stage == 1) {
    float d = texelFetch(texdepth1, p, 0).r;
    fragment_colour = vec4(d, 0.0, 0.0, 1.0);
    return;
  }
  if (stage == 2) {
    float d = texelFetch(texdepth1, p, 0).r;
    if (d >= 1.0) {
      fragment_colour = vec4(1.0);
      return;
    }
    vec2 size = vec2(textureSize(texdepth1, 0));
    vec4 q = mvp_inv_mvp * vec4(vec3(gl_FragCoord.xy / size, d) * 2.0 - 1.0, 1.0);
    vec3 l = (q.xyz / q.w) * 0.5 + 0.5;
    vec3 light = vec3(1.0);
    if (all(greaterThanEqual(l.xy, vec2(0.0))) && all(lessThanEqual(l.xy, vec2(1.0)))) {
      if (l.z > fetch(texdepth2, l.xy).r + depth_tolerance.x) light = vec3(0.0);
      if (l.z > fetch(texdepth3, l.xy).r + depth_tolerance.y) {
        vec4 tint = fetch(texrgba, l.xy);
        // Translucent receivers come after the opaque ones' blur, which used
        // the colour channels as scratch: only the opacity is left.
        if (depth_tolerance.x == 0.0) tint.rgb = vec3(1.0);
        light *= transmitted(tint);
      }
    }
    fragment_colour = vec4(light, 1.0);
    return;
  }
  int n = clamp(int(mvp_inv_mvp[0][0] + 0.5), 0, kMaxBlur);
  ivec2 along = stage == 3 ? ivec2(1, 0) : ivec2(0, 1);
  ivec2 last = textureSize(texrgba, 0) - 1;
  float d = texelFetch(texdepth1, p, 0).r;
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (int k = -n; k <= n; ++k) {
    ivec2 s = clamp(p + along * k, ivec2(0), last);
    if (abs(texelFetch(texdepth1, s, 0).r - d) > 0.01) continue;
    sum += texelFetch(texrgba, s, 0).rgb;
    weight += 1.0;
  }
  fragment_colour = vec4(weight > 0.0 ? sum / weight : texelFetch(texrgba, p, 0).rgb, 1.0);
}
