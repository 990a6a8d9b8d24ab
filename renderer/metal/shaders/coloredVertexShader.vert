// ColoredVertex: position x, y (floats), colour (bytes R, G, B, A), 4 unused bytes; 16 bytes.
out vec4 kvt_vertex_color;

void main() {
  uint v = uint(gl_VertexID) * 4u;
  kvt_vertex_color = unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 2u));
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
