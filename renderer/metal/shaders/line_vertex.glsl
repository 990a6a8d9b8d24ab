// The line vertex functions' shared code: the including function defines KVT_LINE_DASHED,
// KVT_LINE_TEXTURED and KVT_LINE_MARKUP (0 or 1) first.
//
// Vertex buffer 0: LineVertex, 56 bytes (64 in markup layers: span start and end follow):
// 0 position, 8 extrusion, 16 tombstone coordinate, 24 direction (float pairs), 32 style
// indices (4 x uint16), 40 cap style indices (4 x uint16), 48 zoom range (2 bytes, quarter
// zooms), 52 distance (float).
// Vertex buffer 1: style records, 32 bytes each, record = base index x 23 + zoom: 0 stamp
// rectangle (4 floats), 16 half width, 20 dash row (floats), 24 colour (R, G, B, A bytes,
// premultiplied), 28 visible (uint16), 30 stamp page (uint16).
// Vertex buffer 2 (textured and markup): cap records, 48 bytes: 0 start-cap rectangle, 16
// end-cap rectangle, 32 start page, 34 end page (uint16).
// Vertex buffer 3 (markup): markup records, 48 bytes: 0 end colour, 16 consumed rectangle, 32
// consumed page (uint16), 36 consumed colour.
// Vertex bytes 4: the line uniforms, 128 bytes: 0 matrix, 64 pixel size, 68 position to
// distance, 72 texture zoom scale, 76 stamp zoom scale, 80 animation phase, 84 widen intensity,
// 92 widen constant width, 96 viewing angle, 104 camera axis, 112 zoom, 116 zoom floor, 118
// zoom ceiling, 120 zoom rounded (int16), 122 stroke slot (uint16).
// Fragment bytes 0 (read here, binding 16): 0 alpha LOD bias, 4 fade alpha, 8 clip to
// tile (byte). Fragment bytes 1 (markup, binding 17): 0 tint texture with colour (byte), 8
// revealed, 12 consumed, 16 end distance (floats), 20 has consumed style (byte).
//
// Everything the fragment function needs is read here and handed on as varyings: a buffer
// read per fragment costs the software device several times the draw.
//
// With KVT_LINE_RUN (markup only) the function draws a run of lines (ABI.md, Runs) from the
// run's own vertex, 13 words: the layer vertex's first 8, its stroke's base and cap indices
// (word 8), the zoom range with the line's record in the high half (word 9), the distance and
// the span's start and end. The line uniforms (32 words), which a camera move changes alike for
// the lines of one draw, come with the draw at vertex buffer 5, followed by what the lines are
// placed from (8 words, MetalRunAnchorShared: the camera's fourth column, the target, whether
// the lines are anchored). The record, in vertex buffer 1,
// holds fragment bytes 0 (words 0-2) and 1 (3-8) and where the line's style buffer lies in the
// tables of vertex buffer 2: 9 its first word, 10 and 11 its cap and markup regions (words from
// that first), 12 its length in words. Each value is read from there instead of from the
// line's own buffers, and a style word past the line's buffer reads 0 as it would there. The
// line's placement, in vertex buffer 3 (run_placement.glsl, which the run function includes
// first), is its world anchor, which no camera move changes, or else the fourth column of its
// matrix, the column a pan changes; the record stays.
//
// With KVT_LINE_ONE_STYLE too, every vertex of a line names one style, of one colour at every
// zoom and at its span's end: the run's vertex is 6 words, the position (floats), the extrusion
// and the direction (int16 pairs, in 1/8192 and 1/16384: the markup layer's vertices lie on
// those grids), the distance, and the tombstone coordinates (bytes, x in halves) with the
// line's record in the high half. The record holds the base and cap indices at word 13 and the
// zoom range at word 14; its span blends nothing.

#ifndef KVT_LINE_RUN
#define KVT_LINE_RUN 0
#endif
#ifndef KVT_LINE_ONE_STYLE
#define KVT_LINE_ONE_STYLE 0
#endif

// Only what a function reads is declared: the device refuses a draw whose pipeline reads a
// buffer that is not bound.
#if KVT_LINE_RUN
KVT_BUFFER(2, kvt_line_tables_block, kvt_line_tables)
KVT_BUFFER(5, kvt_line_shared_block, kvt_line_shared)

