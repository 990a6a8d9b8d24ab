// Fragment texture 0, an array (the layer comes with each vertex); fragment buffer 0: the
// fade, a float. The vertex's alpha scales it too.
layout(binding = 16) uniform sampler2DArray kvt_texture;
KVT_BUFFER(16, kvt_fade_block, kvt_fade)
in vec2 kvt_texcoord;
flat in uint kvt_layer;
in float kvt_alpha;

void main() {
  vec4 texel = texture(kvt_texture, vec3(kvt_texcoord, float(kvt_layer)));
  kvt_color = texel * (kvt_alpha * KVT_FLOAT(kvt_fade, 16, 0));
}
