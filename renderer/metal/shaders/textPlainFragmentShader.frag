// Fragment texture 0: a glyph atlas (premultiplied), for glyphs without the no-outline flag
// (no colour bitmaps): each draws the vertex colour as coverage of the atlas's alpha, what
// textFragmentShader draws for it. The software rasteriser shades both sides of that function's
// mix for every fragment; a run whose glyphs are all white images skips the colour bitmaps' side.
layout(binding = 16) uniform sampler2D kvt_texture;
in vec2 kvt_texcoord;
in vec4 kvt_vertex_color;

void main() {
  vec4 texel = texture(kvt_texture, kvt_texcoord);
  kvt_color = kvt_vertex_color * texel.a;
}
