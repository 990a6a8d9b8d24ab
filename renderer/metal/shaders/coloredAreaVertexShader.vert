// Coloured area fills. Vertex buffer 1: ColoredAreaStyle records (8 bytes): colour R, G, B, A
// (bytes, premultiplied), visible (float). The colour is the floor zoom's record blended toward
// the ceiling zoom's as the zoom nears the next level, times visibility and the group's alpha.
#include "area_vertex.glsl"

out vec4 kvt_vertex_color;

vec4 kvt_colored_area_record(uint record) {
  return unpackUnorm4x8(KVT_WORD(kvt_transform, 1, record * 2u)) *
         KVT_FLOAT(kvt_transform, 1, record * 2u + 1u);
}

void main() {
  KvtArea area = kvt_read_area();
  vec4 color = mix(kvt_colored_area_record(area.floor_record),
                   kvt_colored_area_record(area.ceil_record), area.late_zoom_blend);
  kvt_vertex_color = color * area.alpha;
  gl_Position = kvt_area_position(area);
}