const uint kRunRecordWords = 16u;
uint kvt_line_record;  // first word of the line's record
uint kvt_line_styles;  // first word of its style buffer in the tables
uint kvt_line_caps;
uint kvt_line_markups;
uint kvt_line_style_words;
uint kvt_line_table_word(uint i) {
  return KVT_WORD(kvt_line_tables, 2, kvt_line_styles + i) * uint(i < kvt_line_style_words);
}
#define KVT_LINE_UNIFORM(i) KVT_WORD(kvt_line_shared, 5, i)
#define KVT_LINE_RECORD(i) KVT_WORD(kvt_transform, 1, kvt_line_record + uint(i))
#define KVT_LINE_STYLE(i) kvt_line_table_word(uint(i))
#define KVT_LINE_CAP_STYLE(i) kvt_line_table_word(kvt_line_caps + uint(i))
#define KVT_LINE_MARKUP_STYLE(i) kvt_line_table_word(kvt_line_markups + uint(i))
#define KVT_LINE_FRAGMENT(i) KVT_LINE_RECORD(uint(i))
#define KVT_LINE_MARKUP_BLOCK(i) KVT_LINE_RECORD(3u + uint(i))
#else
#if KVT_LINE_TEXTURED
KVT_BUFFER(2, kvt_cap_styles_block, kvt_cap_styles)
#endif
#if KVT_LINE_MARKUP
KVT_BUFFER(3, kvt_markup_styles_block, kvt_markup_styles)
KVT_BUFFER(17, kvt_line_markup_block, kvt_line_markup)
#endif
KVT_BUFFER(4, kvt_line_uniforms_block, kvt_line_uniforms)
KVT_BUFFER(16, kvt_line_fragment_block, kvt_line_fragment)
#define KVT_LINE_UNIFORM(i) KVT_WORD(kvt_line_uniforms, 4, i)
#define KVT_LINE_STYLE(i) KVT_WORD(kvt_transform, 1, i)
#define KVT_LINE_CAP_STYLE(i) KVT_WORD(kvt_cap_styles, 2, i)
#define KVT_LINE_MARKUP_STYLE(i) KVT_WORD(kvt_markup_styles, 3, i)
#define KVT_LINE_FRAGMENT(i) KVT_WORD(kvt_line_fragment, 16, i)
#define KVT_LINE_MARKUP_BLOCK(i) KVT_WORD(kvt_line_markup, 17, i)
#endif
#define KVT_LINE_FLOAT(word) uintBitsToFloat(word)

out vec4 kvt_line_color;
out vec2 kvt_tombstone;
out vec2 kvt_tile_position;
flat out vec3 kvt_line_flags;  // alpha LOD bias, fade alpha, clip to tile
#if KVT_LINE_DASHED
out vec2 kvt_dash_coord;
#endif
#if KVT_LINE_TEXTURED
out vec2 kvt_stamp_coord;
flat out vec3 kvt_stamp_region;  // v, height, page
out vec3 kvt_cap_coord;          // u, v, page
#endif
#if KVT_LINE_MARKUP
out vec2 kvt_consumed_coord;
flat out vec3 kvt_consumed_region;
flat out vec4 kvt_consumed_color;
out float kvt_line_distance;
flat out vec4 kvt_markup_distances;  // revealed, consumed, end, has consumed style
flat out float kvt_tint;
#endif

const uint kStyleWords = 8u;
const uint kCapWords = 12u;

uint kvt_uint16(uint word, uint high) { return high == 0u ? (word & 0xFFFFu) : (word >> 16); }
int kvt_int16(uint word, uint high) {
  uint v = kvt_uint16(word, high);
  return int(v) - int(v >= 32768u) * 65536;
}

float kvt_style_float(uint record, uint field) {
  return KVT_LINE_FLOAT(KVT_LINE_STYLE(record * kStyleWords + field));
}
vec4 kvt_style_rect(uint record) {
  uint w = record * kStyleWords;
  return vec4(KVT_LINE_FLOAT(KVT_LINE_STYLE(w)), KVT_LINE_FLOAT(KVT_LINE_STYLE(w + 1u)),
              KVT_LINE_FLOAT(KVT_LINE_STYLE(w + 2u)), KVT_LINE_FLOAT(KVT_LINE_STYLE(w + 3u)));
}

// The image slices of the stroke atlases are square, this many texels on a side.
const float kStrokeSliceTexels = 512.0;

