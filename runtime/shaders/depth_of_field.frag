#version 130
// Depth of field: each pixel averages the pixels of a disc whose radius grows
// with the distance of its depth from the focal depth zbias, sampled every
// filter_inc pixels out to filter_width; passes at finer increments follow
// one another to make a wide blur from few samples.
uniform int filter_width;  // largest disc radius in pixels
uniform int filter_inc;    // step between samples in pixels
uniform float zscale;      // blur per unit of depth away from the focus
uniform float zbias;       // the focal depth
uniform sampler2D texrgba;
uniform sampler2D texdepth;
out vec4 fragment_colour;

const int kMaxSteps = 12;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(texrgba, 0) - 1;
  float blur = clamp(abs(texelFetch(texdepth, p, 0).r - zbias) * zscale, 0.0, 1.0);
  int stride = max(filter_inc, 1);
  int steps = min(max(filter_width, 0) / stride, kMaxSteps);
  float radius = blur * float(filter_width);
  vec4 sum = vec4(0.0);
  float weight = 0.0;
  for (int j = -steps; j <= steps; ++j) {
    for (int i = -steps; i <= steps; ++i) {
      vec2 o = vec2(i, j) * float(stride);
      if (length(o) > radius && (i != 0 || j != 0)) continue;
      sum += texelFetch(texrgba, clamp(p + ivec2(o), ivec2(0), last), 0);
      weight += 1.0;
    }
  }
  fragment_colour = sum / weight;
}
