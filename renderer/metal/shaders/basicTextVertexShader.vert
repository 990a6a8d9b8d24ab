// BasicTextVertex: position x, y, texture coordinate u, v (floats), colour (bytes R, G, B, A,
// premultiplied), no-outline flag (uint32); 24 bytes. The fade (fragment buffer 0) is read here
// and handed on, so that the fragment function reads no buffer.
KVT_BUFFER(16, kvt_fade_block, kvt_fade)
out vec2 kvt_texcoord;
out vec4 kvt_vertex_color;
flat out float kvt_no_outline;

void main() {
  uint v = uint(gl_VertexID) * 6u;
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  kvt_vertex_color = unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 4u)) * KVT_FLOAT(kvt_fade, 16, 0);
  kvt_no_outline = KVT_WORD(kvt_vertices, 0, v + 5u) != 0u ? 1.0 : 0.0;
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
