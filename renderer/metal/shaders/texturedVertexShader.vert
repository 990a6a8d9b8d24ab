// TexturedVertex: position x, y, texture coordinate u, v (floats); 16 bytes.
out vec2 kvt_texcoord;

void main() {
  uint v = uint(gl_VertexID) * 4u;
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
