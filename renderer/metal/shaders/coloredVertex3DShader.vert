// ColoredVertex3D: position x, y, z (floats), colour (bytes R, G, B, A); 16 bytes.
out vec4 kvt_vertex_color;

void main() {
  uint v = uint(gl_VertexID) * 4u;
  vec3 position = vec3(kvt_vertex_float2(v), KVT_FLOAT(kvt_vertices, 0, v + 2u));
  kvt_vertex_color = unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 3u));
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(position, 1.0));
}
