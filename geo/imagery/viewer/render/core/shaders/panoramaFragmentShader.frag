// Fragment texture 0: a photo tile, an icon, a text image or the overlays' white texel, with
// straight (not premultiplied) alpha; the pipeline blends source over by the fragment's alpha,
// as the OpenGL device does, so both devices draw the same pixels.
layout(binding = 16) uniform sampler2D kvt_texture;
in vec2 kvt_texcoord;
flat in float kvt_alpha;

void main() {
  vec4 texel = texture(kvt_texture, kvt_texcoord);
  kvt_color = vec4(texel.rgb, texel.a * kvt_alpha);
}
