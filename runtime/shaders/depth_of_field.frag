#version 130
// Depth of field: each pixel averages the pixels of a disc whose radius grows
// with the distance of its depth from the focal depth zbias, sampled every
// filter_inc pixels out to filter_width; passes at finer increments follow
// one another to make a wide blur from few samples.
//
// A nearer sample spreads over the pixel as far as its own blur reaches, as
// a blurred surface in front covers what lies behind it: the silhouette
// pixels of a blurred surface lie deeper than its front, nearer the focus,
// and would otherwise stay sharp among blurred neighbours. A farther sample
// counts only within the pixel's own blur, so that a sharp surface keeps its
// edge over a blurred background. Samples fade in over one step at the
// disc's edge, so that the blur grows smoothly with depth rather than
// jumping at whole steps.
uniform int filter_width;  // largest disc radius in pixels
uniform int filter_inc;    // step between samples in pixels
uniform float zscale;      // blur per unit of depth away from the focus
uniform float zbias;       // the focal depth
uniform sampler2D texrgba;
uniform sampler2D texdepth;
out vec4 fragment_colour;

const int kMaxSteps = 12;

// Disc radius in pixels at a depth.
float radius_at(float depth) { return clamp(abs(depth - zbias) * zscale, 0.0, 1.0) * float(filter_width); }

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(texrgba, 0) - 1;
  float depth = texelFetch(texdepth, p, 0).r;
  float own = radius_at(depth);
  int stride = max(filter_inc, 1);
  int steps = min(max(filter_width, 0) / stride, kMaxSteps);
  vec4 sum = texelFetch(texrgba, p, 0);
  float weight = 1.0;
  for (int j = -steps; j <= steps; ++j) {
    for (int i = -steps; i <= steps; ++i) {
      if (i == 0 && j == 0) continue;
      vec2 o = vec2(i, j) * float(stride);
      ivec2 q = clamp(p + ivec2(o), ivec2(0), last);
      float d = texelFetch(texdepth, q, 0).r;
      float reach = d < depth ? max(own, radius_at(d)) : own;
      float w = clamp((reach - length(o)) / float(stride) + 0.5, 0.0, 1.0);
      sum += w * texelFetch(texrgba, q, 0);
      weight += w;
    }
  }
  fragment_colour = sum / weight;
}
