// Shared by the layered sprite fragment functions. Fragment buffer 1: the per-layer blocks, 80
// bytes (20 words) each: 0 layer_min, 2 layer_max (fractions of the largest layer's quad, y
// up), 4 aspect_ratio, 5 x band first and count, 6 y band first and count (uint16 pairs), 7
// atlas page, 8 texture_rect (u, v of the bottom-left corner, width, height), 12
// inverse_linear (the inverse transform's first two columns, x and y each), 16
// inverse_translation (over the largest layer size), 18 colour (bytes R, G, B, A,
// premultiplied), 19 alpha. Fragment texture 0: the atlas, a 2D array.
//
// Each fragment of the quad is taken back through every layer's inverse transform; where it
// lands inside the layer's image it samples the layer, tinted, and the layers stack in order,
// each over the ones before (premultiplied). The vertex function hands on the first two layers'
// blocks; the blocks of layers past those are read here: up to 32 of them do not fit between
// the stages. With KVT_HANDED_ON_LAYERS_ONLY defined first, only those two are drawn.
layout(binding = 16) uniform sampler2DArray kvt_atlas;
KVT_BUFFER(17, kvt_layers_block, kvt_layers)
in vec2 kvt_sprite_position;
flat in vec2 kvt_sprite_max_size;
flat in int kvt_sprite_layer_count;
flat in float kvt_sprite_opacity;
flat in vec4 kvt_layer_bounds[2];
flat in vec4 kvt_layer_linear[2];
flat in vec4 kvt_layer_rect[2];
flat in vec4 kvt_layer_translation[2];
flat in uvec4 kvt_layer_words[2];

struct KvtLayer {
  vec4 bounds;       // layer_min, layer_max
  vec4 linear;       // the inverse transform's first two columns
  vec4 rect;         // texture_rect
  vec4 translation;  // inverse_translation, unused, alpha
  uvec4 words;       // page, colour, x bands, y bands
};

KvtLayer kvt_layer(int i) {
  if (i == 0) {
    return KvtLayer(kvt_layer_bounds[0], kvt_layer_linear[0], kvt_layer_rect[0],
                    kvt_layer_translation[0], kvt_layer_words[0]);
  }
  if (i == 1) {
    return KvtLayer(kvt_layer_bounds[1], kvt_layer_linear[1], kvt_layer_rect[1],
                    kvt_layer_translation[1], kvt_layer_words[1]);
  }
  uint base = uint(i) * 20u;
  vec4 word[4];
  for (int k = 0; k < 4; ++k) {
    if (k == 1) continue;
    uint at = base + uint(k) * 4u;
    word[k] = vec4(KVT_FLOAT(kvt_layers, 17, at), KVT_FLOAT(kvt_layers, 17, at + 1u),
                   KVT_FLOAT(kvt_layers, 17, at + 2u), KVT_FLOAT(kvt_layers, 17, at + 3u));
  }
  return KvtLayer(
      word[0], word[3], word[2],
      vec4(KVT_FLOAT(kvt_layers, 17, base + 16u), KVT_FLOAT(kvt_layers, 17, base + 17u), 0.0,
           KVT_FLOAT(kvt_layers, 17, base + 19u)),
      uvec4(KVT_WORD(kvt_layers, 17, base + 7u), KVT_WORD(kvt_layers, 17, base + 18u),
            KVT_WORD(kvt_layers, 17, base + 5u), KVT_WORD(kvt_layers, 17, base + 6u)));
}

// The texture coordinate of fraction f (0 to 1 along the layer's image) on one axis.
float kvt_layer_texcoord(KvtLayer layer, int axis, float f);

// The layer's image stretched over its rectangle.
float kvt_stretched_texcoord(KvtLayer layer, int axis, float f) {
  float lo = layer.bounds[axis], hi = layer.bounds[axis + 2];
  return layer.rect[axis] + (f - lo) / (hi - lo) * layer.rect[axis + 2];
}

// The layer over `color`; `ratio` turns the position's units for the layer's inverse, whose
// linear part works on points (the position is in units of the largest layer).
vec4 kvt_over(vec4 color, KvtLayer layer, vec2 ratio) {
  vec2 layer_min = layer.bounds.xy;
  vec2 layer_max = layer.bounds.zw;
  vec4 linear = layer.linear;
  vec2 p = kvt_sprite_position;
  vec2 q = vec2(linear.x * p.x + linear.z * ratio.x * p.y,
                linear.y * ratio.y * p.x + linear.w * p.y) + layer.translation.xy;
  vec2 f = q + 0.5;
  if (any(lessThan(f, layer_min)) || any(greaterThan(f, layer_max)) ||
      any(lessThanEqual(layer_max, layer_min))) {
    return color;
  }
  vec2 uv = vec2(kvt_layer_texcoord(layer, 0, f.x), kvt_layer_texcoord(layer, 1, f.y));
  vec4 tint = unpackUnorm4x8(layer.words.y) * layer.translation.w;
  vec4 texel = textureLod(kvt_atlas, vec3(uv, float(layer.words.x)), 0.0) * tint;
  return texel + color * (1.0 - texel.a);
}

void main() {
  vec4 color = vec4(0.0);
  vec2 ratio = kvt_sprite_max_size.yx / kvt_sprite_max_size.xy;
#ifdef KVT_HANDED_ON_LAYERS_ONLY
  // Icons of two layers at most: both come from the vertex function. The software rasteriser
  // runs every branch of a shader for all its lanes, so the buffer reads of further layers and
  // the loop would cost each fragment even where no icon has such a layer.
  if (kvt_sprite_layer_count > 0) color = kvt_over(color, kvt_layer(0), ratio);
  if (kvt_sprite_layer_count > 1) color = kvt_over(color, kvt_layer(1), ratio);
#else
  for (int i = 0; i < kvt_sprite_layer_count; ++i) color = kvt_over(color, kvt_layer(i), ratio);
#endif
  kvt_color = color * kvt_sprite_opacity;
}
