// Textured area fills. Vertex buffer 1: TexturedAreaStyle records (32 bytes): texture origin
// (two floats, normalised in the atlas), texture size (two int32, texels), colour R, G, B, A
// (bytes, straight), visible (float), page and is_pattern (uint16 each), blend_mode and
// offset_mode (uint16 each). The fill colour blends from the floor zoom's record toward the
// ceiling zoom's; the texture fields come from whichever of the two the blend leans to. The
// image repeats every texture_size screen pixels, measured from the tile's corner.
#include "area_vertex.glsl"

out vec4 kvt_vertex_color;
out float kvt_alpha;  // visibility times the group's alpha, for the composed colour
out vec2 kvt_texcoord;
flat out vec4 kvt_area_texture_rect;  // origin, then size, both normalised in the atlas
flat out uint kvt_layer;
flat out uint kvt_area_modes;  // blend mode | offset mode << 8

vec4 kvt_textured_area_color(uint record) {
  return unpackUnorm4x8(KVT_WORD(kvt_transform, 1, record * 8u + 4u));
}

float kvt_textured_area_visible(uint record) {
  return KVT_FLOAT(kvt_transform, 1, record * 8u + 5u);
}

void main() {
  KvtArea area = kvt_read_area();
  vec4 color = mix(kvt_textured_area_color(area.floor_record),
                   kvt_textured_area_color(area.ceil_record), area.late_zoom_blend);
  kvt_vertex_color = vec4(color.rgb * color.a, color.a);
  kvt_alpha = mix(kvt_textured_area_visible(area.floor_record),
                  kvt_textured_area_visible(area.ceil_record), area.late_zoom_blend) *
              area.alpha;

  uint base = (area.late_zoom_blend < 0.5 ? area.floor_record : area.ceil_record) * 8u;
  vec2 origin = vec2(KVT_FLOAT(kvt_transform, 1, base), KVT_FLOAT(kvt_transform, 1, base + 1u));
  vec2 size = max(vec2(float(int(KVT_WORD(kvt_transform, 1, base + 2u))),
                       float(int(KVT_WORD(kvt_transform, 1, base + 3u)))),
                  vec2(1.0));
  uint page_and_pattern = KVT_WORD(kvt_transform, 1, base + 6u);
  uint modes = KVT_WORD(kvt_transform, 1, base + 7u);
  vec2 inverse_atlas_size = vec2(KVT_FLOAT(kvt_area_fragment, 16, 2),
                                 KVT_FLOAT(kvt_area_fragment, 16, 3));
  kvt_layer = page_and_pattern & 0xFFFFu;
  kvt_area_modes = (modes & 0xFFu) | (((modes >> 16) & 0xFFu) << 8);
  kvt_area_texture_rect = vec4(origin, size * inverse_atlas_size);
  // Screen pixels from the tile's corner, in repeats of the image; tile y grows north while
  // image rows grow down, so y turns round and the image stands upright on a north-up map.
  kvt_texcoord = vec2(area.position.x, -area.position.y) * area.tile_pixel_scale / size;
  gl_Position = kvt_area_position(area);
}
