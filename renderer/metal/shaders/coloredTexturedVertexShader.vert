// ColoredTexturedVertex: position x, y, texture coordinate u, v (floats), colour (bytes R, G,
// B, A), 4 unused bytes; 24 bytes.
out vec2 kvt_texcoord;
out vec4 kvt_vertex_color;

void main() {
  uint v = uint(gl_VertexID) * 6u;
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  kvt_vertex_color = unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 4u));
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
