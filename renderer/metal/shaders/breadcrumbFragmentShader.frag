// Fragment texture 0: the stroke atlas, a 2D array (premultiplied). The vertex function chose
// the line or the consumed image; reads no buffer.
layout(binding = 16) uniform sampler2DArray kvt_texture;
in vec3 kvt_breadcrumb_texcoord;

void main() {
  kvt_color = texture(kvt_texture, kvt_breadcrumb_texcoord);
}
