// A run of label boxes drawn with one call, each box as labelBoxVertexShader draws it alone.
// Vertex buffer 0: `LabelBoxRunVertex` (24 bytes): position x, y, offset from the box centre
// u, v (floats), the box's number in the run (uint32), unused. Vertex buffer 1 is the boxes'
// records here, not one matrix: 26 words each, the first two columns of the box's matrix (8
// floats) and then its 72-byte label box block (labelBoxVertexShader), handed on as that
// function hands it on; vertex buffer 3 their placements, the matrix's fourth column.
#include "run_placement.glsl"

out vec2 kvt_box_offset;
flat out vec4 kvt_box_shape;   // half size, corner radius, half outline width
flat out vec4 kvt_box_shadow;  // offset, blur radius, opacity
flat out vec4 kvt_box_fill;
flat out vec4 kvt_box_outline;
flat out vec4 kvt_box_shadow_color;
flat out vec4 kvt_box_caret_ab;
flat out vec2 kvt_box_caret_c;
flat out float kvt_box_has_caret;

float kvt_box_float(uint record, uint i) { return KVT_FLOAT(kvt_transform, 1, record + i); }

void main() {
  uint v = uint(gl_VertexID) * 6u;
  uint box = KVT_WORD(kvt_vertices, 0, v + 4u);
  uint record = box * 26u;
  uint b = record + 8u;
  kvt_box_offset = kvt_vertex_float2(v + 2u);
  float opacity = kvt_box_float(b, 2u);
  kvt_box_shape = vec4(kvt_box_float(b, 0u), kvt_box_float(b, 1u), kvt_box_float(b, 3u),
                       kvt_box_float(b, 4u));
  kvt_box_shadow = vec4(kvt_box_float(b, 6u), kvt_box_float(b, 7u), kvt_box_float(b, 5u),
                        opacity);
  kvt_box_fill = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, b + 8u));
  kvt_box_outline = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, b + 9u));
  kvt_box_shadow_color = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, b + 10u));
  kvt_box_has_caret = float(KVT_WORD(kvt_transform, 1, b + 11u) & 0xFFu);
  kvt_box_caret_ab = vec4(kvt_box_float(b, 12u), kvt_box_float(b, 13u), kvt_box_float(b, 14u),
                          kvt_box_float(b, 15u));
  kvt_box_caret_c = vec2(kvt_box_float(b, 16u), kvt_box_float(b, 17u));
  gl_Position = kvt_clip(kvt_run_place(kvt_vertex_float2(v), record, box * 4u));
}
