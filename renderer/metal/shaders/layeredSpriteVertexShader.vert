// The flipped unit quad (TexturedVertex) stretched over the layered icon's quad_bounds. Vertex
// buffer 1 is the 96-byte layered sprite block: the matrix (16 floats), quad_bounds (origin x,
// y, extent x, y in points around the icon's centre) and the same bounds divided by the largest
// layer size. Fragment bytes 0 (layer count, int32; opacity, float) are read here and handed
// on. The fragment position goes out in units of the largest layer, with the largest layer's
// size itself (the rounded bounds over the unrounded fractions; pixel alignment moves it by
// less than a point) for the layers' turned inverses.
KVT_BUFFER(16, kvt_sprite_block, kvt_sprite_words)
out vec2 kvt_sprite_position;
flat out vec2 kvt_sprite_max_size;
flat out int kvt_sprite_layer_count;
flat out float kvt_sprite_opacity;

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
  vec2 position = bounds.xy + corner * bounds.zw;
  gl_Position = kvt_clip(kvt_model_view_projection() * vec4(position, 0.0, 1.0));
}
