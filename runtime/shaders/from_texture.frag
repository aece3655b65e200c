#version 130
// Copies a colour and a depth texture into the view. update_rgba: 0 no
// colour texture, 1 the colour as stored, 2 an accumulation of peeled layers
// (premultiplied colour, transmittance in alpha) as premultiplied colour with
// its opacity; update_depth: the depth texture sets the fragments' depth.
uniform vec2 viewsize;
uniform int update_rgba;
uniform bool update_depth;
uniform sampler2D texrgba;
uniform sampler2D texdepth;
out vec4 fragment_colour;

const float kCompositeDepthTolerance = 2.4e-7;

void main() {
  vec2 uv = gl_FragCoord.xy / max(viewsize, vec2(1.0));
  vec4 c = vec4(0.0);
  if (update_rgba != 0) c = texture(texrgba, uv);
  if (update_rgba == 2) c.a = 1.0 - c.a;
  fragment_colour = c;
  float depth = update_depth ? texture(texdepth, uv).r : gl_FragCoord.z;
  // A composite onto the view tests its depths less-or-equal against the
  // view's own, copied through a float texture. A 24-bit window depth does
  // not always come back from that trip exactly (one step deeper, on Mesa),
  // and a translucent result lying at the very depth of the scene behind it
  // (the background, where a volume or a layer is not opaque) would then be
  // dropped whole. Four steps of a 24-bit depth keep it.
  if (update_depth && update_rgba == 2) depth = max(depth - kCompositeDepthTolerance, 0.0);
  gl_FragDepth = depth;
}
