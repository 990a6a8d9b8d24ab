// Fragment texture 0.
layout(binding = 16) uniform sampler2D kvt_texture;
in vec2 kvt_texcoord;

void main() {
  kvt_color = texture(kvt_texture, kvt_texcoord);
}