// Across (tombstone x) and along a repeating image of `rect`, as the GL textured program places
// it: an image repeats every half width times its aspect (points at the base zoom, rounded, at
// least 1), `zoom_scale` times per point of `distance`. The rectangle runs between the centres
// of the image's outer texels; GL's runs so too, upwards from its last row, and takes the aspect
// of that signed span plus a texel each way: (height - 1) / (width + 1) in texel spans.
vec2 kvt_stamp(vec4 rect, float half_width, float distance, float across, float zoom_scale,
               float phase) {
  vec2 span = abs(rect.zw) * kStrokeSliceTexels;
  float aspect = abs(1.0 - span.y) / (span.x + 1.0);
  float stamp_height = max(1.0, floor(half_width * aspect + 0.5));
  float s = across == 0.5 ? 0.5 : floor(across + 0.5);
  float t = distance / stamp_height * zoom_scale - phase;
  return vec2(rect.x + s * rect.z, t);
}

void kvt_line_main(uint stride_words) {
  uint v = uint(gl_VertexID) * stride_words;
#if KVT_LINE_RUN && KVT_LINE_ONE_STYLE
  uint tombstone_word = KVT_WORD(kvt_vertices, 0, v + 5u);
  kvt_line_record = (tombstone_word >> 16) * kRunRecordWords;
#elif KVT_LINE_RUN
  kvt_line_record = (KVT_WORD(kvt_vertices, 0, v + 9u) >> 16) * kRunRecordWords;
#endif
#if KVT_LINE_RUN
  kvt_line_styles = KVT_LINE_RECORD(9);
  kvt_line_caps = KVT_LINE_RECORD(10);
  kvt_line_markups = KVT_LINE_RECORD(11);
  kvt_line_style_words = KVT_LINE_RECORD(12);
#endif
  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(column * 4 + row));
    }
  }
#if KVT_LINE_RUN
  // The line's placement, from its anchor and shared words 32 to 39 (run_placement.glsl).
  vec4 camera_column = vec4(KVT_LINE_FLOAT(KVT_LINE_UNIFORM(32)),
                            KVT_LINE_FLOAT(KVT_LINE_UNIFORM(33)),
                            KVT_LINE_FLOAT(KVT_LINE_UNIFORM(34)),
                            KVT_LINE_FLOAT(KVT_LINE_UNIFORM(35)));
  uvec2 target = uvec2(KVT_LINE_UNIFORM(36), KVT_LINE_UNIFORM(37));
  m[3] = kvt_run_anchored_translation(m[0], m[1], camera_column, target, KVT_LINE_UNIFORM(38),
                                      kvt_line_record / kRunRecordWords * 4u);
#endif
  float pixel_size = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(16));
  float position_to_distance = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(17));
  float texture_zoom_scale = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(18));
  float stamp_zoom_scale = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(19));
  float phase = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(20));
  float widen_intensity = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(21));
  float widen_constant = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(23));
  float viewing_angle = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(24));
  vec2 camera_axis =
      vec2(KVT_LINE_FLOAT(KVT_LINE_UNIFORM(26)), KVT_LINE_FLOAT(KVT_LINE_UNIFORM(27)));
  float zoom = KVT_LINE_FLOAT(KVT_LINE_UNIFORM(28));
  uint zoom_word = KVT_LINE_UNIFORM(29);
  uint slot = kvt_uint16(KVT_LINE_UNIFORM(30), 1u) & 3u;
  int zoom_floor = clamp(kvt_int16(zoom_word, 0u), 0, 22);
  int zoom_ceil = clamp(kvt_int16(zoom_word, 1u), 0, 22);
  float fraction = clamp(zoom - float(zoom_floor), 0.0, 1.0);

  vec2 position = kvt_vertex_float2(v);
#if KVT_LINE_RUN && KVT_LINE_ONE_STYLE
  // Steps of powers of two: each product is the layer vertex's float exactly.
  uint extrusion_word = KVT_WORD(kvt_vertices, 0, v + 2u);
  uint direction_word = KVT_WORD(kvt_vertices, 0, v + 3u);
  vec2 extrusion =
      vec2(float(kvt_int16(extrusion_word, 0u)), float(kvt_int16(extrusion_word, 1u))) *
      (1.0 / 8192.0);
  vec2 direction =
      vec2(float(kvt_int16(direction_word, 0u)), float(kvt_int16(direction_word, 1u))) *
      (1.0 / 16384.0);
  vec2 tombstone =
      vec2(float(tombstone_word & 0xFFu) * 0.5, float((tombstone_word >> 8) & 0xFFu));
  uint base = kvt_uint16(KVT_LINE_RECORD(13), 0u);
  uint zoom_range = KVT_LINE_RECORD(14);
  float distance = KVT_FLOAT(kvt_vertices, 0, v + 4u);
