// Fragment texture 0; the fade comes from the vertex (clipTexturedVertexShader).
layout(binding = 16) uniform sampler2D kvt_texture;
in vec2 kvt_texcoord;
in float kvt_alpha;

void main() {
  kvt_color = texture(kvt_texture, kvt_texcoord) * kvt_alpha;
}
