// The box quad (TexturedVertex): position, then the vertex's offset from the box centre in
// pixels, handed on for the box's shape. Fragment bytes 0, the 72-byte label box block, are
// read here and handed on: 0 half_size, 2 opacity, 3 corner_radius, 4 half_outline_width, 5
// shadow blur radius, 6 shadow offset, 8 fill, 9 outline and 10 shadow colour (bytes R, G, B,
// A, premultiplied), 11 has_caret (low byte), 12 the caret's three points (offsets from the
// centre).
KVT_BUFFER(16, kvt_box_block, kvt_box)
out vec2 kvt_box_offset;
flat out vec4 kvt_box_shape;   // half size, corner radius, half outline width
flat out vec4 kvt_box_shadow;  // offset, blur radius, opacity
flat out vec4 kvt_box_fill;
flat out vec4 kvt_box_outline;
flat out vec4 kvt_box_shadow_color;
flat out vec4 kvt_box_caret_ab;
flat out vec2 kvt_box_caret_c;
flat out float kvt_box_has_caret;

void main() {
  uint v = uint(gl_VertexID) * 4u;
  kvt_box_offset = kvt_vertex_float2(v + 2u);
  float opacity = KVT_FLOAT(kvt_box, 16, 2);
  kvt_box_shape = vec4(KVT_FLOAT(kvt_box, 16, 0), KVT_FLOAT(kvt_box, 16, 1),
                       KVT_FLOAT(kvt_box, 16, 3), KVT_FLOAT(kvt_box, 16, 4));
  kvt_box_shadow = vec4(KVT_FLOAT(kvt_box, 16, 6), KVT_FLOAT(kvt_box, 16, 7),
                        KVT_FLOAT(kvt_box, 16, 5), opacity);
  kvt_box_fill = unpackUnorm4x8(KVT_WORD(kvt_box, 16, 8));
  kvt_box_outline = unpackUnorm4x8(KVT_WORD(kvt_box, 16, 9));
  kvt_box_shadow_color = unpackUnorm4x8(KVT_WORD(kvt_box, 16, 10));
  kvt_box_has_caret = float(KVT_WORD(kvt_box, 16, 11) & 0xFFu);
  kvt_box_caret_ab = vec4(KVT_FLOAT(kvt_box, 16, 12), KVT_FLOAT(kvt_box, 16, 13),
                          KVT_FLOAT(kvt_box, 16, 14), KVT_FLOAT(kvt_box, 16, 15));
  kvt_box_caret_c = vec2(KVT_FLOAT(kvt_box, 16, 16), KVT_FLOAT(kvt_box, 16, 17));
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(kvt_vertex_float2(v), 0.0, 1.0));
}
