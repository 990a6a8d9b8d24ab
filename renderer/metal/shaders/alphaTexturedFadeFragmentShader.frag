// Fragment texture 0; fragment buffer 0: the fade, a float. The vertex's alpha scales it too.
layout(binding = 16) uniform sampler2D kvt_texture;
KVT_BUFFER(16, kvt_fade_block, kvt_fade)
in vec2 kvt_texcoord;
in float kvt_alpha;

void main() {
  kvt_color = texture(kvt_texture, kvt_texcoord) * (kvt_alpha * KVT_FLOAT(kvt_fade, 16, 0));
}
