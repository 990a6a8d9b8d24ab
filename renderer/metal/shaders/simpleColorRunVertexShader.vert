// A run of uniform-colour fills drawn with one call, each fill as simpleVertexShader and
// simpleUniformColorFragmentShader draw it alone. Vertex buffer 0: `SimpleColorRunVertex`
// (12 bytes): position x, y (floats), the fill's number in the run (uint32). Vertex buffer 1 is
// the fills' records here, not one matrix: 17 words each, the fill's matrix (16 floats) and its
// colour (bytes R, G, B, A, premultiplied), unpacked here for runColorFragmentShader.
flat out vec4 kvt_run_color;

void main() {
  uint v = uint(gl_VertexID) * 3u;
  uint record = KVT_WORD(kvt_vertices, 0, v + 2u) * 17u;
  kvt_run_color = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, record + 16u));
  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_transform, 1, record + uint(column * 4 + row));
    }
  }
  gl_Position = kvt_clip(m * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
