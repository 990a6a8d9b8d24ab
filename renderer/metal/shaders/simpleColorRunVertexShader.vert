// A run of uniform-colour fills drawn with one call, each fill as simpleVertexShader and
// simpleUniformColorFragmentShader draw it alone. Vertex buffer 0: `SimpleColorRunVertex`
// (12 bytes): position x, y (floats), the fill's number in the run (uint32). Vertex buffer 1 is
// the fills' records here, not one matrix: 9 words each, the first two columns of the fill's
// matrix (8 floats) and its colour (bytes R, G, B, A, premultiplied), unpacked here for
// runColorFragmentShader; vertex buffer 3 their placements, the matrix's fourth column.
#include "run_placement.glsl"

flat out vec4 kvt_run_color;

void main() {
  uint v = uint(gl_VertexID) * 3u;
  uint fill = KVT_WORD(kvt_vertices, 0, v + 2u);
  uint record = fill * 9u;
  kvt_run_color = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, record + 8u));
  gl_Position = kvt_clip(kvt_run_place(kvt_vertex_float2(v), record, fill * 4u));
}
