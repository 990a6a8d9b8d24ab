// SimpleVertex: position x, y (floats); 8 bytes.
void main() {
  uint v = uint(gl_VertexID) * 2u;
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
