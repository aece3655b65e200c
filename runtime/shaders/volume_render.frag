#version 130
// One slice of the volume. A sample's value gives its colour and opacity
// through the transfer function; where the value changes fast enough the
// sample is shaded as a surface whose normal is the gradient, read from the
// texture of per-texel central differences built with the volume texture.
//
// A software rasteriser (llvmpipe) runs every line of a program for every
// fragment, with the lanes that a branch does not take masked, and a loop's
// body at least once: only a loop's further passes and code left out of a
// program save work. A loop that tests its end before each pass runs its
// body once more than it passes, every lane masked (a whole sample's work on
// every slice for nothing): the loops here test it after each pass. So the
// slices along the view (the program without light buffers) have no code of
// the tilted slices, and each sample is sampled, read from the tables and
// shaded in one place.
//
// Output: premultiplied colour and the slice's transmittance (1 - opacity)
// in alpha. Front to back the target blends (DST_ALPHA, ONE; DST_ALPHA,
// ZERO), back to front (ONE, SRC_ALPHA; ZERO, SRC_ALPHA); either way the
// target's alpha is the product of the slices' transmittances.
//
// With RADIANT_SHADOWS the light of lights 1 and 2 comes from the light
// buffer of the previous slice (red and green) and what passes goes to
// fragment_data1. Light 1 is read where its ray through this sample crossed
// that slice, softened; light 2, the head light, shines from the eye along
// the view, so what reaches a sample is what the eye sees through in front
// of it: the transmittance carried at the fragment's own texel, one fetch;
// with OPAQUE_SHADOWS fragment_data2 carries the light that reaches the opaque
// scene through the volume, and the depth written is the opaque scene's,
// moved forward to the first all but opaque sample. Without shadows no
// depth is written, so that a stencil test can reject fragments before the
// program runs.
uniform mat4 proj_matrix;
uniform int interpolation;        // 0 linear, 2 cubic sampling
uniform float slice_skip;         // slice spacing in voxels
uniform float slice_steps;        // one sample per slice, slice_steps / slice_skip when that is 3 or more
uniform vec4 lighting;            // front light, back light, specular, ambient
uniform vec3 light1_direction;    // towards the lights, eye space
uniform vec3 light2_direction;
uniform vec3 gradient_x;          // texture steps of one voxel along the eye's -x, -y, -z
uniform vec3 gradient_y;
uniform vec3 gradient_z;
uniform float gradient_threshold; // weakest gradient that is shaded
uniform float gradient_clarity;   // how far weak gradients fade out
uniform float wetness;            // sharper, stronger highlights
uniform bool no_shade_opaque;     // opaque samples keep their colour
uniform vec3 pz;                  // eye-space step to the next slice along the slicing direction
uniform int occlusion;            // softening of the light buffers, target pixels
uniform vec3 front_planes;        // the render box, texture space
uniform vec3 back_planes;
uniform vec4 reslice_plane;       // keeps t with dot(xyz, t) <= w
uniform vec3 landmark;            // crop ellipsoid: centre and semi-axes, negative: outside kept
uniform vec3 landmark_radius;
uniform float grid_origin;        // eye depth of a sample of tilted slices (see main)
uniform float slice_origin;       // dot(pz, p) / pz.z of the pass's first slice (see main)
uniform vec3 ray_rate;            // pixel_ray_slabs' (x, y) as affine functions of the pixel's
uniform vec3 ray_offset;          // window position (x, y, 1), set once per pass
uniform sampler3D texdata;        // value, and crop mask in two-channel textures
uniform sampler2D texdepth;       // depth of the opaque scene
uniform sampler1D texmap1;        // value to colour and opacity
uniform sampler1D texmat;         // value to roughness, metallic, anisotropy
uniform sampler3D texgradient;    // per texel v(i + 1) - v(i - 1) per axis as 2 d + 511 in 10 bits
#ifdef RADIANT_SHADOWS
uniform sampler2D texlight;       // lights 1 and 2 in red and green
out vec4 fragment_data1;
#endif
#ifdef OPAQUE_SHADOWS
uniform sampler2D texlight3;
out vec4 fragment_data2;
#endif
in vec3 volume_coord;
in vec3 eye_at;                   // the fragment's point on its slice, eye space
flat in vec3 slab;                // the slab a slice stands for, texture space
flat in float own_slab;           // the slice's number from the pass's first
#ifdef RADIANT_SHADOWS
in vec4 light1_at;                // clip-space point read in the light buffers
flat in int own_pixel;            // how the point lies to the fragment (light_from)
#endif
out vec4 fragment_colour;

