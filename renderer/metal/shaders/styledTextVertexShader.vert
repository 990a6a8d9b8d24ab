// StyledTextVertex: position x, y, texture coordinate u, v (floats), style index (uint16) and 2
// unused bytes, no-outline flag (uint32); 24 bytes. Vertex buffer 1 holds the styles (bytes R,
// G, B, A, premultiplied, one word each), vertex buffer 2 the text uniforms (the
// model-view-projection matrix, 16 floats, then a scale); fragment buffer 0 the group's alpha.
// Styles and alpha are read here and handed on, so that the fragment function reads no buffer.
KVT_BUFFER(2, kvt_text_uniforms_block, kvt_text_uniforms)
KVT_BUFFER(16, kvt_alpha_block, kvt_alpha_word)
out vec2 kvt_texcoord;
out vec4 kvt_vertex_color;
flat out float kvt_no_outline;

void main() {
  uint v = uint(gl_VertexID) * 6u;
  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_text_uniforms, 2, column * 4 + row);
    }
  }
  uint style = KVT_WORD(kvt_vertices, 0, v + 4u) & 0xFFFFu;
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  // Buffer 1 is the styles here, not a matrix.
  kvt_vertex_color =
      unpackUnorm4x8(KVT_WORD(kvt_transform, 1, style)) * KVT_FLOAT(kvt_alpha_word, 16, 0);
  kvt_no_outline = KVT_WORD(kvt_vertices, 0, v + 5u) != 0u ? 1.0 : 0.0;
  gl_Position = kvt_clip(m * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
