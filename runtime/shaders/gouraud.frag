#version 130
uniform bool depth_peeling;
uniform bool radiant_shadows;
uniform bool ambient_occlusion;
uniform sampler2D texdepth0;   // depth of the opaque scene
uniform sampler2D texdepth1;   // depth of the layer peeled last
uniform sampler2D texshadow;   // light reaching each pixel, coloured by translucent surfaces
uniform sampler2D texambient;  // ambient occlusion of each pixel, 0 (open) to 1
in vec4 base_colour;
in float light1;
in float head_light;
in vec4 ambient_colour;
out vec4 fragment_colour;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (depth_peeling) {
    // Keep the layer in front of the opaque scene, behind the one peeled last.
    if (gl_FragCoord.z >= texelFetch(texdepth0, p, 0).r) discard;
    if (gl_FragCoord.z <= texelFetch(texdepth1, p, 0).r) discard;
  }
  // The interpolated light falls to zero where the surface turns away from
  // light 1, as the shadow begins: the shadow's edge meets no light to cut.
  vec3 lit = vec3(max(gl_FrontFacing ? light1 : -light1, 0.0));
  if (radiant_shadows) lit *= texelFetch(texshadow, p, 0).rgb;
  vec3 ambient = ambient_colour.rgb;
  if (ambient_occlusion) ambient *= 1.0 - texelFetch(texambient, p, 0).r;
  vec3 c = base_colour.rgb * (lit + head_light) + ambient;
  float a = base_colour.a;
  // A peeled layer: premultiplied colour, transmittance in alpha.
  fragment_colour = depth_peeling ? vec4(clamp(c, 0.0, 1.0) * a, 1.0 - a) : vec4(c, a);
}