#elif KVT_LINE_RUN
  vec2 extrusion = kvt_vertex_float2(v + 2u);
  vec2 tombstone = kvt_vertex_float2(v + 4u);
  vec2 direction = kvt_vertex_float2(v + 6u);
  uint base = kvt_uint16(KVT_WORD(kvt_vertices, 0, v + 8u), 0u);
  uint zoom_range = KVT_WORD(kvt_vertices, 0, v + 9u);
  float distance = KVT_FLOAT(kvt_vertices, 0, v + 10u);
#else
  vec2 extrusion = kvt_vertex_float2(v + 2u);
  vec2 tombstone = kvt_vertex_float2(v + 4u);
  vec2 direction = kvt_vertex_float2(v + 6u);
  uint base = kvt_uint16(KVT_WORD(kvt_vertices, 0, v + 8u + slot / 2u), slot & 1u);
  uint zoom_range = KVT_WORD(kvt_vertices, 0, v + 12u);
  float distance = KVT_FLOAT(kvt_vertices, 0, v + 13u);
#endif

  uint record_floor = base * 23u + uint(zoom_floor);
  uint record_ceil = base * 23u + uint(zoom_ceil);
  float half_width = mix(kvt_style_float(record_floor, 4u), kvt_style_float(record_ceil, 4u),
                         fraction);
  vec4 color = mix(unpackUnorm4x8(KVT_LINE_STYLE(record_floor * kStyleWords + 6u)),
                   unpackUnorm4x8(KVT_LINE_STYLE(record_ceil * kStyleWords + 6u)), fraction);
  uint floor_word7 = KVT_LINE_STYLE(record_floor * kStyleWords + 7u);
  color *= float(kvt_uint16(floor_word7, 0u) != 0u);

  // Thin lines far away in a tilted view widen, less along the view direction.
  vec4 p = m * vec4(position + extrusion * half_width * pixel_size, 0.0, 1.0);
  float depth = smoothstep(0.5, 5.0, p.z);
  float extra = depth * 4.0 + depth * depth * 5.333;
  extra *= 1.0 - abs(dot(direction, camera_axis));
  extra *= smoothstep(0.685, 0.785, viewing_angle) * smoothstep(13.0, 15.0, zoom) * widen_intensity;
  float width = half_width + extra + widen_constant;
  vec2 moved = position + extrusion * width * pixel_size;
  gl_Position = kvt_clip(m * vec4(moved, 0.0, 1.0));

  // Outside its render operation's zoom range a line collapses to nothing.
  float zoom4 = zoom * 4.0;
  float range_min = float(zoom_range & 0xFFu);
  float range_max = float((zoom_range >> 8) & 0xFFu);
  if (zoom4 < range_min || zoom4 > range_max || base == 0u) {
    gl_Position = vec4(-2.0, -2.0, -2.0, 1.0);
  }

  kvt_line_color = color;
  kvt_tombstone = tombstone;
  kvt_tile_position = moved;
  kvt_line_flags = vec3(KVT_LINE_FLOAT(KVT_LINE_FRAGMENT(0)), KVT_LINE_FLOAT(KVT_LINE_FRAGMENT(1)),
                        float(KVT_LINE_FRAGMENT(2) & 0xFFu));
  // Caps stretch a line's ends beyond its points: their distance runs on along the direction.
  float along = dot(extrusion, direction) * half_width * pixel_size * position_to_distance;
  float line_distance = distance + along;
#if !KVT_LINE_MARKUP
  // A tile layer measures distances in points at its first styled zoom, which may lie above the
  // tile's, while its pattern scales count zooms from the tile's: its position to distance is
  // 256 points per tile at the tile's zoom, twice that per zoom above.
  float pattern_distance =
      position_to_distance > 0.0 ? line_distance * 256.0 / position_to_distance : line_distance;
#else
  float pattern_distance = line_distance;
#endif
#if KVT_LINE_DASHED
  // Dash lengths are eighths of a point and take half as many texels: four texels per point at
  // the zoom drawn, whatever the render scale. Patterns change at whole zooms, as the stamps do.
  kvt_dash_coord = vec2(pattern_distance * texture_zoom_scale / 512.0,
                        kvt_style_float(record_floor, 5u));
#endif
#if KVT_LINE_TEXTURED
  // A stamp repeats at half the stamp zoom scale per stamp height, as in the GL program.
  float stamp_scale = 0.5 * stamp_zoom_scale;
  vec4 stamp_rect = kvt_style_rect(record_floor);
  float stamp_page = float(kvt_uint16(floor_word7, 1u));
  kvt_stamp_coord = kvt_stamp(stamp_rect, half_width, pattern_distance, tombstone.x, stamp_scale,
                              phase);
  kvt_stamp_region = vec3(stamp_rect.y, stamp_rect.w, stamp_page);
  // Custom caps: start-cap vertices carry the style's base index, end-cap ones 65536 - base;
  // all others read the default slot's opaque white.
