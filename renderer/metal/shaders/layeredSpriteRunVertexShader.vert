// A run of layered icons of at most two layers drawn with one call, each icon as
// layeredSpriteVertexShader draws it alone. Vertex buffer 0: `LayeredSpriteRunVertex` (16
// bytes): the flipped unit quad's corner u, v (floats), the icon's number in the run (uint32),
// unused. Vertex buffer 1 is the icons' records here, not one matrix: 58 words each, the
// layered sprite block with only the first two columns of its matrix (8 floats, then
// quad_bounds and the normalised bounds), the layer count (int32), an unused word, then two
// 80-byte per-layer blocks (zero past the layer count); vertex buffer 2 the icons' opacities (a
// float each, by icon number), which fades change; vertex buffer 3 their placements, the
// matrix's fourth column. Vertex buffer 4 is the quads, drawn six vertices each without
// indices: for each the number of its icon's first vertex (its other corners follow it), or all
// ones for a quad that draws nothing. The fragment function is layeredSpriteFragmentShader,
// which with two layers at most reads no buffer.
#include "run_placement.glsl"
KVT_BUFFER(2, kvt_icon_opacities_block, kvt_icon_opacities)
KVT_BUFFER(4, kvt_quads_block, kvt_quads)

out vec2 kvt_sprite_position;
flat out vec2 kvt_sprite_max_size;
flat out int kvt_sprite_layer_count;
flat out float kvt_sprite_opacity;
flat out vec4 kvt_layer_bounds[2];       // layer_min, layer_max
flat out vec4 kvt_layer_linear[2];       // the inverse transform's first two columns
flat out vec4 kvt_layer_rect[2];         // texture_rect
flat out vec4 kvt_layer_translation[2];  // inverse_translation, alpha
flat out uvec4 kvt_layer_words[2];       // page, colour, x bands, y bands

float kvt_record_float(uint at) { return KVT_FLOAT(kvt_transform, 1, at); }

void kvt_pass_layer(uint record, int i) {
  uint base = record + 18u + uint(i) * 20u;
  vec4 word[4];
  for (int k = 0; k < 4; ++k) {
    if (k == 1) continue;  // aspect ratio, bands and page: read apart below
    uint at = base + uint(k) * 4u;
    word[k] = vec4(kvt_record_float(at), kvt_record_float(at + 1u), kvt_record_float(at + 2u),
                   kvt_record_float(at + 3u));
  }
  vec4 last = vec4(kvt_record_float(base + 16u), kvt_record_float(base + 17u), 0.0,
                   kvt_record_float(base + 19u));
  uvec4 words = uvec4(KVT_WORD(kvt_transform, 1, base + 7u), KVT_WORD(kvt_transform, 1, base + 18u),
                      KVT_WORD(kvt_transform, 1, base + 5u), KVT_WORD(kvt_transform, 1, base + 6u));
  // Constant indexes: outputs are not indexed by a variable.
  if (i == 0) {
    kvt_layer_bounds[0] = word[0];
    kvt_layer_rect[0] = word[2];
    kvt_layer_linear[0] = word[3];
    kvt_layer_translation[0] = last;
    kvt_layer_words[0] = words;
  } else {
    kvt_layer_bounds[1] = word[0];
    kvt_layer_rect[1] = word[2];
    kvt_layer_linear[1] = word[3];
    kvt_layer_translation[1] = last;
    kvt_layer_words[1] = words;
  }
}

// The corner each of a quad's six vertices takes: the strip's two triangles.
const uint kQuadCorners[6] = uint[6](0u, 1u, 2u, 2u, 1u, 3u);

void main() {
  uint first = KVT_WORD(kvt_quads, 4, uint(gl_VertexID) / 6u);
  if (first == 0xFFFFFFFFu) {
    // Nobody's quad: one point, which covers nothing.
    kvt_sprite_position = vec2(0.0);
    kvt_sprite_max_size = vec2(1.0);
    kvt_sprite_layer_count = 0;
    kvt_sprite_opacity = 0.0;
    kvt_pass_layer(0u, 0);
    kvt_pass_layer(0u, 1);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  uint v = (first + kQuadCorners[uint(gl_VertexID) % 6u]) * 4u;
  vec2 corner = kvt_vertex_float2(v);
  uint icon = KVT_WORD(kvt_vertices, 0, v + 2u);
  uint record = icon * 58u;
  vec4 bounds = vec4(kvt_record_float(record + 8u), kvt_record_float(record + 9u),
                     kvt_record_float(record + 10u), kvt_record_float(record + 11u));
  vec4 normalized = vec4(kvt_record_float(record + 12u), kvt_record_float(record + 13u),
                         kvt_record_float(record + 14u), kvt_record_float(record + 15u));
  kvt_sprite_position = normalized.xy + corner * normalized.zw;
  kvt_sprite_max_size = vec2(normalized.z > 0.0 ? bounds.z / normalized.z : 1.0,
                             normalized.w > 0.0 ? bounds.w / normalized.w : 1.0);
  kvt_sprite_layer_count = clamp(int(KVT_WORD(kvt_transform, 1, record + 16u)), 0, 2);
  kvt_sprite_opacity = KVT_FLOAT(kvt_icon_opacities, 2, icon);
  kvt_pass_layer(record, 0);
  kvt_pass_layer(record, 1);
  vec2 position = bounds.xy + corner * bounds.zw;
  gl_Position = kvt_clip(kvt_run_place(position, record, icon * 4u));
}
