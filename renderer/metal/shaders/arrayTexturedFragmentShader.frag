// Fragment texture 0, an array; fragment buffer 2: the layer, unsigned 32-bit.
layout(binding = 16) uniform sampler2DArray kvt_texture;
KVT_BUFFER(18, kvt_array_index_block, kvt_array_index)
in vec2 kvt_texcoord;

void main() {
  float layer = float(KVT_WORD(kvt_array_index, 18, 0));
  kvt_color = texture(kvt_texture, vec3(kvt_texcoord, layer));
}
