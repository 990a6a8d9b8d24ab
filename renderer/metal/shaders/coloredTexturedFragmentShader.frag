// Fragment texture 0.
layout(binding = 16) uniform sampler2D kvt_texture;
in vec2 kvt_texcoord;
in vec4 kvt_vertex_color;

void main() {
  kvt_color = texture(kvt_texture, kvt_texcoord) * kvt_vertex_color;
}