#if KVT_LINE_RUN && KVT_LINE_ONE_STYLE
  uint cap_index = kvt_uint16(KVT_LINE_RECORD(13), 1u);
#elif KVT_LINE_RUN
  uint cap_index = kvt_uint16(KVT_WORD(kvt_vertices, 0, v + 8u), 1u);
#else
  uint cap_index = kvt_uint16(KVT_WORD(kvt_vertices, 0, v + 10u + slot / 2u), slot & 1u);
#endif
  bool end_cap = cap_index >= 32768u;
  uint cap_base = end_cap ? 65536u - cap_index : cap_index;
  uint cap_word = (cap_base * 23u + uint(zoom_floor)) * kCapWords + (end_cap ? 4u : 0u);
  vec4 cap_rect = vec4(KVT_LINE_FLOAT(KVT_LINE_CAP_STYLE(cap_word)),
                       KVT_LINE_FLOAT(KVT_LINE_CAP_STYLE(cap_word + 1u)),
                       KVT_LINE_FLOAT(KVT_LINE_CAP_STYLE(cap_word + 2u)),
                       KVT_LINE_FLOAT(KVT_LINE_CAP_STYLE(cap_word + 3u)));
  uint pages = KVT_LINE_CAP_STYLE((cap_base * 23u + uint(zoom_floor)) * kCapWords + 8u);
  kvt_cap_coord = vec3(cap_rect.xy + tombstone * cap_rect.zw, float(kvt_uint16(pages, end_cap ? 1u : 0u)));
#endif
#if KVT_LINE_MARKUP
#if KVT_LINE_RUN && KVT_LINE_ONE_STYLE
  float span_start = 0.0;
  float span_end = 0.0;
#elif KVT_LINE_RUN
  float span_start = KVT_FLOAT(kvt_vertices, 0, v + 11u);
  float span_end = KVT_FLOAT(kvt_vertices, 0, v + 12u);
#else
  float span_start = KVT_FLOAT(kvt_vertices, 0, v + 14u);
  float span_end = KVT_FLOAT(kvt_vertices, 0, v + 15u);
#endif
  uint markup_word = (base * 23u + uint(zoom_floor)) * kCapWords;
  uint end_word = KVT_LINE_MARKUP_STYLE(markup_word);
  vec4 end_color = unpackUnorm4x8(end_word);
  // A span blends only where its style has an end colour of its own at the zoom below: a line
  // of one colour keeps its colour exactly, as a run of such lines, which holds no spans, draws
  // it, and as it goes from one zoom's colour to the next.
  bool blends = end_word != KVT_LINE_STYLE(record_floor * kStyleWords + 6u);
  float span = span_end - span_start;
  float along_span =
      blends && span > 0.0 ? clamp((line_distance - span_start) / span, 0.0, 1.0) : 0.0;
  kvt_line_color = mix(color, end_color * float(kvt_uint16(floor_word7, 0u) != 0u), along_span);
  vec4 consumed_rect = vec4(KVT_LINE_FLOAT(KVT_LINE_MARKUP_STYLE(markup_word + 4u)),
                            KVT_LINE_FLOAT(KVT_LINE_MARKUP_STYLE(markup_word + 5u)),
                            KVT_LINE_FLOAT(KVT_LINE_MARKUP_STYLE(markup_word + 6u)),
                            KVT_LINE_FLOAT(KVT_LINE_MARKUP_STYLE(markup_word + 7u)));
  kvt_consumed_coord = kvt_stamp(consumed_rect, half_width, line_distance, tombstone.x,
                                 stamp_scale, phase);
  kvt_consumed_region = vec3(consumed_rect.y, consumed_rect.w,
                             float(KVT_LINE_MARKUP_STYLE(markup_word + 8u) & 0xFFFFu));
  kvt_consumed_color = unpackUnorm4x8(KVT_LINE_MARKUP_STYLE(markup_word + 9u));
  kvt_line_distance = line_distance;
  kvt_markup_distances =
      vec4(KVT_LINE_FLOAT(KVT_LINE_MARKUP_BLOCK(2)), KVT_LINE_FLOAT(KVT_LINE_MARKUP_BLOCK(3)),
           KVT_LINE_FLOAT(KVT_LINE_MARKUP_BLOCK(4)), float(KVT_LINE_MARKUP_BLOCK(5) & 0xFFu));
  kvt_tint = float(KVT_LINE_MARKUP_BLOCK(0) & 0xFFu);
#endif
}
