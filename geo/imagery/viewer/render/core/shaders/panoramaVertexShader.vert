// MeshVertex: model position x, y, z, texture coordinate u, v (floats); 20 bytes. The opacity
// (fragment buffer 0) is read here and handed on, so that the fragment function reads no buffer.
KVT_BUFFER(16, kvt_opacity_block, kvt_opacity)
out vec2 kvt_texcoord;
flat out float kvt_alpha;

void main() {
  uint v = uint(gl_VertexID) * 5u;
  kvt_texcoord = kvt_vertex_float2(v + 3u);
  kvt_alpha = KVT_FLOAT(kvt_opacity, 16, 0);
  vec3 position = vec3(kvt_vertex_float2(v), KVT_FLOAT(kvt_vertices, 0, v + 2u));
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(position, 1.0));
}
