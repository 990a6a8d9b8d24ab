// Part of every vertex function (ABI.md).

// Vertex buffer 0: the vertices, read at gl_VertexID.
KVT_BUFFER(0, kvt_vertices_block, kvt_vertices)
// Vertex buffer 1: the model-view-projection matrix, 16 floats column by column.
KVT_BUFFER(1, kvt_transform_block, kvt_transform)

mat4 kvt_model_view_projection() {
  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_transform, 1, column * 4 + row);
    }
  }
  return m;
}

// The renderer's matrices put depth between -w and w; the device keeps 0 to w.
vec4 kvt_clip(vec4 position) {
  return vec4(position.xy, 0.5 * (position.z + position.w), position.w);
}

vec2 kvt_vertex_float2(uint word) {
  return vec2(KVT_FLOAT(kvt_vertices, 0, word), KVT_FLOAT(kvt_vertices, 0, word + 1u));
}
