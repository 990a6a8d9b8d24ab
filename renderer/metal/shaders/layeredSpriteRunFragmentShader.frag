// A run of layered icons of plain images (layeredSpriteRunVertexShader): each icon has at most
// two layers, handed on by the vertex function, so this reads no buffer and draws what
// layeredSpriteFragmentShader draws for the same icons.
#define KVT_HANDED_ON_LAYERS_ONLY
#include "layered_sprite_fragment.glsl"

float kvt_layer_texcoord(KvtLayer layer, int axis, float f) {
  return kvt_stretched_texcoord(layer, axis, f);
}