#if defined(CLASSIFY_EMPTY) || defined(KEEP_DEPTH)
// Per brick of the volume texture, 1 where a sample taken for a fragment
// within it can read a value the transfer function shows.
uniform sampler3D texoccupancy;

// The three programs that draw a slice carrying light through empty space
// (classifying, carrying, full) each name every texture of the three, so
// that switching between them leaves the bound textures as they are: the
// software rasteriser otherwise finishes the slice's drawing so far at each
// switch, as a light buffer it samples was drawn into before. Never true.
bool no_texture_bound() {
  int size = textureSize(texdata, 0).x + textureSize(texdepth, 0).x + textureSize(texmap1, 0) +
             textureSize(texmat, 0) + textureSize(texgradient, 0).x + textureSize(texoccupancy, 0).x;
#ifdef RADIANT_SHADOWS
  size += textureSize(texlight, 0).x;
#endif
#ifdef OPAQUE_SHADOWS
  size += textureSize(texlight3, 0).x;
#endif
  return size < 0;
}
#endif

// Cubic sampling as eight linear fetches: the weights g and points h of the
// B-spline about c per axis.
void bspline(vec3 c, vec3 size, out vec3 g0, out vec3 g1, out vec3 h0, out vec3 h1) {
  vec3 x = c * size - 0.5;
  vec3 i = floor(x);
  vec3 f = x - i;
  vec3 f2 = f * f, f3 = f2 * f;
  vec3 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
  vec3 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  vec3 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  vec3 w3 = f3 / 6.0;
  g0 = w0 + w1, g1 = w2 + w3;
  h0 = (i - 0.5 + w1 / g0) / size;
  h1 = (i + 1.5 + w3 / g1) / size;
}

// Linear sampling (one fetch at c with weight 1), or cubic (eight weighted
// fetches). How the choice is written sets the speed on a software
// rasteriser (measured with llvmpipe, quality "High, linear", with light
// buffers): one fetch per pass of a loop whose point and weight are selected
// ran fastest; the linear fetch and a cubic one both in the loop's body took
// 1.3 times as long, the linear fetch followed by cubic sampling in a branch
// 2.2 times.
//
// LINEAR_SAMPLING builds the program for linear sampling alone: one fetch,
// without the cubic weights, which the rasteriser would work out anyway
// (as NO_GRADIENT_FADE leaves out the fading of weak gradients and
// ONE_SAMPLE_PER_SLICE the blending of several samples per slice).
vec4 filtered(sampler3D s, vec3 c) {
#ifdef LINEAR_SAMPLING
  return texture(s, c);
#else
  vec3 g0, g1, h0, h1;
  bspline(c, vec3(textureSize(s, 0)), g0, g1, h0, h1);
  int fetches = interpolation == 0 ? 1 : 8;
  vec4 r = vec4(0.0);
  int k = 0;
  do {
    vec3 corner = vec3(float(k & 1), float((k >> 1) & 1), float(k >> 2));
    vec3 w = fetches == 1 ? vec3(1.0) : mix(g0, g1, corner);
    vec3 p = fetches == 1 ? c : mix(h0, h1, corner);
    r += w.x * w.y * w.z * texture(s, p);
  } while (++k < fetches);
  return r;
#endif
}

// Value and crop mask.
vec2 sample_at(vec3 c) { return filtered(texdata, c).rg; }

// The value's differences across one mean voxel along the eye's x, y and z:
// value(c + gradient_k) - value(c - gradient_k) = 2 dot(texture gradient,
// gradient_k) to first order, the texture gradient being the texel
// differences (d / 2 per texel, d / 255 in values) times the texels per unit.
vec3 eye_gradient(vec3 c) {
  vec3 code = filtered(texgradient, c).rgb;
  vec3 t = (code * 1023.0 - 511.0) / 1020.0 * vec3(textureSize(texgradient, 0));
  return 2.0 * vec3(dot(t, gradient_x), dot(t, gradient_y), dot(t, gradient_z));
}

