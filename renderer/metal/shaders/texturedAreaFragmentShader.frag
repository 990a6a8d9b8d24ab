// Textured area fills: the atlas image repeated over the fill, alternate rows (offset mode 1)
// or columns (2) shifted by half an image, composed with the fill colour by the blend mode:
// 0 the image over the colour, 1 multiply, 2 screen. Colours are premultiplied; reads no
// buffer.
layout(binding = 16) uniform sampler2DArray kvt_texture;
in vec4 kvt_vertex_color;
in float kvt_alpha;
in vec2 kvt_texcoord;
flat in vec4 kvt_area_texture_rect;
flat in uint kvt_layer;
flat in uint kvt_area_modes;

void main() {
  vec2 repeat = kvt_texcoord;
  uint offset_mode = kvt_area_modes >> 8;
  if (offset_mode == 1u && mod(floor(repeat.y), 2.0) != 0.0) repeat.x += 0.5;
  if (offset_mode == 2u && mod(floor(repeat.x), 2.0) != 0.0) repeat.y += 0.5;
  // Half a texel in from the image's edges, so that its neighbours in the atlas never bleed in.
  vec2 atlas_size = vec2(textureSize(kvt_texture, 0).xy);
  vec2 half_texel = 0.5 / atlas_size;
  vec2 within = clamp(fract(repeat) * kvt_area_texture_rect.zw, half_texel,
                      max(kvt_area_texture_rect.zw - half_texel, half_texel));
  vec4 image = texture(kvt_texture, vec3(kvt_area_texture_rect.xy + within, float(kvt_layer)));
  vec4 fill = kvt_vertex_color;
  uint blend_mode = kvt_area_modes & 0xFFu;
  vec4 color;
  if (blend_mode == 1u) {
    color.rgb = image.rgb * fill.rgb + image.rgb * (1.0 - fill.a) + fill.rgb * (1.0 - image.a);
  } else if (blend_mode == 2u) {
    color.rgb = image.rgb + fill.rgb - image.rgb * fill.rgb;
  } else {
    color.rgb = image.rgb + fill.rgb * (1.0 - image.a);
  }
  color.a = image.a + fill.a * (1.0 - image.a);
  kvt_color = color * kvt_alpha;
}
