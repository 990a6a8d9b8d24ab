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
// each over the ones before (premultiplied). The per-layer blocks are read here: up to 32 of
// them do not fit between the stages.
layout(binding = 16) uniform sampler2DArray kvt_atlas;
KVT_BUFFER(17, kvt_layers_block, kvt_layers)
in vec2 kvt_sprite_position;
flat in vec2 kvt_sprite_max_size;
flat in int kvt_sprite_layer_count;
flat in float kvt_sprite_opacity;

// The texture coordinate of fraction f (0 to 1 along the layer's image) on one axis.
float kvt_layer_texcoord(uint layer, int axis, float f, float layer_min, float layer_max);

void main() {
  vec4 color = vec4(0.0);
  // The inverse's linear part works on points; the position is in units of the largest layer.
  vec2 ratio = kvt_sprite_max_size.yx / kvt_sprite_max_size.xy;
  for (int i = 0; i < kvt_sprite_layer_count; ++i) {
    uint base = uint(i) * 20u;
    vec2 layer_min = vec2(KVT_FLOAT(kvt_layers, 17, base), KVT_FLOAT(kvt_layers, 17, base + 1u));
    vec2 layer_max =
        vec2(KVT_FLOAT(kvt_layers, 17, base + 2u), KVT_FLOAT(kvt_layers, 17, base + 3u));
    vec4 linear = vec4(KVT_FLOAT(kvt_layers, 17, base + 12u), KVT_FLOAT(kvt_layers, 17, base + 13u),
                       KVT_FLOAT(kvt_layers, 17, base + 14u), KVT_FLOAT(kvt_layers, 17, base + 15u));
    vec2 translation =
        vec2(KVT_FLOAT(kvt_layers, 17, base + 16u), KVT_FLOAT(kvt_layers, 17, base + 17u));
    vec2 p = kvt_sprite_position;
    vec2 q = vec2(linear.x * p.x + linear.z * ratio.x * p.y,
                  linear.y * ratio.y * p.x + linear.w * p.y) + translation;
    vec2 f = q + 0.5;
    if (any(lessThan(f, layer_min)) || any(greaterThan(f, layer_max)) ||
        any(lessThanEqual(layer_max, layer_min))) {
      continue;
    }
    uint layer = uint(i);
    vec2 uv = vec2(kvt_layer_texcoord(layer, 0, f.x, layer_min.x, layer_max.x),
                   kvt_layer_texcoord(layer, 1, f.y, layer_min.y, layer_max.y));
    float page = float(KVT_WORD(kvt_layers, 17, base + 7u));
    vec4 tint = unpackUnorm4x8(KVT_WORD(kvt_layers, 17, base + 18u)) *
                KVT_FLOAT(kvt_layers, 17, base + 19u);
    vec4 texel = textureLod(kvt_atlas, vec3(uv, page), 0.0) * tint;
    color = texel + color * (1.0 - texel.a);
  }
  kvt_color = color * kvt_sprite_opacity;
}