// Texel coordinate of an 8-bit value in the 256-entry tables.
float table_coord(float v) { return (v * 255.0 + 0.5) / 256.0; }

// Within the render box and kept by the crops. NO_CROP builds the program
// for crops that keep the whole box: the box alone is tested.
bool kept(vec3 c) {
  vec3 lo = min(front_planes, back_planes), hi = max(front_planes, back_planes);
  if (any(lessThan(c, lo)) || any(greaterThan(c, hi))) return false;
#ifdef NO_CROP
  return true;
#else
  if (dot(reslice_plane.xyz, c) > reslice_plane.w) return false;
  vec3 q = (c - landmark) / landmark_radius;
  bool inside = dot(q, q) <= 1.0;
  return landmark_radius.x > 0.0 ? inside : !inside;
#endif
}

#ifdef RADIANT_SHADOWS
// The light buffer where the ray towards the light meets the previous slice,
// softened over `occlusion` pixels: five linear reads about the point that
// the vertex program projects. own 1: the ray runs along the slice, the
// fragment's own texel is read, unsoftened; own 2: the point is the centre of
// the fragment's own texel, where each linear read of a whole-texel offset
// is that one texel. One set of reads serves every case: the software
// rasteriser would run the reads of every case for every fragment.
vec4 light_from(sampler2D buffer, vec4 at, int own) {
  vec2 size = vec2(textureSize(buffer, 0));
  vec2 uv = own == 0 ? at.xy / at.w * 0.5 + 0.5 : (floor(gl_FragCoord.xy) + 0.5) / size;
  vec2 o = own == 1 || occlusion <= 0 ? vec2(0.0) : float(occlusion) * 0.5 / size;
  return (texture(buffer, uv) * 2.0 + texture(buffer, uv + vec2(o.x, 0.0)) + texture(buffer, uv - vec2(o.x, 0.0)) +
          texture(buffer, uv + vec2(0.0, o.y)) + texture(buffer, uv - vec2(0.0, o.y))) / 6.0;
}
#endif

// The opaque scene's depth at this fragment. FAR_SCENE_DEPTH builds the
// program for a scene of which nothing lies in front of the volume's
// farthest point, so that it hides no fragment of a slice: its depth is
// taken as the far plane, which hides none either, without a fetch.
float scene_depth() {
#ifdef FAR_SCENE_DEPTH
  return 1.0;
#else
  return texelFetch(texdepth, ivec2(gl_FragCoord.xy), 0).r;
#endif
}

// Slices tilted towards the light cross each view ray at depths that drift
// from pixel to pixel; a sample on the slice would meet a face at a depth
// that drifts the same way and jumps back where the next slice takes over.
// Instead each slice samples the ray at the depths of one fixed grid along
// the view, every slice_spacing / samples in eye z from grid_origin, those
// that fall in its slab (between the planes halfway to its neighbours): each
// ray is sampled at the same depths as with slices along the view, whose
// first slice lies half a spacing behind the render box's nearest corner
// (grid_origin is set to match). Orthographic views put
// exactly `samples` grid depths in every slab, perspective ones (whose slabs
// are a little longer or shorter along a ray than a grid step) one more or
// less where the drift adds up to a step. Each grid depth belongs to the
// slab whose slice lies nearest its point on the pixel's ray; the point and
// the slab's number are worked out from the pixel's centre and uniforms
// alone, the same on every slice, so that along each ray every grid depth is
// taken by exactly one slice: neither twice nor by none, which would draw a
// line across a face where the two slabs disagree.
bool orthographic_view() {
  return proj_matrix[0][3] == 0.0 && proj_matrix[1][3] == 0.0 && proj_matrix[2][3] == 0.0;
}

// The window depth of eye depth z, and back: the view's projections
// (frustum or box) give clip z and w from eye z alone.
float depth_of(float z) {
  return (proj_matrix[2][2] * z + proj_matrix[3][2]) / (proj_matrix[2][3] * z + proj_matrix[3][3]) * 0.5 + 0.5;
}
float eye_z_of(float depth) {
  float n = depth * 2.0 - 1.0;
  return (proj_matrix[3][2] - n * proj_matrix[3][3]) / (n * proj_matrix[2][3] - proj_matrix[2][2]);
}

