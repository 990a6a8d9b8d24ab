// Layered icons of plain images: each layer's image stretched over its rectangle.
#include "layered_sprite_fragment.glsl"

float kvt_layer_texcoord(KvtLayer layer, int axis, float f) {
  return kvt_stretched_texcoord(layer, axis, f);
}
