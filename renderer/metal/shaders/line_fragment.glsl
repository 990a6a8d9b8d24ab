// The line fragment functions' shared code: the including function defines KVT_LINE_DASHED,
// KVT_LINE_TEXTURED and KVT_LINE_MARKUP (0 or 1) first. Reads no buffer: the vertex function
// handed everything on (line_vertex.glsl).
//
// Fragment texture 0: the antialias mask (x across the line, y 0 at a cap's far edge), sampled
// with the alpha LOD bias; 1: the dash rows; 2: the stamp atlas (2D array); 3: the cap atlas
// (2D array, alpha).

layout(binding = 16) uniform sampler2D kvt_antialias;
#if KVT_LINE_DASHED
layout(binding = 17) uniform sampler2D kvt_dashes;
#endif
#if KVT_LINE_TEXTURED
layout(binding = 18) uniform sampler2DArray kvt_stamps;
layout(binding = 19) uniform sampler2DArray kvt_caps;
#endif

in vec4 kvt_line_color;
in vec2 kvt_tombstone;
in vec2 kvt_tile_position;
flat in vec3 kvt_line_flags;
#if KVT_LINE_DASHED
in vec2 kvt_dash_coord;
#endif
#if KVT_LINE_TEXTURED
in vec2 kvt_stamp_coord;
flat in vec3 kvt_stamp_region;
in vec3 kvt_cap_coord;
#endif
#if KVT_LINE_MARKUP
in vec2 kvt_consumed_coord;
flat in vec3 kvt_consumed_region;
flat in vec4 kvt_consumed_color;
in float kvt_line_distance;
flat in vec4 kvt_markup_distances;
flat in float kvt_tint;
#endif

void main() {
  float a = texture(kvt_antialias, kvt_tombstone, kvt_line_flags.x).a;
  // Tiles that clip in the shader draw nothing outside [0, 1].
  vec2 outside = step(vec2(1.0), kvt_tile_position) + step(kvt_tile_position, vec2(0.0));
  a *= 1.0 - kvt_line_flags.z * min(1.0, outside.x + outside.y);
  vec4 color = kvt_line_color;
#if KVT_LINE_DASHED
  // One dash texel, repeated by hand (the texture clamps at its edges) and not blended with its
  // neighbours: the rows' ramps are the dashes' soft edges.
  float dash_texels = float(textureSize(kvt_dashes, 0).x);
  float dash_u = (floor(fract(kvt_dash_coord.x) * dash_texels) + 0.5) / dash_texels;
  a *= texture(kvt_dashes, vec2(dash_u, kvt_dash_coord.y)).a;
#endif
#if KVT_LINE_TEXTURED
  vec4 stamp = texture(kvt_stamps, vec3(kvt_stamp_coord.x,
                                        kvt_stamp_region.x + fract(kvt_stamp_coord.y) * kvt_stamp_region.y,
                                        kvt_stamp_region.z));
  a *= texture(kvt_caps, kvt_cap_coord).a;
  // The stroke colour gives way to the stamp by the stamp's alpha; a line that tints its
  // texture multiplies instead (its empty stamp is opaque white, where others' is transparent
  // black).
#if KVT_LINE_MARKUP
  color = kvt_tint != 0.0 ? color * stamp : mix(color, stamp, stamp.a);
#else
  color = mix(color, stamp, stamp.a);
#endif
#endif
#if KVT_LINE_MARKUP
  // Distances written as 0 by the overlay mean "not in use".
  float end = kvt_markup_distances.z > 0.0 ? kvt_markup_distances.z : 3.0e38;
  float d = min(end, kvt_line_distance);
  if (kvt_markup_distances.w != 0.0 && kvt_markup_distances.y > 0.0 && d <= kvt_markup_distances.y) {
    color = kvt_consumed_color *
            texture(kvt_stamps, vec3(kvt_consumed_coord.x,
                                     kvt_consumed_region.x + fract(kvt_consumed_coord.y) * kvt_consumed_region.y,
                                     kvt_consumed_region.z));
  }
  if (kvt_markup_distances.x > 0.0 && d > kvt_markup_distances.x) a = 0.0;
#endif
  kvt_color = color * (a * kvt_line_flags.y);
}
