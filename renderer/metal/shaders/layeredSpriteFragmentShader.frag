// Layered icons of plain images: each layer's image stretched over its rectangle.
#include "layered_sprite_fragment.glsl"

float kvt_layer_texcoord(uint layer, int axis, float f, float layer_min, float layer_max) {
  uint rect = layer * 20u + 8u;
  float start = KVT_FLOAT(kvt_layers, 17, rect + uint(axis));
  float size = KVT_FLOAT(kvt_layers, 17, rect + 2u + uint(axis));
  return start + (f - layer_min) / (layer_max - layer_min) * size;
}
