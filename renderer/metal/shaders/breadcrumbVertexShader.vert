// One stamp of a breadcrumb line per instance, drawn from the unit quad.
// Vertex buffer 0: BreadcrumbVertex, the unit quad's corners: x, y (at +-sqrt(1/2)), u, v
// (floats); 16 bytes. Vertex buffer 1 is the stamps here, not a matrix: BreadcrumbQuad, 20
// bytes per instance: centre x, y, cosine, sine (the direction is (cosine, -sine)), distance.
// Vertex buffer 2: BreadcrumbStyle: 0 half width; 16 line texture rectangle and 32 consumed
// texture rectangle (u, v, width, height); 48 line slice and 50 consumed slice (uint16).
// Vertex bytes 3: the matrix. Fragment bytes 0 (read here, binding 16): reserved,
// revealed distance, consumed distance.
//
// A stamp carries one distance for all its corners, so whether it is consumed or not yet
// revealed is settled here: a consumed stamp reads the consumed image, an unrevealed one
// collapses outside the clip volume. The fragment function then reads no buffer.
KVT_BUFFER(2, kvt_breadcrumb_style_block, kvt_breadcrumb_style)
KVT_BUFFER(3, kvt_breadcrumb_matrix_block, kvt_breadcrumb_matrix)
KVT_BUFFER(16, kvt_breadcrumb_distances_block, kvt_breadcrumb_distances)
out vec3 kvt_breadcrumb_texcoord;

vec4 kvt_breadcrumb_rect(uint word) {
  return vec4(KVT_FLOAT(kvt_breadcrumb_style, 2, word), KVT_FLOAT(kvt_breadcrumb_style, 2, word + 1u),
              KVT_FLOAT(kvt_breadcrumb_style, 2, word + 2u),
              KVT_FLOAT(kvt_breadcrumb_style, 2, word + 3u));
}

void main() {
  uint v = uint(gl_VertexID) * 4u;
  // The unit quad's corners lie at +-sqrt(1/2); a stamp's square reaches a half width out.
  vec2 corner = kvt_vertex_float2(v) * 1.4142135;
  vec2 uv = kvt_vertex_float2(v + 2u);

  uint q = uint(gl_InstanceID) * 5u;
  vec2 centre = vec2(KVT_FLOAT(kvt_transform, 1, q), KVT_FLOAT(kvt_transform, 1, q + 1u));
  vec2 along = vec2(KVT_FLOAT(kvt_transform, 1, q + 2u), -KVT_FLOAT(kvt_transform, 1, q + 3u));
  float distance = KVT_FLOAT(kvt_transform, 1, q + 4u);
  vec2 across = vec2(along.y, -along.x);
  float half_width = KVT_FLOAT(kvt_breadcrumb_style, 2, 0);
  // The image's first axis runs across the line (u = 0 on the left, seen along it), its second
  // along it (v = 0 ahead), as the GL stamps have it.
  vec2 position = centre + half_width * (corner.y * along - corner.x * across);

  float revealed = KVT_FLOAT(kvt_breadcrumb_distances, 16, 1);
  float consumed = KVT_FLOAT(kvt_breadcrumb_distances, 16, 2);
  bool is_consumed = distance <= consumed;
  vec4 rect = kvt_breadcrumb_rect(is_consumed ? 8u : 4u);
  uint slices = KVT_WORD(kvt_breadcrumb_style, 2, 12);
  float layer = float(is_consumed ? slices >> 16 : slices & 0xFFFFu);
  kvt_breadcrumb_texcoord = vec3(rect.xy + uv * rect.zw, layer);

  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_breadcrumb_matrix, 3, column * 4 + row);
    }
  }
  gl_Position = distance > revealed ? vec4(2.0, 2.0, 2.0, 1.0)
                                    : kvt_clip(m * vec4(position, 0.0, 1.0));
}
