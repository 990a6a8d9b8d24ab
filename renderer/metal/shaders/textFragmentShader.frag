// Fragment texture 0: a glyph atlas (premultiplied; glyph images are white, colour bitmaps keep
// their colours). A glyph takes the vertex colour as coverage of the atlas's alpha; a colour
// bitmap (no outline) keeps its own colours, faded by the vertex alpha. Reads no buffer.
layout(binding = 16) uniform sampler2D kvt_texture;
in vec2 kvt_texcoord;
in vec4 kvt_vertex_color;
flat in float kvt_no_outline;

void main() {
  vec4 texel = texture(kvt_texture, kvt_texcoord);
  kvt_color = mix(kvt_vertex_color * texel.a, texel * kvt_vertex_color.a, kvt_no_outline);
}
