// Fragment texture 0, an array; fragment buffer 0: the fade, a float; fragment buffer 2: the
// layer, unsigned 32-bit.
layout(binding = 16) uniform sampler2DArray kvt_texture;
KVT_BUFFER(16, kvt_fade_block, kvt_fade)
KVT_BUFFER(18, kvt_array_index_block, kvt_array_index)
in vec2 kvt_texcoord;

void main() {
  float layer = float(KVT_WORD(kvt_array_index, 18, 0));
  kvt_color = texture(kvt_texture, vec3(kvt_texcoord, layer)) * KVT_FLOAT(kvt_fade, 16, 0);
}
