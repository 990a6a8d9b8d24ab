// Layered icons of nine-patch images: along each axis the fraction is found among the layer's
// bands, each 16 bytes (quad start, quad end as fractions of the largest layer's quad; texture
// start, texture end). Fragment buffer 2: the horizontal bands; fragment buffer 3: the vertical
// ones. A layer without bands on an axis stretches its image, as a plain layer does.
#include "layered_sprite_fragment.glsl"
KVT_BUFFER(18, kvt_x_bands_block, kvt_x_bands)
KVT_BUFFER(19, kvt_y_bands_block, kvt_y_bands)

float kvt_band_texcoord(int axis, uint first, uint count, float f) {
  float u = 0.0;
  for (uint k = 0u; k < count; ++k) {
    uint at = (first + k) * 4u;
    vec4 band = axis == 0 ? vec4(KVT_FLOAT(kvt_x_bands, 18, at), KVT_FLOAT(kvt_x_bands, 18, at + 1u),
                                 KVT_FLOAT(kvt_x_bands, 18, at + 2u),
                                 KVT_FLOAT(kvt_x_bands, 18, at + 3u))
                          : vec4(KVT_FLOAT(kvt_y_bands, 19, at), KVT_FLOAT(kvt_y_bands, 19, at + 1u),
                                 KVT_FLOAT(kvt_y_bands, 19, at + 2u),
                                 KVT_FLOAT(kvt_y_bands, 19, at + 3u));
    float along = band.y > band.x ? clamp((f - band.x) / (band.y - band.x), 0.0, 1.0) : 0.0;
    // Bands cover the layer in order: the last one starting at or before f holds it.
    if (k == 0u || f >= band.x) u = mix(band.z, band.w, along);
  }
  return u;
}

float kvt_layer_texcoord(KvtLayer layer, int axis, float f) {
  uint bands = layer.words[2 + axis];
  uint count = bands >> 16;
  if (count == 0u) return kvt_stretched_texcoord(layer, axis, f);
  return kvt_band_texcoord(axis, bands & 0xFFFFu, count, f);
}
