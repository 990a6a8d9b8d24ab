// The flipped unit quad (TexturedVertex) stretched over the layered icon's quad_bounds. Vertex
// buffer 1 is the 96-byte layered sprite block: the matrix (16 floats), quad_bounds (origin x,
// y, extent x, y in points around the icon's centre) and the same bounds divided by the largest
// layer size. Fragment bytes 0 (layer count, int32; opacity, float) are read here and handed
// on. The fragment position goes out in units of the largest layer, with the largest layer's
// size itself (the rounded bounds over the unrounded fractions; pixel alignment moves it by
// less than a point) for the layers' turned inverses.
//
// The first two per-layer blocks of fragment bytes 1 (layout in layered_sprite_fragment.glsl)
// are read here too and handed on flat: most icons have one or two layers, and a value read
// once per vertex costs the software rasteriser far less than a checked buffer read in every
// fragment. Only the layers past those two are read by the fragment function.
KVT_BUFFER(16, kvt_sprite_block, kvt_sprite_words)
out vec2 kvt_sprite_position;
flat out vec2 kvt_sprite_max_size;
flat out int kvt_sprite_layer_count;
flat out float kvt_sprite_opacity;
KVT_BUFFER(17, kvt_layers_block, kvt_layers)
flat out vec4 kvt_layer_bounds[2];       // layer_min, layer_max
flat out vec4 kvt_layer_linear[2];       // the inverse transform's first two columns
flat out vec4 kvt_layer_rect[2];         // texture_rect
flat out vec4 kvt_layer_translation[2];  // inverse_translation, alpha
flat out uvec4 kvt_layer_words[2];       // page, colour, x bands, y bands

void kvt_pass_layer(int i) {
  uint base = uint(i) * 20u;
  vec4 word[4];
  for (int k = 0; k < 4; ++k) {
    if (k == 1) continue;  // aspect ratio, bands and page: read apart below
    uint at = base + uint(k) * 4u;
    word[k] = vec4(KVT_FLOAT(kvt_layers, 17, at), KVT_FLOAT(kvt_layers, 17, at + 1u),
                   KVT_FLOAT(kvt_layers, 17, at + 2u), KVT_FLOAT(kvt_layers, 17, at + 3u));
  }
  vec4 last = vec4(KVT_FLOAT(kvt_layers, 17, base + 16u), KVT_FLOAT(kvt_layers, 17, base + 17u),
                   0.0, KVT_FLOAT(kvt_layers, 17, base + 19u));
  uvec4 words = uvec4(KVT_WORD(kvt_layers, 17, base + 7u), KVT_WORD(kvt_layers, 17, base + 18u),
                      KVT_WORD(kvt_layers, 17, base + 5u), KVT_WORD(kvt_layers, 17, base + 6u));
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

void main() {
  uint v = uint(gl_VertexID) * 4u;
  vec2 corner = kvt_vertex_float2(v + 2u);
  vec4 bounds = vec4(KVT_FLOAT(kvt_transform, 1, 16), KVT_FLOAT(kvt_transform, 1, 17),
                     KVT_FLOAT(kvt_transform, 1, 18), KVT_FLOAT(kvt_transform, 1, 19));
  vec4 normalized = vec4(KVT_FLOAT(kvt_transform, 1, 20), KVT_FLOAT(kvt_transform, 1, 21),
                         KVT_FLOAT(kvt_transform, 1, 22), KVT_FLOAT(kvt_transform, 1, 23));
  kvt_sprite_position = normalized.xy + corner * normalized.zw;
  kvt_sprite_max_size = vec2(normalized.z > 0.0 ? bounds.z / normalized.z : 1.0,
                             normalized.w > 0.0 ? bounds.w / normalized.w : 1.0);
  kvt_sprite_layer_count = clamp(int(KVT_WORD(kvt_sprite_words, 16, 0)), 0, 32);
  kvt_sprite_opacity = KVT_FLOAT(kvt_sprite_words, 16, 1);
  kvt_pass_layer(0);
  kvt_pass_layer(1);
  vec2 position = bounds.xy + corner * bounds.zw;
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(position, 0.0, 1.0));
}
