// A run of styled texts drawn with one call, each text as styledTextVertexShader draws it alone.
// Vertex buffer 0: `StyledTextRunVertex` (28 bytes): position x, y, texture coordinate u, v
// (floats), the glyph's style colour (bytes R, G, B, A, premultiplied: the text's style table
// entry), no-outline flag (uint32), the text's number in the run (uint32). Vertex buffer 1 is
// the texts' records here, not one matrix: 17 words each, the text's matrix (16 floats) and its
// alpha. The fragment function is textFragmentShader, as for one text.
out vec2 kvt_texcoord;
out vec4 kvt_vertex_color;
flat out float kvt_no_outline;

void main() {
  uint v = uint(gl_VertexID) * 7u;
  uint record = KVT_WORD(kvt_vertices, 0, v + 6u) * 17u;
  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_transform, 1, record + uint(column * 4 + row));
    }
  }
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  kvt_vertex_color =
      unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 4u)) * KVT_FLOAT(kvt_transform, 1, record + 16u);
  kvt_no_outline = KVT_WORD(kvt_vertices, 0, v + 5u) != 0u ? 1.0 : 0.0;
  gl_Position = kvt_clip(m * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
