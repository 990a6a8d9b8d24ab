// AlphaArrayTexturedVertex: position x, y, texture coordinate u, v (floats), array layer
// (unsigned 32-bit), alpha (float); 24 bytes.
out vec2 kvt_texcoord;
flat out uint kvt_layer;
out float kvt_alpha;

void main() {
  uint v = uint(gl_VertexID) * 6u;
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  kvt_layer = KVT_WORD(kvt_vertices, 0, v + 4u);
  kvt_alpha = KVT_FLOAT(kvt_vertices, 0, v + 5u);
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
