// The breadcrumb vertex functions' shared code: one stamp of a breadcrumb line per unit quad.
// The including function defines KVT_BREADCRUMB_RUN (0 or 1) first.
//
// A line drawn alone (breadcrumbVertexShader): vertex buffer 0 is BreadcrumbVertex, the unit
// quad's corners: x, y (at +-sqrt(1/2)), u, v (floats); 16 bytes, one instance per stamp.
// Vertex buffer 1 is the stamps here, not a matrix: BreadcrumbQuad, 20 bytes per instance:
// centre x, y, cosine, sine (the direction is (cosine, -sine)), distance. Vertex buffer 2:
// BreadcrumbStyle: 0 half width; 16 line texture rectangle and 32 consumed texture rectangle
// (u, v, width, height); 48 line slice and 50 consumed slice (uint16). Vertex bytes 3: the
// matrix. Fragment bytes 0 (read here, binding 16): reserved, revealed distance,
// consumed distance.
//
// A run of lines (breadcrumbRunVertexShader; ABI.md, Runs): vertex buffer 0 is the stamps,
// BreadcrumbRunStamp, 24 bytes: the BreadcrumbQuad, then the line's number (uint32); vertex v
// is corner v % 4 of stamp v / 4, the corners of the unit quad in its order. Vertex buffer 1 is
// the lines' records, 36 words: the matrix (16 words), the BreadcrumbStyle (16 words), the
// fragment bytes (3 words), unused.
//
// A stamp carries one distance for all its corners, so whether it is consumed or not yet
// revealed is settled here: a consumed stamp reads the consumed image, an unrevealed one
// collapses outside the clip volume. The fragment function then reads no buffer.
#if KVT_BREADCRUMB_RUN
const uint kRunRecordWords = 36u;
uint kvt_breadcrumb_stamp;   // first word of the stamp
uint kvt_breadcrumb_record;  // first word of the line's record
#define KVT_BREADCRUMB_STAMP(i) KVT_WORD(kvt_vertices, 0, kvt_breadcrumb_stamp + uint(i))
#define KVT_BREADCRUMB_STYLE(i) KVT_WORD(kvt_transform, 1, kvt_breadcrumb_record + 16u + uint(i))
#define KVT_BREADCRUMB_MATRIX(i) KVT_WORD(kvt_transform, 1, kvt_breadcrumb_record + uint(i))
#define KVT_BREADCRUMB_DISTANCE(i) \
  KVT_WORD(kvt_transform, 1, kvt_breadcrumb_record + 32u + uint(i))
#else
KVT_BUFFER(2, kvt_breadcrumb_style_block, kvt_breadcrumb_style)
KVT_BUFFER(3, kvt_breadcrumb_matrix_block, kvt_breadcrumb_matrix)
KVT_BUFFER(16, kvt_breadcrumb_distances_block, kvt_breadcrumb_distances)
#define KVT_BREADCRUMB_STAMP(i) KVT_WORD(kvt_transform, 1, uint(gl_InstanceID) * 5u + uint(i))
#define KVT_BREADCRUMB_STYLE(i) KVT_WORD(kvt_breadcrumb_style, 2, i)
#define KVT_BREADCRUMB_MATRIX(i) KVT_WORD(kvt_breadcrumb_matrix, 3, i)
#define KVT_BREADCRUMB_DISTANCE(i) KVT_WORD(kvt_breadcrumb_distances, 16, i)
#endif
out vec3 kvt_breadcrumb_texcoord;

vec4 kvt_breadcrumb_rect(uint word) {
  return vec4(uintBitsToFloat(KVT_BREADCRUMB_STYLE(word)),
              uintBitsToFloat(KVT_BREADCRUMB_STYLE(word + 1u)),
              uintBitsToFloat(KVT_BREADCRUMB_STYLE(word + 2u)),
              uintBitsToFloat(KVT_BREADCRUMB_STYLE(word + 3u)));
}

// `unit` is the unit quad's corner, `uv` its texture coordinate.
void kvt_breadcrumb_main(vec2 unit, vec2 uv) {
  // The unit quad's corners lie at +-sqrt(1/2); a stamp's square reaches a half width out.
  vec2 corner = unit * 1.4142135;

  vec2 centre = vec2(uintBitsToFloat(KVT_BREADCRUMB_STAMP(0)),
                     uintBitsToFloat(KVT_BREADCRUMB_STAMP(1)));
  vec2 along = vec2(uintBitsToFloat(KVT_BREADCRUMB_STAMP(2)),
                    -uintBitsToFloat(KVT_BREADCRUMB_STAMP(3)));
  float distance = uintBitsToFloat(KVT_BREADCRUMB_STAMP(4));
  vec2 across = vec2(along.y, -along.x);
  float half_width = uintBitsToFloat(KVT_BREADCRUMB_STYLE(0));
  // The image's first axis runs across the line (u = 0 on the left, seen along it), its second
  // along it (v = 0 ahead), as the GL stamps have it.
  vec2 position = centre + half_width * (corner.y * along - corner.x * across);

  float revealed = uintBitsToFloat(KVT_BREADCRUMB_DISTANCE(1));
  float consumed = uintBitsToFloat(KVT_BREADCRUMB_DISTANCE(2));
  bool is_consumed = distance <= consumed;
  vec4 rect = kvt_breadcrumb_rect(is_consumed ? 8u : 4u);
  uint slices = KVT_BREADCRUMB_STYLE(12);
  float layer = float(is_consumed ? slices >> 16 : slices & 0xFFFFu);
  kvt_breadcrumb_texcoord = vec3(rect.xy + uv * rect.zw, layer);

  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = uintBitsToFloat(KVT_BREADCRUMB_MATRIX(column * 4 + row));
    }
  }
  gl_Position = distance > revealed ? vec4(2.0, 2.0, 2.0, 1.0)
                                    : kvt_clip(m * vec4(position, 0.0, 1.0));
}
