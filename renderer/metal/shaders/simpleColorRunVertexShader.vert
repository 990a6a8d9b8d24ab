// A run of uniform-colour fills drawn with one call, each fill as simpleVertexShader and
// simpleUniformColorFragmentShader draw it alone. Vertex buffer 0: `SimpleColorRunVertex`
// (12 bytes): position x, y (floats), the fill's number in the run (uint32). Vertex buffer 1 is
// the fills' records here, not one matrix: a word each, the fill's colour (bytes R, G, B, A,
// premultiplied), unpacked here for runColorFragmentShader; vertex buffer 3 their placements,
// each fill's world anchor (or its matrix's fourth column); vertex buffer 5 what the draw's
// fills share: the first two columns, then what they are placed from (run_placement.glsl).
#define KVT_RUN_SHARED_COLUMNS 1
#include "run_placement.glsl"

flat out vec4 kvt_run_color;

void main() {
  uint v = uint(gl_VertexID) * 3u;
  uint fill = KVT_WORD(kvt_vertices, 0, v + 2u);
  kvt_run_color = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, fill));
  gl_Position = kvt_clip(kvt_run_place_shared(kvt_vertex_float2(v), fill * 4u));
}