// Along the ray through the centre of this fragment's pixel (a frustum or
// a box projection), the point at eye depth z is z d + e, and the number of
// the slab that holds it (counted from the pass's first slice, before
// rounding) is z x + y: returns (x, y). Both are affine in the pixel's
// window position, their coefficients worked out once per pass; every
// slice computes them alike from the pixel alone.
vec2 pixel_ray_slabs() {
  vec3 f = vec3(gl_FragCoord.xy, 1.0);
  return vec2(dot(ray_rate, f), dot(ray_offset, f));
}

// The colour of a sample of colour rgb at texture point at with value v,
// lit by lights 1 and 2 as they reach it. A clear sample adds nothing
// whatever its shading: it is neither shaded nor faded and needs no
// gradient. Where the gradient fades samples out, a (the sample's opacity)
// is faded with it.
vec3 shaded(vec3 rgb, vec3 at, float v, float light1, float light2, bool visible, inout float a) {
  vec3 lit = rgb * mix(light1, 1.0, lighting.w);
  if (visible && a > 0.0) {
    vec3 g = eye_gradient(at);
    float strength = length(g);
#ifndef NO_GRADIENT_FADE
    if (gradient_clarity > 0.0)
      a *= pow(clamp(strength / max(gradient_threshold, 1e-6), 1e-3, 1.0), gradient_clarity);
#endif
    if (strength > gradient_threshold && !(no_shade_opaque && a >= 1.0)) {
      vec3 n = g / strength;  // towards lower values, eye space
      if (n.z < 0.0) n = -n;
      vec3 m = texture(texmat, table_coord(v)).rgb;
      float diffuse = lighting.x * light1 * max(dot(n, light1_direction), 0.0) +
                      lighting.y * light2 * max(dot(n, light2_direction), 0.0);
      float shininess = mix(80.0, 5.0, m.r) * (1.0 + 4.0 * wetness);
      vec3 h = normalize(light1_direction + vec3(0.0, 0.0, 1.0));
      float specular = lighting.z * (1.0 + 2.0 * wetness) * light1 * pow(max(dot(n, h), 0.0), shininess);
      lit = rgb * (lighting.w + diffuse) + mix(vec3(1.0), rgb, m.g) * specular;
    }
  }
  return lit;
}

