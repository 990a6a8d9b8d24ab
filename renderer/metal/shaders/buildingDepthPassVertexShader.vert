// The depth-only pass of buildings: MetalBuildingVertex positions (12 words a vertex, see
// buildingVertexShader) through the building uniforms' matrix; no colour.
void main() {
  uint v = uint(gl_VertexID) * 12u;
  vec3 position = vec3(kvt_vertex_float2(v), KVT_FLOAT(kvt_vertices, 0, v + 2u));
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(position, 1.0));
}