// Empty space: a fragment whose samples all read clear values adds no
// colour and passes the light on as it came. CLASSIFY_EMPTY builds the
// program that keeps (and so marks in the stencil) the other fragments of a
// slice, from the bricks' occupancy; CARRY_LIGHT the one that then carries
// the light through the unmarked ones, the full program drawing the marked
// ones alone. A discard would spare next to nothing of the program after
// it; the stencil test spares the whole program, but the software
// rasteriser makes it before the program only for one that writes no
// depth: in a pass whose slices leave the depth as it is, both programs
// leave it out (KEEP_DEPTH). The classifying program's main is its own, at
// the end.
#ifdef CLASSIFY_EMPTY
#define main slice_main
#endif
#if defined(ONE_SAMPLE_PER_SLICE) && !defined(RADIANT_SHADOWS)
// Without light buffers, one sample per slice (every quality but the very
// high): the sample is the fragment's own point, shaded once. The general
// program below gives the same values through its loops, whose bookkeeping
// the software rasteriser would run for every fragment.
void main() {
  vec3 c = volume_coord;
  float opaque_depth = scene_depth();
  bool hidden = gl_FragCoord.z > opaque_depth;
  bool visible = kept(c) && !hidden;
  if (!visible) discard;
  vec2 s = sample_at(c);
  vec4 tf = texture(texmap1, table_coord(s.r));
  float alpha = 1.0 - pow(1.0 - tf.a * (1.0 - s.g), slice_skip);
  vec3 lit = shaded(tf.rgb, c, s.r, 1.0, 1.0, visible, alpha);
  fragment_colour = vec4(alpha * lit, 1.0 - alpha);
}
#else
void main() {
  vec3 c = volume_coord;
  float opaque_depth = scene_depth();
  bool hidden = gl_FragCoord.z > opaque_depth;
#if defined(RADIANT_SHADOWS) && !defined(SLICES_ALONG_VIEW)
  bool tilted = pz.x != 0.0 || pz.y != 0.0;
#else
  // Without light buffers, or with a light within 60 degrees of the view
  // (SLICES_ALONG_VIEW: pz.x and pz.y are 0), the slices lie along the
  // view; the tilted slices' code is left out of this program rather than
  // skipped, which the software rasteriser would not do.
  const bool tilted = false;
#endif
  bool visible = (tilted || kept(c)) && !hidden;
#ifndef RADIANT_SHADOWS
  if (!visible) discard;
#endif

  // One sample per slice: the slices are the sampling distance. Only a ratio
  // of 3 or more (the very high quality) asks for samples between them.
#ifdef ONE_SAMPLE_PER_SLICE
  const int samples = 1;
#else
  float ratio = slice_steps / max(slice_skip, 1e-3);
  int samples = ratio < 3.0 ? 1 : int(clamp(floor(ratio + 0.5), 1.0, 16.0));
#endif
  int count = samples, first = 0, layer = 0;
  float step = 0.0, opaque_z = 0.0, path = 1.0;
  // Along the ray the texture point moves by `along` per grid step from
  // the slice's point, which lies `from` steps past grid_origin.
  vec3 along = vec3(0.0);
  float from = 0.0;
  if (tilted) {
    float spacing = abs(pz.z);
    step = spacing / float(samples);
    // gradient_k is a texture step of spacing / slice_skip along the eye's
    // -k. An orthographic ray runs along z; a perspective one through the
    // eye, its point at depth z being eye_at z / eye_at.z.
    float per_unit = max(slice_skip, 1e-6) / spacing;
    if (orthographic_view())
      along = -gradient_z * (per_unit * step);
    else
      along = -(eye_at.x * gradient_x + eye_at.y * gradient_y + eye_at.z * gradient_z) * (per_unit * step / eye_at.z);
    // The grid depths this slice's slab holds along the pixel's ray: those
    // whose slab number rounds to its own. The bounds between slabs are
    // worked out from the pixel and the bound's number alone, so that the
    // two slabs on either side of one find the same grid depth there.
    float own = own_slab;
    vec2 ray = pixel_ray_slabs();
    float rate = ray.x * step, at_origin = ray.x * grid_origin + ray.y;  // slab number of grid depth g: g rate + at_origin
    float near_bound = (own - 0.5 - at_origin) / rate, far_bound = (own + 0.5 - at_origin) / rate;
    if (rate == 0.0) {
      count = 0;  // a ray along the slabs, which the slicing direction never gives
    } else if (rate > 0.0) {
      first = int(ceil(near_bound));
      count = int(ceil(far_bound)) - first;
    } else {
      first = int(floor(far_bound)) + 1;
      count = int(floor(near_bound)) + 1 - first;
    }
    count = clamp(count, 0, 2 * samples + 1);
    layer = int(floor(float(first) / float(samples)));
    from = (eye_at.z - grid_origin) / step;
    opaque_z = eye_z_of(opaque_depth) - grid_origin;
  }

  // The samples: values, colours and opacities. With one sample per slice
  // (every quality but the very high) each sample is kept, at most three
  // (a perspective slab may hold two grid depths where its neighbours hold
  // one), to be shaded on its own below; with several they are blended and
  // shaded once.
  float transmit = 1.0;
  vec3 colour = vec3(0.0);
  float weight = 0.0;
  float v = 0.0;
  vec3 shade_at = c;
  // The grid depth of the sample that made the slice all but opaque: on
  // tilted slices that is where the ray met it, not the slice's own point.
  float opaque_at = from;
  // A hidden or cropped fragment takes no sample.
  int fetches = visible ? count : 0;
  // On tilted slices the sample that is shaded and gives the material is
  // the one that took the most of the ray: where the ray meets a face, the
  // same grid depth for every pixel, however many depths the pixel's slab
  // holds. Otherwise the middle one.
  float most = -1.0;
  float took_even = 0.0, took_odd = 0.0;
#ifdef ONE_SAMPLE_PER_SLICE
  // Each sample is shaded as it is taken (below), lit by what the previous
  // slice passed on, read first.
  float light1 = 1.0, light2 = 1.0;
#ifdef RADIANT_SHADOWS
  vec4 own_light = texelFetch(texlight, ivec2(gl_FragCoord.xy), 0);
  vec4 through = own_pixel == 1 ? own_light : light_from(texlight, light1_at, own_pixel);
  light2 = own_light.g;
#endif
  vec3 sum = vec3(0.0);
  float passed = 1.0;
#else
  int taken_n = 0;
  vec3 at0 = c, at1 = c, at2 = c;
  vec4 tf0 = vec4(0.0), tf1 = vec4(0.0), tf2 = vec4(0.0);  // colour, and opacity over the slab
  vec2 vg0 = vec2(0.0), vg1 = vec2(0.0), vg2 = vec2(0.0);  // value, grid depth
#endif
  // Grid depths rise towards the viewer: a tilted slice takes its samples
  // nearest first, as the eye meets them.
  int k = 0;
  do {
    vec3 at = c + slab * ((float(k) + 0.5) / float(samples) - 0.5);
    int grid = first + count - 1 - k;
    // A fragment with no sample to take runs the pass with its lane masked.
    bool take = k < fetches;
    if (tilted) {
      float g = float(grid);
      at = c + along * (g - from);
      take = take && kept(at) && !(g * step < opaque_z);
      if (take && transmit >= 0.01) opaque_at = g;
    }
    if (take) {
#ifdef CARRY_LIGHT
    // Clear samples only: every choice below falls as in the full program.
    const vec2 s = vec2(0.0);
    const vec4 tf = vec4(0.0);
#else
    vec2 s = sample_at(at);
    vec4 tf = texture(texmap1, table_coord(s.r));
#endif
    float alpha = tf.a * (1.0 - s.g);
    float before = transmit;
    float passes = pow(1.0 - alpha, slice_skip * path / float(samples));
    transmit *= passes;
    colour += tf.rgb * alpha;
    weight += alpha;
    if (tilted) {
      // What each grid layer's samples took, kept apart (see below).
      int own_layer = int(floor(float(grid) / float(samples)));
      if ((own_layer & 1) == 1)
        took_odd += before - transmit;
      else
        took_even += before - transmit;
    }
    if (tilted ? before - transmit > most : k == count / 2) {
      most = before - transmit;
      shade_at = at;
      v = s.r;
      if (tilted) layer = int(floor(float(grid) / float(samples)));
    }
#ifdef ONE_SAMPLE_PER_SLICE
#ifndef CARRY_LIGHT
    // Shaded on its own and blended as slices would be, the later lit
    // through the earlier, so that a slab holding two grid depths shows what
    // its neighbours show. A clear sample (the carrying program's) takes
    // nothing and adds nothing.
    float own1 = light1;
#ifdef RADIANT_SHADOWS
    own1 = through.r;
    if (tilted) own1 = min(through.r + ((int(floor(float(grid))) & 1) == 1 ? through.a : through.b), 1.0);
#endif
    float own_alpha = 1.0 - passes;
    vec3 lit = shaded(tf.rgb, at, s.r, own1 * passed, light2 * passed, visible, own_alpha);
    sum += passed * own_alpha * lit;
    passed *= 1.0 - own_alpha;
#endif
#else
    vec4 own_tf = vec4(tf.rgb, 1.0 - passes);
    vec2 own_vg = vec2(s.r, float(grid));
    if (taken_n == 0) {
      at0 = at, tf0 = own_tf, vg0 = own_vg;
    } else if (taken_n == 1) {
      at1 = at, tf1 = own_tf, vg1 = own_vg;
    } else {
      at2 = at, tf2 = own_tf, vg2 = own_vg;
    }
    taken_n = min(taken_n + 1, 3);
#endif
    }
  } while (++k < fetches);

#ifndef ONE_SAMPLE_PER_SLICE
  float light1 = 1.0, light2 = 1.0;
#endif
#ifdef RADIANT_SHADOWS
#ifndef ONE_SAMPLE_PER_SLICE
  vec4 own_light = texelFetch(texlight, ivec2(gl_FragCoord.xy), 0);
  vec4 through = own_pixel == 1 ? own_light : light_from(texlight, light1_at, own_pixel);
  light2 = own_light.g;
#endif
  light1 = through.r;
  // On tilted slices the previous slice's sample where light 1 is read may
  // lie at this sample's own depth rather than one grid step towards the
  // light; what it took from the light then does not fall on this sample.
  // Each slice keeps what its samples took in blue on even grid layers and
  // in alpha on odd ones, so that a filtered read, blending two layers, adds
  // back exactly what the layer of this sample (the one shaded) took. Buffers as cleared
  // read 1 in every channel: the sum is then held at 1.
  if (tilted) light1 = min(through.r + ((layer & 1) == 1 ? through.a : through.b), 1.0);
#endif

  // Shading, once per loop pass: the software rasteriser runs every line of
  // a program for every fragment whatever the branches, and a loop's body at
  // least once, so each sample is shaded in one place. With one sample per
  // slice each kept sample is shaded on its own and blended as slices
  // would be, the later lit through the earlier, so that a slab holding
  // two grid depths shows what its neighbours show; with several, their
  // blend is shaded at the chosen point.
#ifndef ONE_SAMPLE_PER_SLICE
#ifdef CARRY_LIGHT
  const int shadings = 0;  // clear samples take nothing and add nothing
#else
  int shadings = samples == 1 ? taken_n : 1;
#endif
  vec3 sum = vec3(0.0);
  float passed = 1.0;
  int pass = 0;
  do {
    int k = pass;
    vec3 at = shade_at;
    vec3 rgb = weight > 0.0 ? colour / weight : vec3(0.0);
    float alpha = 1.0 - transmit, value = v, own1 = light1;
    if (samples == 1) {
      vec4 tf = k == 0 ? tf0 : k == 1 ? tf1 : tf2;
      vec2 vg = k == 0 ? vg0 : k == 1 ? vg1 : vg2;
      at = k == 0 ? at0 : k == 1 ? at1 : at2;
      rgb = tf.rgb, alpha = tf.a, value = vg.x;
#ifdef RADIANT_SHADOWS
      if (tilted) own1 = min(through.r + ((int(floor(vg.y)) & 1) == 1 ? through.a : through.b), 1.0);
#endif
    }
    if (k < shadings) {
      vec3 lit = shaded(rgb, at, value, own1 * passed, light2 * passed, visible, alpha);
      sum += passed * alpha * lit;
      passed *= 1.0 - alpha;
    }
  } while (++pass < shadings);
#endif
  float a = 1.0 - passed;
  fragment_colour = visible ? vec4(sum, passed) : vec4(0.0, 0.0, 0.0, 1.0);
#ifdef KEEP_DEPTH
  if (no_texture_bound()) fragment_colour = vec4(0.0);
#endif
#ifdef RADIANT_SHADOWS
#ifndef KEEP_DEPTH
  gl_FragDepth = visible && a > 0.99 ? min(opaque_depth, tilted ? depth_of(grid_origin + opaque_at * step) : gl_FragCoord.z) : opaque_depth;
#endif
  float taken = light1 * a;
  // Shared between the layers as their samples took it (a slab may hold
  // samples of two layers), in proportion, so that the two add up to taken.
  float took = took_even + took_odd;
  float even_share = took > 0.0 ? took_even / took : ((layer & 1) == 1 ? 0.0 : 1.0);
  fragment_data1 = tilted ? vec4(light1 - taken, light2 * (1.0 - a), taken * even_share, taken * (1.0 - even_share))
                          : vec4(light1 * (1.0 - a), light2 * (1.0 - a), 1.0, 1.0);
#endif
#ifdef OPAQUE_SHADOWS
  float light3 = hidden ? texelFetch(texlight3, ivec2(gl_FragCoord.xy), 0).r : light_from(texlight3, light1_at, own_pixel).r * (1.0 - a);
  fragment_data2 = vec4(vec3(light3), 1.0);
#endif
}

#endif

#ifdef CLASSIFY_EMPTY
#undef main
void main() {
  ivec3 last = textureSize(texoccupancy, 0) - 1;
  ivec3 brick = ivec3(floor((volume_coord * vec3(textureSize(texdata, 0)) - 0.5) / 8.0));
  if (texelFetch(texoccupancy, clamp(brick, ivec3(0), last), 0).r == 0.0 || no_texture_bound()) discard;
  fragment_colour = vec4(0.0, 0.0, 0.0, 1.0);
}
#endif
